/*
 * Turns a command line into stored variables by walking each '-' argument letter by letter.
 * parse_options looks a letter up with find_option and hands the row to apply_option, which stores
 * the value and returns where the next letter stands, so that returned pointer alone drives the
 * inner loop. Numbers go through a replaceable reader that advances the cursor by reference.
 * Arguments without a '-' are packed down in argv during the same pass.
 */
#include "common/options.h"

#include <cstdio>
#include <cstdlib>

namespace {

// Value of `c` as a digit of `base`, or -1.
int digit_value(char c, int base) {
    int v = -1;
    if (c >= '0' && c <= '9') v = c - '0';
    else if (c >= 'a' && c <= 'f') v = c - 'a' + 10;
    else if (c >= 'A' && c <= 'F') v = c - 'A' + 10;
    // A digit too large for the base is refused here: '8' gives 8, which is not below 8, so it
    // ends an octal number.
    return v < base ? v : -1;
}

}  // namespace

std::int16_t scan_int(const char*& cursor) {
    const char* p = cursor;
    while (*p == ' ' || *p == '\t' || *p == '\n') ++p;
    bool negative = false;
    if (*p == '-') {
        negative = true;
        ++p;
    }
    int base = 10;
    if (p[0] == '0' && (p[1] == 'x' || p[1] == 'X')) {
        base = 16;
        p += 2;
    } else if (p[0] == '0') {
        // The 0 stays in place and is read as the first digit, so a plain "0" still moves the
        // cursor.
        base = 8;
    }
    // Unsigned 16-bit steps make overflow wrap: for "123456" the last step is 12345 * 10 + 6 =
    // 123456, kept as 57920 and returned as -7616.
    std::uint16_t value = 0;
    for (int d; (d = digit_value(*p, base)) >= 0; ++p)
        value = static_cast<std::uint16_t>(value * base + d);
    // A '-' or "0x" counts as read even when no digit follows.
    cursor = p;
    if (negative) value = static_cast<std::uint16_t>(-value);
    return static_cast<std::int16_t>(value);
}

std::int16_t scan_long(const char*& cursor) {
    char* end = nullptr;
    long value = std::strtol(cursor, &end, 0);
    if (end != nullptr && end != cursor) cursor = end;
    return static_cast<std::int16_t>(static_cast<std::uint16_t>(static_cast<unsigned long>(value)));
}

const OptionEntry* find_option(char letter, const OptionEntry* table, int count) {
    for (int i = 0; i < count; ++i)
        if (table[i].letter == letter) return &table[i];
    return nullptr;
}

const char* apply_option(const OptionEntry& row, const char* cursor, NumberReader read_number) {
    ++cursor;  // past the letter
    switch (row.type) {
        case OPT_NUMBER:
            *row.value.number = read_number(cursor);
            return cursor;
        case OPT_FLAG:
            *row.value.number = 1;
            return cursor;
        case OPT_CHAR:
            *row.value.character = *cursor;
            // With no character left the cursor stays on the NUL; one step further would carry the
            // caller's loop past the string.
            return *cursor == '\0' ? cursor : cursor + 1;
        case OPT_STRING:
            *row.value.text = cursor;
            break;
        case OPT_HANDLER:
            row.value.handler(cursor);
            break;
        default:
            std::fputs("BAD COMMAND LINE ARGUMENT TYPE\n", stderr);
            // Just the letter is consumed, so the next character is looked up as an option of its
            // own.
            return cursor;
    }
    while (*cursor != '\0') ++cursor;  // the option took the rest of the argument
    return cursor;
}

void print_option_help(const OptionEntry* table, int count) {
    for (int i = 0; i < count; ++i) {
        const OptionEntry& row = table[i];
        switch (row.type) {
            case OPT_NUMBER:
                std::fprintf(stderr, "-%c<num> %-40s (value is ", row.letter, row.help);
                std::fprintf(stderr, "%-5d)\n", *row.value.number);
                break;
            case OPT_FLAG:
                std::fprintf(stderr, "-%c      %-40s (value is ", row.letter, row.help);
                std::fprintf(stderr, "%-5s)\n", *row.value.number != 0 ? "TRUE" : "FALSE");
                break;
            case OPT_CHAR:
                std::fprintf(stderr, "-%c<c>   %-40s (value is ", row.letter, row.help);
                std::fprintf(stderr, "%-5c)\n", *row.value.character);
                break;
            case OPT_STRING: {
                const char* text = *row.value.text;
                std::fprintf(stderr, "-%c<str> %-40s (value is ", row.letter, row.help);
                // A null pointer must not reach %s, so an unset string is listed as <>.
                std::fprintf(stderr, "<%s>)\n", text != nullptr ? text : "");
                break;
            }
            case OPT_HANDLER:
                std::fprintf(stderr, "-%c<str> %-40s\n", row.letter, row.help);
                break;
            default:
                break;
        }
    }
}

std::int16_t parse_options(int argc, char** argv, const OptionEntry* table, int count,
                           NumberReader read_number) {
    int kept = 1;
    for (int i = 1; i < argc; ++i) {
        char* arg = argv[i];
        if (arg[0] != '-') {
            // kept is never above i, so the move overwrites only slots already scanned.
            argv[kept++] = arg;
            continue;
        }
        // A lone "-" has no letters: the loop does not run and the argument is dropped uncounted.
        for (const char* p = arg + 1; *p != '\0';) {
            const OptionEntry* row = find_option(*p, table, count);
            if (row == nullptr) {
                std::fprintf(stderr, "Illegal argument <%c>.  Legal arguments are:\n\n", *p);
                print_option_help(table, count);
                std::exit(1);
            }
            p = apply_option(*row, p, read_number);
        }
    }
    return static_cast<std::int16_t>(kept);
}
