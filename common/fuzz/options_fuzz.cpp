// Fuzz target: the option parser on any command line and any option table. The input's first byte
// picks the number reader (and whether the help listing is written), the next eight bytes the row types (codes 0 to 5, 5 being no type), the
// rest is the command line, one argument per line. Every letter has a row (one has two), so the
// parser never ends the process. What it stores is what the documented rules give, read plainly: the
// file names move down in order, a later option overrides an earlier one, a number is read where the
// letter ends, a string or a handler takes the rest of its argument.
#include <array>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "common/options.h"
#include "tests/fuzz/fuzz_support.h"

using fuzzsupport::require;

namespace {

constexpr int kRows = 256;  // letters 1 to 255, then a second row for 'a'

struct Variables {
    std::array<std::int16_t, 256> number{};
    std::array<char, 256> character{};
    std::array<const char*, 256> text{};
};

const char* handled = nullptr;
void handler(const char* text) { handled = text; }

// The classic number reader, read plainly from its documented rules.
std::int16_t plain_scan_int(const char*& cursor) {
    const char* p = cursor;
    while (*p == ' ' || *p == '\t' || *p == '\n') ++p;
    const bool negative = *p == '-';
    if (negative) ++p;
    unsigned base = 10;
    if (p[0] == '0' && (p[1] == 'x' || p[1] == 'X')) {
        base = 16;
        p += 2;
    } else if (p[0] == '0') {
        base = 8;
    }
    std::uint16_t value = 0;
    for (;; ++p) {
        const std::string digits = std::string("0123456789abcdef").substr(0, base);
        const std::string upper = std::string("0123456789ABCDEF").substr(0, base);
        std::size_t d = digits.find(*p);
        if (d == std::string::npos) d = upper.find(*p);
        if (*p == '\0' || d == std::string::npos) break;
        value = static_cast<std::uint16_t>(value * base + d);
    }
    cursor = p;
    return static_cast<std::int16_t>(negative ? static_cast<std::uint16_t>(-value) : value);
}

std::int16_t plain_scan_long(const char*& cursor) {
    char* end = nullptr;
    const long value = std::strtol(cursor, &end, 0);
    if (end != cursor) cursor = end;
    return static_cast<std::int16_t>(static_cast<std::uint16_t>(static_cast<unsigned long>(value)));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 9 || size > 4096) return 0;
    const bool classic = (data[0] & 1) == 0;
    std::array<std::uint8_t, 256> types{};
    for (int c = 1; c < 256; ++c) types[c] = static_cast<std::uint8_t>((data[1 + c % 8] + c) % 6);

    static Variables vars, model;
    vars = Variables{};
    model = Variables{};
    handled = nullptr;
    std::vector<OptionEntry> table;
    for (int c = 1; c < 256; ++c) {
        const char letter = static_cast<char>(c);
        switch (types[c]) {
            case OPT_NUMBER: table.push_back(option_number(letter, &vars.number[c], "a number")); break;
            case OPT_FLAG: table.push_back(option_flag(letter, &vars.number[c], "a flag")); break;
            case OPT_CHAR: table.push_back(option_char(letter, &vars.character[c], "a character")); break;
            case OPT_STRING: table.push_back(option_string(letter, &vars.text[c], "a text")); break;
            case OPT_HANDLER: table.push_back(option_handler(letter, handler, "a handler")); break;
            default: table.push_back(OptionEntry{letter, 5, {.other = nullptr}, "no type"}); break;
        }
    }
    std::int16_t unused = 0;
    table.push_back(option_flag('a', &unused, "never used: 'a' has a row already"));
    require(table.size() == kRows, "table");

    // The arguments, one per line (a NUL byte ends nothing: it becomes a blank).
    std::vector<std::string> args = {"prog"};
    std::string arg;
    for (std::size_t i = 9; i < size; ++i) {
        const char c = data[i] == 0 ? ' ' : static_cast<char>(data[i]);
        if (c == '\n') {
            args.push_back(arg);
            arg.clear();
        } else {
            arg += c;
        }
    }
    args.push_back(arg);
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    const std::vector<char*> given = argv;

    // The model, from the rules.
    std::vector<char*> names;
    const char* model_handled = nullptr;
    for (std::size_t i = 1; i < given.size(); ++i) {
        const char* p = given[i];
        if (p[0] != '-') {
            names.push_back(given[i]);
            continue;
        }
        for (++p; *p != '\0';) {
            const unsigned char c = static_cast<unsigned char>(*p++);
            switch (types[c]) {
                case OPT_NUMBER: model.number[c] = classic ? plain_scan_int(p) : plain_scan_long(p); break;
                case OPT_FLAG: model.number[c] = 1; break;
                case OPT_CHAR:
                    model.character[c] = *p;
                    if (*p != '\0') ++p;
                    break;
                case OPT_STRING:
                    model.text[c] = p;
                    while (*p != '\0') ++p;
                    break;
                case OPT_HANDLER:
                    model_handled = p;
                    while (*p != '\0') ++p;
                    break;
                default: break;
            }
        }
    }

    const int n = parse_options(static_cast<int>(argv.size()), argv.data(), table.data(), kRows,
                                classic ? scan_int : scan_long);
    require(n == static_cast<int>(names.size()) + 1, "the count of file names");
    for (std::size_t i = 0; i < names.size(); ++i) require(argv[i + 1] == names[i], "file names moved out of order");
    for (std::size_t i = names.size() + 1; i < argv.size(); ++i) require(argv[i] == given[i], "an entry past the count changed");
    require(vars.number == model.number && vars.character == model.character && vars.text == model.text,
            "the options stored other values than the rules give");
    require(handled == model_handled && unused == 0, "the handler or the second row");
    if (data[0] & 2) print_option_help(table.data(), kRows);
    return 0;
}
