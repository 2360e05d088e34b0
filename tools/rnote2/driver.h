// rnote2's command line: its option table, the echo line and the run of the selected operations.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "common/options.h"

// The option variables, one per row of the table.
struct Rnote2Options {
    std::int16_t import = 0;       // -i
    std::int16_t merge = 0;        // -m
    std::int16_t extract = 0;      // -x
    std::int16_t defragment = 0;   // -d
    std::int16_t fat_blocks = -1;  // -fn, selected when >= 0
    std::int16_t block_size = -1;  // -bn, selected when >= 0
    std::int16_t statistics = 0;   // -s
    std::int16_t dump = 0;         // -r
    std::int16_t wildcard = 0;     // -w
};

inline constexpr int RNOTE2_OPTION_COUNT = 9;

// Fills `table` with the nine rows, pointing at the fields of `options`.
void rnote2_option_table(Rnote2Options& options, OptionEntry (&table)[RNOTE2_OPTION_COUNT]);

// "rnote2 " followed by the selected operations in their order of priority ("-i -s " ...).
std::string rnote2_echo_line(const Rnote2Options& options);
// True when the echo line lists at least one operation.
bool rnote2_any_selected(const Rnote2Options& options);

// Banner, notice line and usage text; rnote2_usage writes it on the error stream.
std::string_view rnote2_usage_text();
void rnote2_usage();

// Runs the selected operations on one base name in their order of priority, stopping at the first
// failure; writes the file's echo line first. Returns 0 or the failing operation's status.
int rnote2_run_file(const Rnote2Options& options, const std::string& echo_line, const std::string& base);
