// The exit status of every program, through its real main run in a child process: an operation made
// to fail by the fault seam exits with its code's low byte, and a code whose low byte is 0 (rnote2's
// 3328) exits with 255 rather than passing for success.
#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "platform/fault.h"
#include "tests/programs/mains.h"
#include "tests/support/child_run.h"
#include "tests/support/fault_steps.h"
#include "tests/support/test_support.h"
#include "tools/adsc2/adsc2.h"
#include "tools/adsc2/adsc2_test_util.h"
#include "tools/keybuild/keybuild.h"
#include "tools/msgstrip/lob_test_data.h"
#include "tools/msgstrip/strip.h"
#include "tools/rnote2/operations.h"

using plat::Op;
using testsupport::ChildResult;
using testsupport::MainFunction;
using testsupport::TempDir;
using testsupport::write_file;

namespace {

const std::string kGct = "**HEADER**XIC RNG: 12 010/04\nfirst line\n**HEADER**    RNG: 0013\nrung 13 text\n**END**\n";

class ExitStatusTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        // adsc2's reports wait for a key: with no input they return at once.
        int fd = ::open("/dev/null", O_RDONLY);
        ::dup2(fd, 0);
        ::close(fd);
    }
    void SetUp() override {
        old_ = std::filesystem::current_path();
        std::filesystem::current_path(dir.path());  // rnote2's entry file goes to the current folder
    }
    void TearDown() override {
        plat::fault::reset();
        std::filesystem::current_path(old_);
    }

    // The number of the call of `op` on `file` (its last name component) that is its ordinal-th
    // (negative: counted from the end), in an undisturbed run of `operation` in this process; 0 when
    // there is none.
    unsigned call_number(const std::function<int()>& operation, Op op, const std::string& file, int ordinal) {
        testing::internal::CaptureStdout();
        testing::internal::CaptureStderr();
        const std::vector<testsupport::Step> steps = testsupport::record_steps([&] { operation(); });
        testing::internal::GetCapturedStdout();
        testing::internal::GetCapturedStderr();
        for (const testsupport::Step& s : steps) {
            if (s.op != op || s.file != file) continue;
            if (static_cast<int>(s.ordinal) == (ordinal > 0 ? ordinal : static_cast<int>(s.of) + 1 + ordinal)) return s.n;
        }
        return 0;
    }

    // Runs main_fn in a child with the n-th call of `op` failing (none when n is 0).
    ChildResult run_main(MainFunction main_fn, const std::string& program, const std::vector<std::string>& args,
                         Op op = Op::open, unsigned n = 0) {
        return testsupport::run_in_child(
            [&] {
                if (n != 0) plat::fault::fail_at(op, n);
                return testsupport::call_main(main_fn, program, args);
            },
            dir.path());
    }

    void clear() {
        for (const std::string& name : dir.entries()) std::filesystem::remove(dir.file(name));
    }

    TempDir dir;
    std::filesystem::path old_;
};

TEST_F(ExitStatusTest, Rnote2ExitsWithTheLowByteOfItsCodeOr255) {
    // The FAT of the new store cannot be written: 3328, whose low byte is 0.
    write_file("P.GCT", kGct);
    const unsigned fat_write = call_number([] { return cmt_import("P"); }, Op::write, "P.$MT", -2);
    ASSERT_NE(fat_write, 0u);
    clear();
    write_file("P.GCT", kGct);
    ChildResult r = run_main(rnote2_main, "rnote2", {"-i", "P"}, Op::write, fat_write);
    EXPECT_EQ(r.status, 255);
    EXPECT_TRUE(r.err.ends_with("\nUnable to move directory into comment file  err= 3328")) << r.err;
    EXPECT_EQ(dir.entries(), std::vector<std::string>{"P.GCT"});

    // The store cannot be closed at the end of a merge: 3380 exits with 52.
    ASSERT_EQ(run_main(rnote2_main, "rnote2", {"-i", "P"}).status, 0);
    const std::string store = testsupport::read_file("P.CMT");
    write_file("P.GCT", "**HEADER**    RNG: 40\nnew one\n**END**\n");
    // The merge works on the copy P.$MT: its close after the write-back.
    const unsigned store_close = call_number([] { return cmt_merge("P"); }, Op::close, "P.$MT", -2);
    ASSERT_NE(store_close, 0u);
    write_file("P.CMT", store);
    r = run_main(rnote2_main, "rnote2", {"-m", "P"}, Op::close, store_close);
    EXPECT_EQ(r.status, 52);
    EXPECT_NE(r.err.find("\nUnable to write P.CMT  err= 3380"), std::string::npos) << r.err;
    EXPECT_EQ(testsupport::read_file("P.CMT"), store);

    // A missing store: 3100 exits with 28, whichever of the names it is.
    r = run_main(rnote2_main, "rnote2", {"-s", "P", "NONE"});
    EXPECT_EQ(r.status, 28);
    r = run_main(rnote2_main, "rnote2", {"-s", "NONE", "P"});
    EXPECT_EQ(r.status, 28);
    EXPECT_EQ(run_main(rnote2_main, "rnote2", {}).status, 1);
}

TEST_F(ExitStatusTest, Adsc2ExitsWithTheLowByteOfItsCode) {
    const std::string base = dir.file("PLANT");
    write_file("PLANT.PRN", adsc2test::written_line("010/07", "PUMP") + adsc2test::written_line("020/01", "VALVE"));
    ChildResult r = run_main(adsc2_main, "adsc2", {"-in", "PLANT"});
    ASSERT_EQ(r.status, 0) << r.err;
    const std::string data = testsupport::read_file("PLANT.DBF");
    const std::string index = testsupport::read_file("PLANT.AN2");
    auto database_back = [&] {
        write_file("PLANT.DBF", data);
        write_file("PLANT.AN2", index);
    };

    // The data file cannot be closed at the end of a merge: 431 exits with 175.
    write_file("NEW.PRN", adsc2test::written_line("030/00", "MORE"));
    // The merge works on the copy PLANT.$BF: its close after the last record.
    const unsigned data_close = call_number([&] { return int{run_merge(base, dir.file("NEW"), true)}; }, Op::close,
                                            "PLANT.$BF", -2);
    ASSERT_NE(data_close, 0u);
    database_back();
    r = run_main(adsc2_main, "adsc2", {"-mn", "PLANT", "NEW"}, Op::close, data_close);
    EXPECT_EQ(r.status, 175);
    EXPECT_NE(r.err.find("\nERROR=431 Unable to close DBase files..."), std::string::npos) << r.err;

    // The reindex's new files cannot be put in place: 56.
    database_back();
    r = run_main(adsc2_main, "adsc2", {"-rn", "PLANT"}, Op::rename, 1);
    EXPECT_EQ(r.status, 56);
    EXPECT_NE(r.err.find("\nERROR=56 Unable to replace \"PLANT.AN2\"..."), std::string::npos) << r.err;
    EXPECT_EQ(testsupport::read_file("PLANT.DBF"), data);

    // No database: 410 exits with 154.
    r = run_main(adsc2_main, "adsc2", {"-x", "NONE"});
    EXPECT_EQ(r.status, 154);
    EXPECT_EQ(run_main(adsc2_main, "adsc2", {"-q"}).status, 1);
}

TEST_F(ExitStatusTest, KeybuildMsgstripAndKolpixExitWithTheirStatus) {
    write_file("h.hlp", "@@first\ntext\n@@second\nmore\n");
    ChildResult r = run_main(keybuild_main, "keybuild", {"h.hlp", "h.ndx"}, Op::rename, 1);
    EXPECT_EQ(r.status, 4);
    EXPECT_NE(r.out.find("\nUnable to replace: 'h.ndx'\n"), std::string::npos) << r.out;
    EXPECT_EQ(run_main(keybuild_main, "keybuild", {"none.hlp", "h.ndx"}).status, 3);
    EXPECT_EQ(run_main(keybuild_main, "keybuild", {"h.hlp"}).status, 1);
    EXPECT_EQ(run_main(keybuild_main, "keybuild", {"h.hlp", "h.ndx"}).status, 0);

    write_file("P.LOB", lobtest::kSignature + lobtest::record(1, "rung") + lobtest::record(0xA9, "messages"));
    r = run_main(msgstrip_main, "msgstrip", {"P"}, Op::rename, 1);
    EXPECT_EQ(r.status, 5);
    EXPECT_TRUE(r.err.ends_with("\nFile processing was aborted. ec= 5")) << r.err;
    r = run_main(msgstrip_main, "msgstrip", {"P"}, Op::sync, 1);
    EXPECT_EQ(r.status, 4);
    EXPECT_EQ(run_main(msgstrip_main, "msgstrip", {}).status, 1);
    EXPECT_EQ(run_main(msgstrip_main, "msgstrip", {"P"}).status, 0);

    write_file("V.EXE", "xxKOLPIX_DEF\r\n1.06");
    EXPECT_EQ(run_main(kolpix_main, "kolpix", {"V.EXE"}).status, 0);
    r = run_main(kolpix_main, "kolpix", {"V.EXE"}, Op::open, 1);
    EXPECT_EQ(r.status, 3);
    EXPECT_EQ(run_main(kolpix_main, "kolpix", {}).status, 1);
}

}  // namespace
