// The operations of adsc2, each run on base names and returning its result code (tools/adsc2/codes.h),
// which becomes the exit status. Every failure is reported through report_error (or, where noted, on
// standard output) before the operation returns.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "tools/adsc2/codes.h"

// -in / -io: builds a new database B.DBF, B.AN2, B.DBT from B.PRN. The new files and the duplicates
// are built under B.$BF, B.$N3, B.$BT and B.$UP and replace the old ones as one set (work_files.h)
// only when the whole import succeeded; a stop at a bad SDF line still puts B.DUP in place.
std::uint16_t run_import(const std::string& base, bool new_wins);
// -mn / -mo: adds the records of S.PRN to the database D; losers go to S.DUP. The merge works on
// copies D.$BF and D.$N3 and puts them in place with S.DUP (built as S.$UP) as one set when it has
// ended: after a merge of every line, and after a stop at a bad SDF line (1, 2, 4), which keeps the
// records stored before it. Any other failure leaves D and S.DUP exactly as they were.
std::uint16_t run_merge(const std::string& database, const std::string& sdf, bool new_wins);
// -x: writes every record of B in address order to B.PRN (through B.$RN).
std::uint16_t run_export(const std::string& base);
// -rn / -ro: rebuilds B.DBF and B.AN2 from B.DBF alone (through B.$BF and B.$N3, with B.DUP built
// as B.$UP when there are duplicates), put in place as one set only when the whole run succeeded.
std::uint16_t run_reindex(const std::string& base, bool latest_wins);

// Banner, notice and usage text.
std::string_view adsc2_usage_text();
// Writes the usage text on the error stream; returns 1, the usage's exit status.
int print_usage();

// The option values that select the operation.
struct Adsc2Options {
    std::int16_t export_flag = 0;
    char import_choice = 0;
    char merge_choice = 0;
    char reindex_choice = 0;
};

// Runs the one operation the options select on the file names (`count` of them), or prints the usage.
// Before the operation it completes a replacement of the database (the first name) that an
// interrupted run had begun (recover_database); when that fails, nothing else is done. Returns the
// operation's result (1 for the usage, ADSC_RECOVER for a failed completion).
int run_selected(const Adsc2Options& options, char** names, int count);
