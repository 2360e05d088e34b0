// plc2check: tells whether comment stores, descriptor databases and indexes are sound.
//
//   plc2check [-q] [-h helpfile] name ...
//
// Each NAME is a file or a base name. A base name checks each of its files that exists: the comment
// store NAME.CMT and the descriptor database NAME.DBF with NAME.AN2 (and NAME.DBT when present). A
// NAME with the extension .CMT, .DBF, .AN2 or .DBT checks that store or database, .NDX an index on its
// own; a file with another extension is checked as what its bytes show it to be. -h checks each index
// named on its own (and a base name's NAME.ndx) against the help file it indexes (with no NAME, the
// help file's .ndx). -q prints the problems only. The files are opened for reading only.
//
// Problem lines, then per file a summary line, then the advice lines go to `out`; usage and files
// that cannot be read to `err`.
#pragma once

#include <string>
#include <vector>

#include "tools/plc2check/report.h"

namespace p2check {

// The usage line, written to the error stream when the command line is wrong and by --help.
extern const char kUsage[];

// Exit statuses.
inline constexpr int kSound = 0;      // every file checked is sound
inline constexpr int kProblems = 1;   // a problem was found
inline constexpr int kCannotRead = 2;  // a file could not be read at all, or the command line is wrong

struct Options {
    bool quiet = false;
    std::string help;  // -h: the help file, empty when not given
    std::vector<std::string> names;
};

// False after writing the usage (and what is wrong) to `err`.
bool parse_command_line(const std::vector<std::string>& args, Options& options, Sink& err);

// Runs the whole program on the arguments after the program's name; returns the exit status.
int run_plc2check(const std::vector<std::string>& args, Sink& out, Sink& err);

}  // namespace p2check
