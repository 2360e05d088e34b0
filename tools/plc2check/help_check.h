// Checks a help file's index (.ndx, as keybuild builds it) against its help file.
//
// A topic key is marked by two '@' anywhere on a line and is the rest of that line: at most 18
// characters, a to z made upper case, filled with blanks; its offset is that of the line after it (a
// CR LF counts as one line end and two bytes; at the end of the file, the file's length). The first
// line of a key is the one its entry gives.
//
// Checked, beyond the index's own check: every entry's offset lies just after a key line of the
// entry's key; every key of the help file is in the index, with the offset of its first key line; no
// key stands twice in the index.
//
// Memory: the tree check's, a buffer of the help file and the entries already reported.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "tools/plc2check/report.h"
#include "tools/plc2check/source.h"
#include "tools/plc2check/tree_check.h"

namespace p2check {

inline constexpr int kHelpKeyLength = 18;

struct HelpResult {
    TreeResult tree;
    bool compared = false;        // the index was compared with the help file
    std::uint64_t key_lines = 0;  // key lines of the help file
    bool index_wrong = false;     // the index is damaged or disagrees with the help file
};

// Checks the index in `index` against the help file `help`, named `help_name` in the messages.
HelpResult check_help_index(Source& index, FileReport& report, Source& help, const std::string& help_name);

std::string help_counts(const HelpResult& result, std::string_view help_name);

// Advice: keybuild builds the index anew from the help file (`help` as the user gave it, or a
// placeholder when the index was checked on its own).
void help_advice(bool index_wrong, std::string_view help, std::string_view index, Advice& advice);

}  // namespace p2check
