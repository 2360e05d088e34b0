// Option tables: each program describes its options as rows of OptionEntry and hands its command
// line to parse_options before it does anything else.
//
// An argument that starts with '-' is a group of option letters ("-ab", "-n12x", "-sNAME"); every
// other argument is a file name. Each row stores its option's value straight into the variable it
// points to; the parser never resets a variable, so defaults are whatever the program stored first.
#pragma once

#include <cstdint>

enum OptionType : std::uint8_t {
    OPT_NUMBER = 0,   // value.number: a signed 16-bit integer read directly after the letter
    OPT_FLAG = 1,     // value.number: set to 1
    OPT_CHAR = 2,     // value.character: the one character after the letter (NUL when none)
    OPT_STRING = 3,   // value.text: set to point at the rest of the argument (not copied)
    OPT_HANDLER = 4,  // value.handler: called with the rest of the argument
};

using OptionHandler = void (*)(const char* text);

union OptionValue {
    std::int16_t* number;   // OPT_NUMBER and OPT_FLAG
    char* character;        // OPT_CHAR
    const char** text;      // OPT_STRING
    OptionHandler handler;  // OPT_HANDLER
    void* other;            // rows of any other type code
};

// One row of an option table. A table is a plain array passed with its row count; rows are searched
// from the first, so of two rows with the same letter only the first is ever used.
struct OptionEntry {
    char letter;         // compared exactly: case matters
    std::uint8_t type;   // an OptionType; any other code is reported and skipped
    OptionValue value;   // the variable that receives the value (or the handler)
    const char* help;    // one-line description for the help listing
};

constexpr OptionEntry option_number(char letter, std::int16_t* var, const char* help) {
    return {letter, OPT_NUMBER, {.number = var}, help};
}
constexpr OptionEntry option_flag(char letter, std::int16_t* var, const char* help) {
    return {letter, OPT_FLAG, {.number = var}, help};
}
constexpr OptionEntry option_char(char letter, char* var, const char* help) {
    return {letter, OPT_CHAR, {.character = var}, help};
}
constexpr OptionEntry option_string(char letter, const char** var, const char* help) {
    return {letter, OPT_STRING, {.text = var}, help};
}
constexpr OptionEntry option_handler(char letter, OptionHandler handler, const char* help) {
    return {letter, OPT_HANDLER, {.handler = handler}, help};
}

// Reads a number at `cursor` and moves the cursor past what it read; the value is kept to 16 bits.
using NumberReader = std::int16_t (*)(const char*& cursor);

// The classic reader: skips spaces, tabs and newlines; a '-' negates; "0x"/"0X" starts hexadecimal
// digits, any other leading '0' octal, else decimal. Digits accumulate in wrapping 16-bit arithmetic.
// The cursor stops at the first character that is not a digit of the base (after a bare "0x", just
// behind the x); with no digit at all the value is 0.
std::int16_t scan_int(const char*& cursor);

// The standard string-to-long conversion with base 0 (every kind of white space skipped, '+' and '-'
// accepted); keeps the low 16 bits. The cursor stops where the conversion stopped, and stays where it
// was when no number was found (value 0).
std::int16_t scan_long(const char*& cursor);

// Applies the command line to the table. argv[0] is kept; the non-option arguments are moved down to
// argv[1].. in their order, and the result is 1 plus their count (later entries keep what they held).
// An option letter that no row has: "Illegal argument <%c>.  Legal arguments are:\n\n", the help
// listing on the error stream, and the process ends with exit status 1. `read_number` reads the
// values of OPT_NUMBER rows.
std::int16_t parse_options(int argc, char** argv, const OptionEntry* table, int count,
                           NumberReader read_number = scan_int);

// Writes the help listing, one line per row with the variables' current values, to the error stream.
void print_option_help(const OptionEntry* table, int count);

// The first row with `letter`, or nullptr.
const OptionEntry* find_option(char letter, const OptionEntry* table, int count);

// `cursor` points at the row's letter inside an argument. Stores the option's value and returns the
// position at which the next option letter is expected (the argument's terminating NUL when the
// option took the rest of it).
const char* apply_option(const OptionEntry& row, const char* cursor, NumberReader read_number = scan_int);
