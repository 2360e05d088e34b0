// Console error reports that wait until the user has seen them, and the key read they use.
#pragma once

#include <cstdint>

// The current error code of the running operation; shown as the number of the next report.
extern std::uint16_t report_code;

// Size of the message buffer of report_error, terminating NUL included.
inline constexpr int REPORT_MESSAGE_SIZE = 250;

// Formats the message like printf (a message longer than REPORT_MESSAGE_SIZE - 1 characters is cut),
// writes "\nERROR=%d %s..." with report_code and the message to the error stream, waits for one key
// (ignored) when standard input is a terminal, and writes "\n". When standard input is no terminal (a
// pipe, a file, /dev/null) nothing is read from it and the call returns at once. Never ends the
// program.
void report_error(const char* format, ...) __attribute__((format(printf, 1, 2)));

// One key from the console: the character code, or 256 plus the scan code for function and cursor
// keys; plat::KEY_END_OF_INPUT at once when standard input has ended.
std::uint16_t read_key();
