#include "tools/rnote2/driver.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Parses `args` with rnote2's table and number reader; returns the options and the file names.
std::pair<Rnote2Options, std::vector<std::string>> parse(std::vector<std::string> args) {
    Rnote2Options options;
    OptionEntry table[RNOTE2_OPTION_COUNT];
    rnote2_option_table(options, table);
    args.insert(args.begin(), "rnote2");
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    int n = parse_options(static_cast<int>(argv.size()), argv.data(), table, RNOTE2_OPTION_COUNT, scan_long);
    return {options, std::vector<std::string>(argv.begin() + 1, argv.begin() + n)};
}

}  // namespace

TEST(Rnote2Driver, EchoLineListsTheOperationsInTheirOrderOfPriority) {
    struct Case {
        std::vector<std::string> args;
        std::string echo;
        std::vector<std::string> files;
    } cases[] = {
        {{"-s", "A", "-i"}, "rnote2 -i -s ", {"A"}},
        {{"-wrsb64f2dxmi", "A", "B"}, "rnote2 -i -m -x -d -f2 -b64 -s -r -w ", {"A", "B"}},
        {{"-f0", "A"}, "rnote2 -f0 ", {"A"}},          // 0 selects a number option
        {{"-f+12", "A"}, "rnote2 -f12 ", {"A"}},       // the reader takes a sign
        {{"-b0x20", "A"}, "rnote2 -b32 ", {"A"}},      // and a hexadecimal number
        {{"-fx", "A"}, "rnote2 -x -f0 ", {"A"}},       // no number: 0, and the x is an option
        {{"-f-5", "A"}, "rnote2 ", {"A"}},             // a negative number selects nothing
        {{"A"}, "rnote2 ", {"A"}},
    };
    for (const auto& c : cases) {
        auto [options, files] = parse(c.args);
        EXPECT_EQ(rnote2_echo_line(options), c.echo) << c.args[0];
        EXPECT_EQ(rnote2_any_selected(options), c.echo != "rnote2 ") << c.args[0];
        EXPECT_EQ(files, c.files) << c.args[0];
    }
}
