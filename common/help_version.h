// The two options that every program takes before its own: "--help" and "--version", each only when
// it is the one argument on the command line. Any other command line is left to the program, so its
// options, file names and messages stay as they are.
#pragma once

#include <cstdio>
#include <optional>
#include <string_view>

// The line "--version" prints, without its line feed: "<program> (<package>) <version>".
std::string_view package_name();
std::string_view package_version();

// When argv is exactly { program, "--help" }: writes `usage` to `out` (with a line feed after it when
// it does not end with one). When it is exactly { program, "--version" }: writes the version line.
// Either way the result is the exit status: 0 once everything reached `out`, else 1 after a message
// on the error stream. Any other command line: nothing is written and the result is empty.
std::optional<int> answer_help_or_version(int argc, const char* const* argv, std::string_view program,
                                          std::string_view usage, std::FILE* out = stdout);
