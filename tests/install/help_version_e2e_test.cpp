// --help and --version of the built programs, and the command lines around them that must keep
// their old meaning.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "tests/support/test_support.h"

namespace {

using testsupport::run;
using testsupport::RunResult;
using testsupport::TempDir;

std::vector<std::string> all_programs() {
    std::istringstream names(PROGRAM_NAMES);
    std::vector<std::string> list;
    for (std::string name; names >> name;) list.push_back(name);
    return list;
}

std::string path_of(const std::string& name) { return std::string(PROGRAM_DIR) + "/" + name; }

std::string without_final_line_feeds(std::string text) {
    while (!text.empty() && text.back() == '\n') text.pop_back();
    return text;
}

TEST(HelpVersionProgram, EveryProgramAnswersVersionWithOneLineAndNothingElse) {
    ASSERT_GE(all_programs().size(), 5u);
    for (const std::string& name : all_programs()) {
        TempDir dir;
        RunResult r = run(path_of(name), {"--version"}, dir.path());
        EXPECT_EQ(r.status, 0) << name;
        EXPECT_EQ(r.out, name + " (plc2docs) " PROJECT_VERSION_FOR_TEST "\n");
        EXPECT_EQ(r.err, "") << name;
        EXPECT_TRUE(dir.entries().empty()) << name;
    }
}

TEST(HelpVersionProgram, EveryProgramAnswersHelpOnStandardOutput) {
    for (const std::string& name : all_programs()) {
        TempDir dir;
        RunResult r = run(path_of(name), {"--help"}, dir.path());
        EXPECT_EQ(r.status, 0) << name;
        ASSERT_FALSE(r.out.empty()) << name;
        EXPECT_EQ(r.out.back(), '\n') << name;
        EXPECT_EQ(r.err, "") << name;
        EXPECT_TRUE(dir.entries().empty()) << name;
    }
}

// The usage text that each program shows when it is run without arguments (status 1, on the stream
// it always used) is what --help shows on standard output.
TEST(HelpVersionProgram, HelpShowsTheUsageTextOfARunWithoutArguments) {
    for (const char* program : {RNOTE2_PATH, ADSC2_PATH, KEYBUILD_PATH, MSGSTRIP_PATH, KOLPIX_PATH}) {
        TempDir dir;
        RunResult usage = run(program, {}, dir.path());
        ASSERT_EQ(usage.status, 1) << program;
        RunResult help = run(program, {"--help"}, dir.path());
        ASSERT_EQ(help.status, 0) << program;
        EXPECT_EQ(without_final_line_feeds(help.out), without_final_line_feeds(usage.out + usage.err)) << program;
    }
}

// Only "--help" or "--version" alone is answered; every other command line goes to the program as
// before: to its option parser, or as file names.
TEST(HelpVersionProgram, OtherCommandLinesKeepTheirMeaning) {
    struct Case {
        const char* program;
        std::vector<std::string> args;
        int status;
        const char* out;  // a text the standard output must hold ("" for none)
        const char* err;  // a text the error stream must hold ("" for none)
    };
    const Case cases[] = {
        {RNOTE2_PATH, {"--help", "PLANT"}, 1, "", "Illegal argument <->.  Legal arguments are:\n\n-i  "},
        {RNOTE2_PATH, {"-h"}, 1, "", "Illegal argument <h>."},
        {RNOTE2_PATH, {"--version", "--help"}, 1, "", "Illegal argument <->."},
        {ADSC2_PATH, {"--version", "PLANT"}, 1, "", "Illegal argument <->."},
        {ADSC2_PATH, {"-help"}, 1, "", "Illegal argument <h>."},
        {KEYBUILD_PATH, {"--help", "HELP.NDX"}, 3, "Cant open file '--help'", ""},
        {KEYBUILD_PATH, {"--version", "x", "y"}, 1, "\nUsage:  keybuild vx?help.hlp  vx?help.ndx", ""},
        {MSGSTRIP_PATH, {"--help", "PLANT"}, 1, "", "\nUsage: msgstrip  filename"},
        {MSGSTRIP_PATH, {"-help"}, 1, "", "Unable to open file -help.LOB. ec= 1"},
        {KOLPIX_PATH, {"--help", "--version"}, 3, "Cannot open \"--help\" file.\nCannot open \"--version\" file.\n", ""},
        {KOLPIX_PATH, {"-V"}, 3, "Cannot open \"-V\" file.", ""},
    };
    for (const Case& k : cases) {
        TempDir dir;
        RunResult r = run(k.program, k.args, dir.path());
        const std::string what = std::string(k.program) + " " + k.args[0];
        EXPECT_EQ(r.status, k.status) << what;
        EXPECT_NE(r.out.find(k.out), std::string::npos) << what << "\n" << r.out;
        EXPECT_NE(r.err.find(k.err), std::string::npos) << what << "\n" << r.err;
        EXPECT_TRUE(dir.entries().empty()) << what;
    }
}

}  // namespace
