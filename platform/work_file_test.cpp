/*
 * Runs WorkFile and copy_file on real files in a temporary directory and makes chosen operations
 * fail through plat::fault. Most WorkFile tests put a file at the target, write "new" under the
 * work name, and let the WorkFile go in an inner scope, because what its destructor removes or
 * leaves can only be checked afterwards. Fault counts are shared state: the fixture resets them
 * around each test, and several tests reset them again just before arming a fault.
 */
#include "platform/work_file.h"

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <string>

#include "platform/copy.h"
#include "platform/fault.h"
#include "platform/file_system.h"
#include "platform/paged_file.h"
#include "tests/support/test_support.h"

using testsupport::exists;
using testsupport::read_file;
using testsupport::TempDir;
using testsupport::write_file;

namespace {

// A group the files are given when the tests may do so (as root), so that keeping the group shows.
constexpr gid_t kOtherGroup = 65534;

bool may_change_group() { return ::geteuid() == 0; }

struct stat status_of(const std::string& path) {
    // Zeroed because a failed stat does not stop the helper: the caller then compares zeros.
    struct stat st {};
    EXPECT_EQ(::stat(path.c_str(), &st), 0) << path;
    return st;
}

class WorkFileTest : public ::testing::Test {
protected:
    void SetUp() override { plat::fault::reset(); }
    void TearDown() override { plat::fault::reset(); }

    // `path` holding `bytes`, with `mode` and, where the test may, kOtherGroup.
    void make_file(const std::string& path, const std::string& bytes, mode_t mode) {
        write_file(path, bytes);
        ASSERT_EQ(::chmod(path.c_str(), mode), 0);
        if (may_change_group()) {
            // An owner of -1 leaves the owner as it is, so only the group changes.
            ASSERT_EQ(::chown(path.c_str(), static_cast<uid_t>(-1), kOtherGroup), 0);
        }
    }
    void expect_mode_and_group(const std::string& path, mode_t mode) {
        struct stat st = status_of(path);
        // The mask drops the file type bits, which st_mode also carries.
        EXPECT_EQ(st.st_mode & 07777, mode) << path;
        if (may_change_group()) {
            EXPECT_EQ(st.st_gid, kOtherGroup) << path;
        }
    }
    // Writes "new" into `w`: through its stream, or by its name as a library does.
    static void write_new(plat::WorkFile& w, bool by_name) {
        if (by_name) {
            // Opened through claim(), not path(): without the claim the destructor would leave the
            // file behind.
            plat::PagedFile f = plat::PagedFile::open(w.claim(), plat::Mode::create);
            ASSERT_TRUE(f.write("new", 3));
            ASSERT_TRUE(f.close());
        } else {
            ASSERT_TRUE(w.create());
            // Left open on purpose, so that commit() has to sync and close the stream itself.
            ASSERT_TRUE(w.stream().write("new"));
        }
    }

    // Stays ahead of target and work, whose initialisers call it; members are initialised in the
    // order of their declaration.
    TempDir dir;
    const std::string target = dir.file("T.DAT");
    const std::string work = dir.file("T.$WK");
};

TEST_F(WorkFileTest, CommitPutsTheFileInPlaceWithTheModeAndGroupOfTheFileItReplaces) {
    struct Case {
        mode_t mode;
        bool by_name;
    };
    // With 0444 nobody has write permission on the target. The rename still replaces it, since it
    // needs write access to the directory, not to the file.
    for (Case c : {Case{0640, false}, Case{0664, false}, Case{0640, true}, Case{0664, true}, Case{0444, true},
                   Case{0600, false}}) {
        // The mode shows in decimal in a failure message: 0640 appears as 416.
        SCOPED_TRACE(std::to_string(c.mode) + (c.by_name ? " by name" : " stream"));
        make_file(target, "old", c.mode);
        {
            plat::WorkFile w(work, target);
            write_new(w, c.by_name);
            EXPECT_EQ(w.commit(), plat::Commit::done);
            // Answered from the committed state. A second rename would fail, as nothing is left
            // under the work name.
            EXPECT_EQ(w.commit(), plat::Commit::done);  // once only
        }
        EXPECT_EQ(read_file(target), "new");
        EXPECT_FALSE(exists(work));
        expect_mode_and_group(target, c.mode);
    }
}

TEST_F(WorkFileTest, TruncateCutsAndCommitRenamesOverTheTarget) {
    plat::WorkFile w(dir.file("new"), dir.file("old"));
    ASSERT_TRUE(w.create());
    // Refers to the stream inside `w`, so after the commit it still names a live object and can be
    // asked whether it is open.
    plat::StreamFile& f = w.stream();
    ASSERT_TRUE(f.write("hello world"));
    ASSERT_TRUE(f.truncate(5));
    EXPECT_EQ(f.size(), 5);
    // The target appears only after the work file is written, which is early enough: it is first
    // looked at during commit().
    write_file(dir.file("old"), "old bytes");
    ASSERT_EQ(w.commit(), plat::Commit::done);
    EXPECT_FALSE(f.is_open());
    EXPECT_EQ(read_file(dir.file("old")), "hello");
    EXPECT_FALSE(plat::file_exists(dir.file("new")));
}

TEST_F(WorkFileTest, ANewTargetGetsTheWorkFilesOwnMode) {
    plat::WorkFile w(work, target);
    write_new(w, false);
    // Taken before the commit and compared, not written as a constant, because the mode of a new
    // file depends on the process's umask.
    const mode_t created = status_of(work).st_mode & 07777;
    ASSERT_EQ(w.commit(), plat::Commit::done);
    EXPECT_EQ(read_file(target), "new");
    EXPECT_EQ(status_of(target).st_mode & 07777, created);
}

// Whatever keeps a work file from its commit, it is gone once its WorkFile goes, and the target is
// as it was; only a kept one stays.
TEST_F(WorkFileTest, AWorkFileThatIsNotCommittedIsRemoved) {
    struct Case {
        const char* what;
        bool by_name;
        plat::Op op;  // the call that fails; Op::count_ for none
        bool commit;
        plat::Commit outcome;
    };
    // Reopening can only fail for a file written by name, since finish() opens the path only when
    // no stream is open. In the two "dropped" rows commit is false and the outcome is not
    // compared.
    const Case cases[] = {
        {"dropped", false, plat::Op::count_, false, plat::Commit::done},
        {"dropped, by name", true, plat::Op::count_, false, plat::Commit::done},
        {"reopening it", true, plat::Op::open, true, plat::Commit::not_written},
        {"flushing it", false, plat::Op::flush, true, plat::Commit::not_written},
        {"syncing it", true, plat::Op::sync, true, plat::Commit::not_written},
        {"closing it", false, plat::Op::close, true, plat::Commit::not_written},
        {"its permissions", false, plat::Op::permissions, true, plat::Commit::not_written},
        {"the rename", true, plat::Op::rename, true, plat::Commit::not_renamed},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        make_file(target, "old", 0640);
        {
            plat::WorkFile w(work, target);
            write_new(w, c.by_name);
            // Forgets the calls write_new made. Without this the open in write_new would count,
            // and the first open to fail would not be the one in finish().
            plat::fault::reset();
            if (c.op != plat::Op::count_) plat::fault::fail_at(c.op, 1);
            if (c.commit) {
                EXPECT_EQ(w.commit(), c.outcome);
            }
            // Disarmed before the checks and the destructor, so that a fault that never fired
            // cannot disturb them.
            plat::fault::reset();
            EXPECT_EQ(read_file(target), "old");
        }
        EXPECT_FALSE(exists(work));
        EXPECT_EQ(read_file(target), "old");
        expect_mode_and_group(target, 0640);
    }
    {
        plat::WorkFile w(work, target);
        write_new(w, false);
        plat::fault::fail_at(plat::Op::rename, 1);
        EXPECT_EQ(w.commit(), plat::Commit::not_renamed);
        // The rename failed after the work file was completed; keep() makes the destructor leave
        // it, with its bytes intact.
        w.keep();
    }
    EXPECT_EQ(read_file(work), "new");
    EXPECT_EQ(read_file(target), "old");
}

// A file under the work name before the run claims it may be what an interrupted run left: the
// only copy of some data. It is not removed for a run that never came to claim the name.
TEST_F(WorkFileTest, AFileUnderAnUnclaimedWorkNameIsLeftAlone) {
    make_file(target, "damaged", 0640);
    write_file(work, "the copy an interrupted run left");
    { plat::WorkFile w(work, target); }
    EXPECT_EQ(read_file(work), "the copy an interrupted run left");
    {
        plat::WorkFile w(work, target);
        // The claim alone, with nothing written, makes the destructor remove the file that was
        // already there.
        EXPECT_EQ(w.claim(), work);
    }
    EXPECT_FALSE(exists(work));
    EXPECT_EQ(read_file(target), "damaged");
}

// The rename has happened: the new file stays in place, but the commit says that it may not survive
// a power cut.
TEST_F(WorkFileTest, AFailedDirectorySyncIsReportedWithTheNewFileInPlace) {
    for (bool by_name : {false, true}) {
        make_file(target, "old", 0664);
        {
            plat::WorkFile w(work, target);
            write_new(w, by_name);
            plat::fault::reset();
            plat::fault::fail_at(plat::Op::dir_sync, 1);
            EXPECT_EQ(w.commit(), plat::Commit::not_durable);
            // The failed sync comes after the rename and does not lead to a second one.
            EXPECT_EQ(plat::fault::calls(plat::Op::rename), 1u);
        }
        EXPECT_EQ(read_file(target), "new");
        EXPECT_FALSE(exists(work));
        expect_mode_and_group(target, 0664);
    }
}

TEST_F(WorkFileTest, ACopyHasTheBytesAndPermissionsOfItsSource) {
    std::string bytes;
    // Multiplying by 7, an odd number, runs through all 256 byte values before repeating, so zero
    // bytes and line ends are copied too.
    for (int i = 0; i < 200000; ++i) bytes += static_cast<char>(i * 7);
    make_file(target, bytes, 0444);
    ASSERT_EQ(plat::copy_file(target, work), plat::Copy::done);
    EXPECT_EQ(read_file(work), bytes);
    expect_mode_and_group(work, 0444);
    // Over an existing file, and of an empty one.
    make_file(target, "", 0640);
    // The earlier copy is still at `work` with 200000 bytes and mode 0444; both its length and its
    // mode must give way.
    ASSERT_EQ(plat::copy_file(target, work), plat::Copy::done);
    EXPECT_EQ(read_file(work), "");
    expect_mode_and_group(work, 0640);
}

TEST_F(WorkFileTest, ACopyThatFailsLeavesNoCopy) {
    make_file(target, std::string(200000, 's'), 0640);
    struct Case {
        plat::Op op;
        unsigned n;
        plat::Copy outcome;
    };
    // `n` picks which call fails: the first open is the source's and the second the copy's.
    // Failing the second read or write stops the copy when part of it may already exist.
    for (Case c : {Case{plat::Op::open, 1, plat::Copy::source_failed}, Case{plat::Op::open, 2, plat::Copy::target_failed},
                   Case{plat::Op::read, 2, plat::Copy::source_failed}, Case{plat::Op::write, 2, plat::Copy::target_failed},
                   Case{plat::Op::permissions, 1, plat::Copy::target_failed},
                   Case{plat::Op::sync, 1, plat::Copy::target_failed},
                   Case{plat::Op::close, 1, plat::Copy::target_failed}}) {
        SCOPED_TRACE(static_cast<int>(c.op));
        plat::fault::reset();
        plat::fault::fail_at(c.op, c.n);
        EXPECT_EQ(plat::copy_file(target, work), c.outcome);
        EXPECT_FALSE(exists(work));
    }
    plat::fault::reset();
    // No fault is armed here: the source is really missing.
    EXPECT_EQ(plat::copy_file(dir.file("NONE"), work), plat::Copy::source_failed);
    EXPECT_FALSE(exists(work));
}

}  // namespace
