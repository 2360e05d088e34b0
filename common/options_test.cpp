/*
 * Checks option parsing, both number readers, the help listing and the row lookup. Most parser
 * tests follow one path: a fresh Vars supplies the defaults, table_for builds rows that point into
 * it, CommandLine supplies a writable argv, and after parse_options the variables and the returned
 * count are compared. Rows, variables and argument texts refer to each other by pointer, so all
 * three must stay alive until the last check.
 */
#include "common/options.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// A command line whose argv the parser may rearrange.
struct CommandLine {
    explicit CommandLine(std::vector<std::string> args) : texts(std::move(args)) {
        // The program name goes in before the pointers are taken, because inserting into the
        // vector moves the strings and would leave earlier pointers dangling.
        texts.insert(texts.begin(), "prog");
        for (auto& t : texts) argv.push_back(t.data());
        argv.push_back(nullptr);
    }
    // Leaves out the closing null pointer, as main's argc does.
    int argc() const { return static_cast<int>(texts.size()); }
    std::vector<std::string> texts;
    std::vector<char*> argv;
};

// The starting values double as evidence: n begins at -1, so a result of 0 shows that a number was
// really stored.
struct Vars {
    std::int16_t a = 0, n = -1, dup = 0;
    char c = 'z';
    const char* s = "none";
};

// A row holds a plain function pointer, which cannot carry state, so the handler reports through
// this global. It points into the argument and is valid only while the CommandLine lives.
const char* handled = nullptr;
void handler(const char* text) { handled = text; }

// The rows hold addresses inside v, so v must outlive the table and not move. The second 'd' row
// writes to a, which would expose a lookup that passes over the first, and type 9 matches no
// OptionType.
std::vector<OptionEntry> table_for(Vars& v) {
    return {
        option_flag('a', &v.a, "flag a"),
        option_number('n', &v.n, "number n"),
        option_char('c', &v.c, "char c"),
        option_string('s', &v.s, "string s"),
        option_handler('h', handler, "handler h"),
        option_flag('d', &v.dup, "first d"),
        option_flag('d', &v.a, "second d"),
        OptionEntry{'q', 9, {.other = nullptr}, "bad type"},
    };
}

TEST(ParseOptions, MovesFileNamesDownAndCountsThem) {
    Vars v;
    auto table = table_for(v);
    CommandLine cl({"one", "-a", "two", "-", "three"});
    // The result 4 is the program name plus three file names; "-a" and the lone "-" are not kept.
    EXPECT_EQ(parse_options(cl.argc(), cl.argv.data(), table.data(), int(table.size())), 4);
    EXPECT_STREQ(cl.argv[0], "prog");
    EXPECT_STREQ(cl.argv[1], "one");
    EXPECT_STREQ(cl.argv[2], "two");
    EXPECT_STREQ(cl.argv[3], "three");
    EXPECT_EQ(v.a, 1);
}

TEST(ParseOptions, LoneMinusAloneLeavesOnlyTheProgram) {
    Vars v;
    auto table = table_for(v);
    CommandLine cl({"-"});
    EXPECT_EQ(parse_options(cl.argc(), cl.argv.data(), table.data(), int(table.size())), 1);
}

struct ValueCase {
    std::vector<std::string> args;
    int count;
    std::int16_t a, n, dup;
    char c;
    std::string s;
};

// Each row gives the arguments, the expected count and the expected state of all variables.
// Numbers wrap at 16 bits, so 65536 gives 0 and 65535 gives -1. In "-as" nothing follows the s, so
// the string is empty rather than "none".
TEST(ParseOptions, StoresWhatTheArgumentsSay) {
    const ValueCase cases[] = {
        // -n with the number in the next argument reads no digit: 0, and the 5 is a file name.
        {{"-n", "5"}, 2, 0, 0, 0, 'z', "none"},
        {{"-n-"}, 1, 0, 0, 0, 'z', "none"},
        {{"-n-12"}, 1, 0, -12, 0, 'z', "none"},
        {{"-n017"}, 1, 0, 15, 0, 'z', "none"},
        {{"-n0x1F"}, 1, 0, 31, 0, 'z', "none"},
        {{"-n65536"}, 1, 0, 0, 0, 'z', "none"},
        {{"-n65535"}, 1, 0, -1, 0, 'z', "none"},
        {{"-n12a"}, 1, 1, 12, 0, 'z', "none"},
        {{"-n1", "-n2"}, 1, 0, 2, 0, 'z', "none"},
        {{"-as"}, 1, 1, -1, 0, 'z', ""},
        {{"-sxyz"}, 1, 0, -1, 0, 'z', "xyz"},
        {{"-cx", "-a"}, 1, 1, -1, 0, 'x', "none"},
        {{"-cxa"}, 1, 1, -1, 0, 'x', "none"},
        {{"-c"}, 1, 0, -1, 0, '\0', "none"},
        {{"-d"}, 1, 0, -1, 1, 'z', "none"},
        {{"-qa"}, 1, 1, -1, 0, 'z', "none"},
    };
    testing::internal::CaptureStderr();  // the bad-type row complains
    for (const ValueCase& k : cases) {
        SCOPED_TRACE(k.args[0]);
        // The parser resets nothing, so every case needs its own variables to start from the
        // defaults.
        Vars v;
        auto table = table_for(v);
        CommandLine cl(k.args);
        EXPECT_EQ(parse_options(cl.argc(), cl.argv.data(), table.data(), int(table.size())), k.count);
        EXPECT_EQ(v.a, k.a);
        EXPECT_EQ(v.n, k.n);
        EXPECT_EQ(v.dup, k.dup);
        EXPECT_EQ(v.c, k.c);
        // v.s may point into cl's text, so it is compared before cl goes out of scope.
        EXPECT_EQ(std::string(v.s), k.s);
    }
    // Ends the capture; the text itself is checked in BadTypeCodeIsReportedAndSkipped.
    testing::internal::GetCapturedStderr();
}

TEST(ParseOptions, OctalRunIntoEightContinuesWithLetters) {
    // "-n08": the number ends at the 8, and 8 is then looked up as an option letter.
    Vars v;
    // A table of its own is needed because table_for has no row for '8', and an unknown letter
    // ends the process.
    std::vector<OptionEntry> table{option_number('n', &v.n, "n"), option_flag('8', &v.a, "eight")};
    CommandLine cl({"-n08"});
    parse_options(cl.argc(), cl.argv.data(), table.data(), int(table.size()));
    EXPECT_EQ(v.n, 0);
    EXPECT_EQ(v.a, 1);
}

TEST(ParseOptions, HandlerGetsTheRestOfTheArgument) {
    Vars v;
    auto table = table_for(v);
    // The global keeps its value between tests, so it is cleared to show that this call set it.
    handled = nullptr;
    CommandLine cl({"-hab", "f"});
    EXPECT_EQ(parse_options(cl.argc(), cl.argv.data(), table.data(), int(table.size())), 2);
    ASSERT_NE(handled, nullptr);
    EXPECT_STREQ(handled, "ab");
    // The a in "ab" belongs to the handler's text and must not act as a flag.
    EXPECT_EQ(v.a, 0);
}

TEST(ParseOptions, BadTypeCodeIsReportedAndSkipped) {
    Vars v;
    auto table = table_for(v);
    CommandLine cl({"-qa"});
    testing::internal::CaptureStderr();
    parse_options(cl.argc(), cl.argv.data(), table.data(), int(table.size()));
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "BAD COMMAND LINE ARGUMENT TYPE\n");
}

TEST(ParseOptionsDeathTest, UnknownLetterPrintsHelpAndExitsWithOne) {
    Vars v;
    auto table = table_for(v);
    CommandLine cl({"file", "-az"});
    // The call exits, so the death test runs it in a child process and matches its error output as
    // a regular expression, hence the escaped full stop. The a is applied before z is found to be
    // unknown.
    EXPECT_EXIT(parse_options(cl.argc(), cl.argv.data(), table.data(), int(table.size())),
                testing::ExitedWithCode(1), "Illegal argument <z>\\.  Legal arguments are:\n\n-a      flag a");
}

TEST(NumberReaders, StrtolReaderAcceptsPlusAndAnyBlank) {
    struct Case {
        const char* text;
        std::int16_t value;
        std::size_t consumed;
    };
    // The last column counts the characters the cursor moved: "\v 12" uses all 4, while "x" holds
    // no number and leaves the cursor at 0.
    const Case cases[] = {
        {"+7x", 7, 2}, {"\v 12", 12, 4}, {"0x1f", 31, 4}, {"017", 15, 3}, {"x", 0, 0},
        {"-1", -1, 2}, {"65537", 1, 5},
    };
    for (const Case& k : cases) {
        const char* p = k.text;
        EXPECT_EQ(scan_long(p), k.value) << k.text;
        EXPECT_EQ(std::size_t(p - k.text), k.consumed) << k.text;
    }
}

TEST(NumberReaders, ClassicReaderCursor) {
    struct Case {
        const char* text;
        std::int16_t value;
        std::size_t consumed;
    };
    // "+7" stops at once because this reader takes no plus sign. "0789" is octal: 0 and 7 are
    // read, 8 is not an octal digit, so the value is 7 after 2 characters.
    const Case cases[] = {
        {" \t\n42z", 42, 5}, {"+7", 0, 0}, {"0x", 0, 2}, {"0xg", 0, 2}, {"-0x10", -16, 5},
        {"0789", 7, 2}, {"123456", -7616, 6},
    };
    for (const Case& k : cases) {
        const char* p = k.text;
        EXPECT_EQ(scan_int(p), k.value) << k.text;
        EXPECT_EQ(std::size_t(p - k.text), k.consumed) << k.text;
    }
}

TEST(ParseOptions, ChosenNumberReaderIsUsed) {
    Vars v;
    auto table = table_for(v);
    // The plus sign tells the readers apart: scan_int would read nothing and leave '+' to be
    // looked up as an option letter.
    CommandLine cl({"-n+9a"});
    parse_options(cl.argc(), cl.argv.data(), table.data(), int(table.size()), scan_long);
    EXPECT_EQ(v.n, 9);
    EXPECT_EQ(v.a, 1);
}

TEST(PrintOptionHelp, ListsEveryRowWithItsValue) {
    std::int16_t num = -3, flag = 1;
    char ch = 'o';
    const char* text = "abc";
    const OptionEntry table[] = {
        option_number('n', &num, "Number"),   option_flag('f', &flag, "Flag"),
        option_char('c', &ch, "Char"),        option_string('s', &text, "Text"),
        option_handler('h', handler, "Hook"), OptionEntry{'q', 7, {.other = nullptr}, "never"},
    };
    testing::internal::CaptureStderr();
    // The count includes the sixth row, whose type code 7 must produce no line.
    print_option_help(table, 6);
    // Pads to the 40 columns of the listing's %-40s; the help text must not be longer than that.
    auto col = [](std::string help) { return help + std::string(40 - help.size(), ' '); };
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "-n<num> " + col("Number") + " (value is -3   )\n" +
              "-f      " + col("Flag") + " (value is TRUE )\n" +
              "-c<c>   " + col("Char") + " (value is o    )\n" +
              "-s<str> " + col("Text") + " (value is <abc>)\n" +
              "-h<str> " + col("Hook") + "\n");
}

TEST(FindOption, FirstRowWinsAndCaseMatters) {
    std::int16_t x = 0, y = 0;
    const OptionEntry table[] = {option_flag('a', &x, "1"), option_flag('a', &y, "2")};
    // Addresses are compared because both rows share the letter.
    EXPECT_EQ(find_option('a', table, 2), &table[0]);
    EXPECT_EQ(find_option('A', table, 2), nullptr);
}

}  // namespace
