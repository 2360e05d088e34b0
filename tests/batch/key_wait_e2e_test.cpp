// adsc2's error report waits for a key only at a terminal: in a pipe that stays open or a `while read`
// loop it reads nothing and goes on at once; at a terminal it waits until a key is typed.
#include <gtest/gtest.h>

#include <unistd.h>

#include <string>
#include <vector>

#include "tests/support/test_support.h"

using testsupport::read_file;
using testsupport::RunOptions;
using testsupport::RunResult;
using testsupport::TempDir;
using testsupport::write_file;

namespace {

const std::string kMissingReport = "\nERROR=24 Unable to find NOPE.PRN...\n\n";

std::string sdf_line(const std::string& address, const std::string& tag) {
    return "\"" + address + "\",\"" + tag + "\",\"\",\"\",\"\",\"\",\"\",\"N\",\"\",\"\",\"\",\"\",\"\"\r\n";
}

TEST(KeyWait, APipeThatStaysOpenEndsTheWaitAtOnce) {
    TempDir dir;
    // As `tail -f /dev/null | adsc2 -in NOPE`: nothing comes, the pipe never ends; with bytes in it,
    // as a loop's input, they are not the answer to a report either.
    for (const std::string input : {"", "AREA3\n"}) {
        RunOptions options;
        options.input = input;
        options.input_stays_open = true;
        options.time_limit = 60;
        RunResult r = testsupport::run(ADSC2_PATH, {"-in", "NOPE"}, dir.path(), options);
        EXPECT_FALSE(r.timed_out) << "adsc2 waited for a key on a pipe";
        EXPECT_EQ(r.status, 24);
        EXPECT_EQ(r.err, kMissingReport);
    }
    EXPECT_TRUE(dir.entries().empty());
}

TEST(KeyWait, AWhileReadLoopKeepsEveryName) {
    TempDir dir;
    write_file(dir.file("AREA3.PRN"), sdf_line("010/07", "PUMP"));
    ASSERT_EQ(testsupport::run(ADSC2_PATH, {"-in", "AREA3"}, dir.path()).status, 0);
    write_file(dir.file("AREA3.PRN"), "");
    const std::string exported = sdf_line("010/07", "PUMP");
    // AREA1 and AREA2 do not exist: each report comes before the loop reads its next name.
    write_file(dir.file("list"), "AREA1\nAREA2\nAREA3\n");
    RunResult r = testsupport::run("/bin/sh", {"-c", "while read f; do \"$0\" -x \"$f\"; done <list", ADSC2_PATH},
                                   dir.path());
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "AREA1.PRN\nAREA2.PRN\nAREA3.PRN\n");
    EXPECT_EQ(r.err, "\nERROR=0 Unable to open DBase files...\n\n\nERROR=0 Unable to open DBase files...\n\n\n");
    EXPECT_EQ(read_file(dir.file("AREA3.PRN")), exported);
    EXPECT_EQ(dir.entries(), (std::vector<std::string>{"AREA3.AN2", "AREA3.DBF", "AREA3.DBT", "AREA3.DUP",
                                                       "AREA3.LOG", "AREA3.PRN", "list"}));
}

TEST(KeyWait, AtATerminalTheReportWaitsForAKey) {
    TempDir dir;
    testsupport::TerminalRun term(ADSC2_PATH, {"-in", "NOPE"}, dir.path());
    ASSERT_TRUE(term.started());
    ASSERT_TRUE(term.wait_for_error("Unable to find NOPE.PRN...", 60));
    // A program that does not wait has ended long before this.
    ::usleep(300 * 1000);
    EXPECT_TRUE(term.running()) << "adsc2 did not wait for a key at a terminal";
    ASSERT_TRUE(term.type("k\n"));
    RunResult r = term.finish(60);
    EXPECT_FALSE(r.timed_out) << "a key did not end the wait";
    EXPECT_EQ(r.status, 24);
    EXPECT_EQ(r.err, kMissingReport);
}

}  // namespace
