// Console key input.
#pragma once

#include <cstdint>

namespace plat {

// Key code returned when standard input has ended (no key will ever come).
inline constexpr std::uint16_t KEY_END_OF_INPUT = 0xFFFF;

// Waits for one key. On a terminal the key is read in raw mode without echo (the terminal settings are
// restored afterwards); the escape sequences of function and cursor keys map to 256 plus the PC
// keyboard scan code (F1 gives 315, the up arrow 328). When standard input is not a terminal one byte
// is read. At the end of input the call returns KEY_END_OF_INPUT at once, so a batch run never hangs.
std::uint16_t read_key();

// True when standard input is a terminal, where someone can answer a key wait. A pipe, a file or
// /dev/null is none: a script's input is not the user's keyboard.
bool input_is_terminal();

// Gives the error stream a buffer when it is no terminal and not the file standard output goes to,
// so that what is written there a few bytes at a time (progress counters) leaves in large writes;
// it is written out at exit. On a terminal it stays unbuffered and a counter shows as it changes;
// sharing a file with standard output, it stays unbuffered so that both keep their order there.
// Called before the first output.
void buffer_error_stream();

// Maps a terminal escape sequence (the bytes after ESC) to 256 plus the scan code, or 0 when unknown.
std::uint16_t map_escape_sequence(const char* bytes, int length);

}  // namespace plat
