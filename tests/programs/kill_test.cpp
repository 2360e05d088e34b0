// A program's real main ended by the fault seam's kill switch at each of its calls in turn, as a
// kill -9 or a power cut there would end it: msgstrip, whose replacement of the program file is one
// rename, leaves the old file or the stripped one at every point, and a run after the kill succeeds.
#include <gtest/gtest.h>

#include <string>

#include "platform/fault.h"
#include "tests/programs/mains.h"
#include "tests/support/child_run.h"
#include "tests/support/test_support.h"
#include "tools/msgstrip/lob_test_data.h"

using testsupport::ChildResult;
using testsupport::read_file;
using testsupport::TempDir;
using testsupport::write_file;

namespace {

TEST(KillTest, MsgstripKilledAtAnyCallLeavesTheOldOrTheStrippedFile) {
    TempDir dir;
    const std::string kept = lobtest::kSignature + lobtest::record(1, "rung") + lobtest::record(2, std::string(60000, 'r'));
    const std::string program = kept + lobtest::record(0xA9, "messages");
    auto strip = [&](unsigned kill_at) {
        return testsupport::run_in_child(
            [&] {
                plat::fault::kill_at(kill_at);
                return testsupport::call_main(msgstrip_main, "msgstrip", {"P"});
            },
            dir.path());
    };
    write_file(dir.file("P.LOB"), program);
    const ChildResult clean = strip(0);
    ASSERT_EQ(clean.status, 0) << clean.err;
    ASSERT_FALSE(clean.killed);
    ASSERT_EQ(read_file(dir.file("P.LOB")), kept);
    ASSERT_GT(clean.calls, 10u);
    for (unsigned n = 1; n <= clean.calls; ++n) {
        SCOPED_TRACE("killed at call " + std::to_string(n));
        write_file(dir.file("P.LOB"), program);
        std::remove(dir.file("P.$OB").c_str());
        const ChildResult r = strip(n);
        EXPECT_TRUE(r.killed);
        EXPECT_EQ(r.status, 137);
        const std::string left = read_file(dir.file("P.LOB"));
        EXPECT_TRUE(left == program || left == kept) << left.size() << " bytes";
        // Nothing buffered reached the error stream either: the banner alone, at most.
        EXPECT_EQ(r.err.find("Successfully processed"), std::string::npos);
        const ChildResult again = strip(0);
        EXPECT_EQ(again.status, 0) << again.err;
        EXPECT_EQ(read_file(dir.file("P.LOB")), kept);
        EXPECT_FALSE(testsupport::exists(dir.file("P.$OB")));
    }
    // One call past the last, the run ends as it would.
    write_file(dir.file("P.LOB"), program);
    const ChildResult past = strip(clean.calls + 1);
    EXPECT_FALSE(past.killed);
    EXPECT_EQ(past.status, 0);
}

}  // namespace
