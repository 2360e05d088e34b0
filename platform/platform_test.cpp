/*
 * Drives the platform layer against real files in a temporary folder and checks what is left on
 * disk. The seam tests arm a fault or a kill at a numbered call, run a small action and then
 * compare its result, the call counts and the file contents. Those counts and armed faults are
 * shared by the whole process, so they are reset between runs, and kills happen in a child process
 * whose outcome is handed back. The remaining tests cover the child runner itself, file identity,
 * escape sequences and the clock.
 */
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <ctime>
#include <functional>
#include <string>
#include <vector>

#include "platform/clock.h"
#include "platform/console.h"
#include "platform/fault.h"
#include "platform/file_system.h"
#include "platform/paged_file.h"
#include "platform/stream_file.h"
#include "platform/work_file.h"
#include "tests/support/child_run.h"
#include "tests/support/test_support.h"

using testsupport::exists;
using testsupport::read_file;
using testsupport::TempDir;
using testsupport::write_file;

namespace {

// Resets the seam on both sides of a test, so that no count, armed fault or recording passes from
// one test to the next.
class FaultSeamTest : public ::testing::Test {
protected:
    void SetUp() override { plat::fault::reset(); }
    void TearDown() override { plat::fault::reset(); }
    TempDir dir;
};

// Each case makes the first call of its kind; armed, that call fails, and the action with it.
TEST_F(FaultSeamTest, EveryKindOfCallFailsWhenArmedAndOnlyThen) {
    using plat::Mode;
    using plat::Op;
    using plat::PagedFile;
    using plat::StreamFile;
    struct Case {
        Op op;
        const char* what;
        // Returns true only when the whole action worked, so one armed call anywhere in it must
        // turn the result to false.
        std::function<bool(const TempDir&)> action;
    };
    // A commit makes a permissions, a rename and a dir_sync call, so this one action serves the
    // rows for all three. Any result other than Commit::done counts as failure.
    auto commit = [](const TempDir& d) {
        plat::WorkFile w(d.file("a.$WK"), d.file("a"));
        return w.create() && w.stream().write("new") && w.commit() == plat::Commit::done;
    };
    // The actions rely on "a" holding "xy" at the start: getc expects 'x' and size expects 2.
    const Case cases[] = {
        {Op::open, "stream open", [](const TempDir& d) { return StreamFile::open(d.file("a"), Mode::read).is_open(); }},
        {Op::open, "paged open", [](const TempDir& d) { return PagedFile::open(d.file("a"), Mode::read).is_open(); }},
        {Op::read, "stream getc", [](const TempDir& d) { return StreamFile::open(d.file("a"), Mode::read).getc() == 'x'; }},
        {Op::read, "stream text_gets",
         [](const TempDir& d) {
             char line[4];
             return StreamFile::open(d.file("a"), Mode::read).text_gets(line, 4) != nullptr;
         }},
        {Op::read, "paged read_at",
         [](const TempDir& d) {
             // Offset 1 is the last byte of "xy", so a count of 1 is a full read.
             char c;
             return PagedFile::open(d.file("a"), Mode::read).read_at(1, &c, 1) == 1;
         }},
        {Op::write, "stream printf", [](const TempDir& d) { return StreamFile::open(d.file("a"), Mode::update).printf("%d", 1); }},
        {Op::write, "paged write", [](const TempDir& d) { return PagedFile::open(d.file("a"), Mode::update).write("z", 1); }},
        {Op::seek, "stream seek", [](const TempDir& d) { return StreamFile::open(d.file("a"), Mode::read).seek(1); }},
        {Op::seek, "paged size", [](const TempDir& d) { return PagedFile::open(d.file("a"), Mode::read).size() == 2; }},
        {Op::flush, "stream flush",
         [](const TempDir& d) {
             // Update mode keeps the old bytes, so "z" written at the start turns "xy" into "zy".
             // The file is read by name while f is still open, so the flush and not the close must
             // have delivered the byte.
             StreamFile f = StreamFile::open(d.file("a"), Mode::update);
             return f.write("z") && f.flush() && read_file(d.file("a")) == "zy";
         }},
        {Op::flush, "stream write_behind",
         [](const TempDir& d) {
             // The same check as for flush: write_behind must have handed the byte over before f
             // is closed, and it is counted as Op::flush too.
             StreamFile f = StreamFile::open(d.file("a"), Mode::update);
             return f.write("z") && f.write_behind() && read_file(d.file("a")) == "zy";
         }},
        {Op::flush, "paged close", [](const TempDir& d) { return PagedFile::open(d.file("a"), Mode::update).close(); }},
        {Op::sync, "stream sync", [](const TempDir& d) { return StreamFile::open(d.file("a"), Mode::update).sync(); }},
        {Op::sync, "paged sync", [](const TempDir& d) { return PagedFile::open(d.file("a"), Mode::update).sync(); }},
        {Op::truncate, "stream truncate",
         [](const TempDir& d) { return StreamFile::open(d.file("a"), Mode::update).truncate(0); }},
        {Op::truncate, "paged truncate", [](const TempDir& d) { return PagedFile::open(d.file("a"), Mode::update).truncate(0); }},
        {Op::close, "stream close", [](const TempDir& d) { return StreamFile::open(d.file("a"), Mode::read).close(); }},
        {Op::close, "paged close", [](const TempDir& d) { return PagedFile::open(d.file("a"), Mode::read).close(); }},
        {Op::remove, "remove", [](const TempDir& d) { return plat::remove_file(d.file("a")) && !exists(d.file("a")); }},
        {Op::rename, "commit", commit},
        {Op::dir_sync, "commit", commit},
        {Op::permissions, "commit", commit},
        {Op::permissions, "copy_permissions", [](const TempDir& d) { return plat::copy_permissions(d.file("a"), d.file("a")); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        write_file(dir.file("a"), "xy");
        plat::fault::reset();
        // Counts start from zero after the reset, so 1 is the first call of this kind that the
        // action makes.
        plat::fault::fail_at(c.op, 1);
        EXPECT_FALSE(c.action(dir));
        // Shows that the action got as far as the armed call and did not fail earlier for another
        // reason. At least one, not exactly one, because an action may make several calls of a
        // kind: a commit flushes in its sync and again in its close.
        EXPECT_GE(plat::fault::calls(c.op), 1u);
        // The armed run may have got part of the way, as a commit does when it renames before its
        // folder sync, so the second run gets a fresh "xy".
        write_file(dir.file("a"), "xy");
        plat::fault::reset();
        EXPECT_TRUE(c.action(dir));
        EXPECT_GE(plat::fault::calls(c.op), 1u);
    }
}

// A faulted call reports what a failing system call reports.
TEST_F(FaultSeamTest, AFaultedCallSetsErrnoAndTouchesNothing) {
    write_file(dir.file("a"), "xy");
    plat::fault::fail_at(plat::Op::remove, 1);
    // Cleared first, so that EIO can only have come from the faulted call.
    errno = 0;
    EXPECT_FALSE(plat::remove_file(dir.file("a")));
    EXPECT_EQ(errno, EIO);
    EXPECT_EQ(read_file(dir.file("a")), "xy");
    // A faulted call is counted like one that went through.
    EXPECT_EQ(plat::fault::calls(plat::Op::remove), 1u);
}

// A write that is still buffered when its stream's write, flush, sync or close fails never reaches
// the file; a paged write that fails writes nothing. A run that ignores such a failure leaves a file
// that shows it.
TEST_F(FaultSeamTest, AFaultedCallLosesWhatHadNotReachedTheFile) {
    using plat::Mode;
    using plat::Op;
    using plat::StreamFile;
    struct Case {
        const char* what;
        Op op;
        // The number of the call to fail among those of its Op, counted from 1.
        unsigned n;
        std::function<bool(const TempDir&)> action;  // the result of the call that fails
        std::string left;                            // the file afterwards
    };
    // Mode::create empties the file, so nothing left by one case can pass for the result of the
    // next.
    auto stream = [](const TempDir& d) { return StreamFile::open(d.file("a"), Mode::create); };
    const Case cases[] = {
        {"stream write", Op::write, 2,
         [&](const TempDir& d) {
             StreamFile f = stream(d);
             bool first = f.write("old");
             bool second = f.write("new");
             // The close still runs after the failed write, but its result is not used. It must
             // not bring out the buffered "old", which is why the file is expected empty.
             f.close();
             return first && second;
         },
         ""},
        {"stream write after a flush", Op::write, 2,
         [&](const TempDir& d) {
             StreamFile f = stream(d);
             // The flush puts "old" in the file before the second write fails, so only "new" is
             // lost.
             bool ok = f.write("old") && f.flush() && f.write("new");
             f.close();
             return ok;
         },
         "old"},
        {"stream flush", Op::flush, 1,
         [&](const TempDir& d) {
             StreamFile f = stream(d);
             bool ok = f.write("new") && f.flush();
             // The close makes a flush call of its own, which is not armed; the bytes lost by the
             // first flush must not appear through it.
             f.close();
             return ok;
         },
         ""},
        {"stream write_behind", Op::flush, 1,
         [&](const TempDir& d) {
             StreamFile f = stream(d);
             bool ok = f.write("new") && f.write_behind();
             f.close();
             return ok;
         },
         ""},
        {"stream sync", Op::sync, 1,
         [&](const TempDir& d) {
             StreamFile f = stream(d);
             // sync makes a flush call and then a sync call, and here the second one fails. The
             // file is expected empty all the same: passing the flush call inside a sync does not
             // yet put the bytes in the file.
             bool ok = f.write("new") && f.sync();
             f.close();
             return ok;
         },
         ""},
        {"the flush inside a stream's sync", Op::flush, 1,
         [&](const TempDir& d) {
             StreamFile f = stream(d);
             // The same action with the fault one call earlier, on the flush that sync makes
             // first.
             bool ok = f.write("new") && f.sync();
             f.close();
             return ok;
         },
         ""},
        {"stream close", Op::close, 1,
         [&](const TempDir& d) {
             StreamFile f = stream(d);
             // Here close is itself the call that fails, so its result is part of the answer.
             return f.write("new") && f.close();
         },
         ""},
        {"the flush inside a stream's close", Op::flush, 1,
         [&](const TempDir& d) {
             StreamFile f = stream(d);
             // The write makes no flush call, so the first flush is the one inside close.
             return f.write("new") && f.close();
         },
         ""},
        {"paged write", Op::write, 2,
         [](const TempDir& d) {
             plat::PagedFile f = plat::PagedFile::open(d.file("a"), Mode::create);
             // Paged writes are not buffered: "old" is in the file before the second write fails,
             // and it stays there.
             bool ok = f.write("old", 3) && f.write("new", 3);
             f.close();
             return ok;
         },
         "old"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        plat::fault::reset();
        plat::fault::fail_at(c.op, c.n);
        EXPECT_FALSE(c.action(dir));
        // Must come before the reset, which sets the counts back to zero.
        EXPECT_GE(plat::fault::calls(c.op), c.n);
        plat::fault::reset();
        EXPECT_EQ(read_file(dir.file("a")), c.left);
    }
    // Undisturbed, every one of them writes the bytes.
    StreamFile f = stream(dir);
    // "new" goes out with the sync and "er" with the close, which gives "newer".
    ASSERT_TRUE(f.write("new") && f.sync() && f.write("er") && f.close());
    EXPECT_EQ(read_file(dir.file("a")), "newer");
}

// The recording keeps every call in order with the file it concerns: here the whole commit of a work
// file, its sync after its last write and before its rename.
TEST_F(FaultSeamTest, TheRecordingKeepsTheCallsInOrderWithTheirFiles) {
    using plat::Op;
    // The target exists beforehand, so the commit replaces a file and has permissions to copy
    // from.
    write_file(dir.file("T"), "old");
    plat::fault::record(true);
    {
        // The work file is destroyed at the end of this block. The expected list has nothing
        // between the commit's dir_sync and the remove, so the destructor must make no call after
        // a finished commit.
        plat::WorkFile w(dir.file("T.$WK"), dir.file("T"));
        ASSERT_TRUE(w.create());
        ASSERT_TRUE(w.stream().write("n"));
        // Follows a write to the same file directly, so the two are recorded as one entry with a
        // count of 2.
        ASSERT_TRUE(w.stream().write("ew"));
        ASSERT_EQ(w.commit(), plat::Commit::done);
    }
    // The commit makes no remove call, so number 1 is the remove on the next line.
    plat::fault::fail_at(Op::remove, 1);
    EXPECT_FALSE(plat::remove_file(dir.file("T")));
    const std::string work = dir.file("T.$WK"), target = dir.file("T");
    // Holds the fields of a recorded call that the test compares; the defaulted operator==
    // compares them one by one.
    struct Seen {
        Op op;
        // `first` is the call's number within its own Op, and `count` is how many calls the entry
        // stands for.
        unsigned first, count;
        std::string file, to;
        bool failed;
        bool operator==(const Seen&) const = default;
    };
    std::vector<Seen> seen;
    for (const plat::fault::Call& c : plat::fault::recorded()) seen.push_back({c.op, c.first, c.count, c.file, c.to, c.failed});
    // The first flush belongs to the sync and the second to the close. Permissions are set on the
    // work file before the rename, so the target never appears under its name without them. Only
    // the rename fills `to`, and dir_sync is recorded under the target's path, not its folder's.
    const std::vector<Seen> expected = {
        {Op::open, 1, 1, work, "", false},      {Op::write, 1, 2, work, "", false},
        {Op::permissions, 1, 1, work, "", false}, {Op::flush, 1, 1, work, "", false},
        {Op::sync, 1, 1, work, "", false},      {Op::flush, 2, 1, work, "", false},
        {Op::close, 1, 1, work, "", false},     {Op::rename, 1, 1, work, target, false},
        {Op::dir_sync, 1, 1, target, "", false}, {Op::remove, 1, 1, target, "", true},
    };
    // Stops the test on a mismatch, because the loop indexes both vectors by the size of one.
    ASSERT_EQ(seen.size(), expected.size());
    for (std::size_t i = 0; i < seen.size(); ++i) {
        EXPECT_TRUE(seen[i] == expected[i]) << "call " << i << ": " << plat::op_name(seen[i].op) << " "
                                            << seen[i].first << " x" << seen[i].count << " " << seen[i].file;
    }
    // Ten entries, one of which stands for two writes, make 11; the failed remove is included.
    EXPECT_EQ(plat::fault::total_calls(), 11u);
    plat::fault::reset();
    EXPECT_TRUE(plat::fault::recorded().empty());
    EXPECT_EQ(plat::fault::total_calls(), 0u);
    // The remove was faulted, so the committed file is still there.
    EXPECT_EQ(read_file(target), "new");
}

// The kill switch ends the child as it enters the chosen call: what it had done is in the files,
// what was still buffered is not, and nothing after the call happens.
TEST_F(FaultSeamTest, TheKillSwitchEndsTheProcessAtTheChosenCall) {
    using plat::Op;
    // Writes "a" and flushes it, writes "b" into the buffer, then commits "c" into T over "old".
    auto work = [&] {
        // Calls are numbered across both files: open, write, flush and write on f are 1 to 4; the
        // work file's open, write, permissions, flush, sync, flush and close are 5 to 11; rename
        // and dir_sync are 12 and 13; the flush and close of f are 14 and 15.
        plat::StreamFile f = plat::StreamFile::open(dir.file("f"), plat::Mode::create);
        f.write("a");
        f.flush();
        f.write("b");
        plat::WorkFile w(dir.file("T.$WK"), dir.file("T"));
        w.create();
        w.stream().write("c");
        const bool done = w.commit() == plat::Commit::done;
        // "b" reaches the file only here, so "ab" marks a run that went to its end and "a" one
        // that was cut short.
        f.close();
        // 3 tells a commit that failed apart from a run that worked.
        return done ? 0 : 3;
    };
    struct Case {
        const char* what;
        // Called in the child, so the switch is never armed in the test's own process.
        std::function<void()> arm;
        bool killed;
        std::string f, target, work_file;  // "-" for a file that is not there
    };
    // A kill at the flush leaves f empty, as "a" is still in the buffer. At the first sync the
    // work file exists but is empty, at the rename it holds all of "c" beside the untouched "old",
    // and at the directory sync "c" is already in T. Close number 1 is the work file's, so number
    // 2 is that of f.
    const Case cases[] = {
        {"not armed", [] {}, false, "ab", "c", "-"},
        {"the first call (the open)", [] { plat::fault::kill_at(1); }, true, "-", "old", "-"},
        {"the third call (the flush)", [] { plat::fault::kill_at(3); }, true, "", "old", "-"},
        {"the first flush", [] { plat::fault::kill_at(Op::flush, 1); }, true, "", "old", "-"},
        {"the first sync", [] { plat::fault::kill_at(Op::sync, 1); }, true, "a", "old", ""},
        {"the rename", [] { plat::fault::kill_at(Op::rename, 1); }, true, "a", "old", "c"},
        {"the directory sync", [] { plat::fault::kill_at(Op::dir_sync, 1); }, true, "a", "c", "-"},
        {"the last close", [] { plat::fault::kill_at(Op::close, 2); }, true, "a", "c", "-"},
        {"a call past the end", [] { plat::fault::kill_at(100); }, false, "ab", "c", "-"},
    };
    // Tells a missing file, "-", from an empty one, "".
    auto bytes = [](const std::string& path) { return exists(path) ? read_file(path) : std::string("-"); };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The case killed at the first open expects no f at all. The work file is not removed
        // here, so order matters: the cases that end before it is opened stand ahead of those that
        // leave one behind, and a later commit renames it away.
        std::remove(dir.file("f").c_str());
        write_file(dir.file("T"), "old");
        testsupport::ChildResult r = testsupport::run_in_child(
            [&] {
                c.arm();
                return work();
            },
            dir.path());
        EXPECT_EQ(r.killed, c.killed);
        EXPECT_EQ(r.status, c.killed ? 137 : 0);
        // 15 is the full count of calls in the work above; a killed child reports none.
        EXPECT_EQ(r.calls, c.killed ? 0u : 15u);
        EXPECT_EQ(bytes(dir.file("f")), c.f);
        EXPECT_EQ(bytes(dir.file("T")), c.target);
        EXPECT_EQ(bytes(dir.file("T.$WK")), c.work_file);
    }
    // The test's own seam is untouched by the child's.
    EXPECT_EQ(plat::fault::total_calls(), 0u);
}

// The child's streams and exit status are those of the operation; the status keeps its low 8 bits,
// as a process's does.
TEST(ChildRunTest, TheChildsStreamsStatusAndInputComeBack) {
    TempDir dir;
    testsupport::ChildResult r = testsupport::run_in_child(
        [] {
            char line[16] = {};
            // Status 1 would show that the input text did not arrive.
            if (std::fgets(line, sizeof line, stdin) == nullptr) return 1;
            std::printf("out:%s", line);
            std::fprintf(stderr, "err");
            // A relative name: finding the file in dir afterwards shows that the child ran with
            // that folder as its current one.
            std::FILE* f = std::fopen("here", "w");
            std::fclose(f);
            // 3328 is 13 times 256, so the low 8 bits of 3335 are 7.
            return 3328 + 7;
        },
        dir.path(), "typed\n");
    EXPECT_FALSE(r.killed);
    EXPECT_EQ(r.status, 7);
    // fgets keeps the newline of the input, which is why the output ends in one though the format
    // has none.
    EXPECT_EQ(r.out, "out:typed\n");
    EXPECT_EQ(r.err, "err");
    EXPECT_TRUE(exists(dir.file("here")));
}

TEST(PlatformFileNamesTest, SameFileComparesDeviceAndInode) {
    TempDir dir;
    write_file(dir.file("a"), "x");
    write_file(dir.file("b"), "x");
    // A hard link is a second name for the same inode; the symbolic link below has an inode of its
    // own, but stat follows it to that of "a".
    ASSERT_EQ(::link(dir.file("a").c_str(), dir.file("hard").c_str()), 0);
    ASSERT_EQ(::symlink(dir.file("a").c_str(), dir.file("soft").c_str()), 0);
    EXPECT_TRUE(plat::same_file(dir.file("a"), dir.file("a")));
    // Another spelling of the same path: the strings differ, the inode does not.
    EXPECT_TRUE(plat::same_file(dir.file("a"), dir.path() + "/./a"));
    EXPECT_TRUE(plat::same_file(dir.file("a"), dir.file("hard")));
    EXPECT_TRUE(plat::same_file(dir.file("soft"), dir.file("a")));
    EXPECT_FALSE(plat::same_file(dir.file("a"), dir.file("b")));  // same bytes, other file
    EXPECT_FALSE(plat::same_file(dir.file("a"), dir.file("missing")));
    // Equal names are not enough: a file that cannot be looked at is the same as none.
    EXPECT_FALSE(plat::same_file(dir.file("missing"), dir.file("missing")));
}

TEST(PlatformConsoleTest, EscapeSequencesMapToScanCodes) {
    // The sequence is passed without its leading escape character, together with its length.
    EXPECT_EQ(plat::map_escape_sequence("OP", 2), 315);
    EXPECT_EQ(plat::map_escape_sequence("[A", 2), 328);
    // 0 is the answer for a sequence that has no mapping.
    EXPECT_EQ(plat::map_escape_sequence("[Z", 2), 0);
}

// The fixed clock stands at known instants; the date and the 24-character text are those of the
// local time zone.
TEST(PlatformClockTest, AFixedClockGivesTheKnownLocalDateAndText) {
    struct Case {
        // A POSIX TZ string, whose sign counts westward: "XYZ-10" is ten hours ahead of UTC.
        const char* zone;
        std::int64_t seconds;
        plat::LocalDate date;
        const char* text;
    };
    // One instant, 1741356309, appears in both zones: 14:05:09 on 7 March in UTC is 00:05:09 on 8
    // March ten hours east, so the date must follow the zone too. Days below 10 are padded with a
    // space, which keeps the text at 24 characters.
    const Case cases[] = {
        {"UTC0", 0, {1970, 1, 1}, "Thu Jan  1 00:00:00 1970"},
        {"UTC0", 1741356309, {2025, 3, 7}, "Fri Mar  7 14:05:09 2025"},
        {"UTC0", 1797898111, {2026, 12, 22}, "Tue Dec 22 00:08:31 2026"},
        {"UTC0", 951825600, {2000, 2, 29}, "Tue Feb 29 12:00:00 2000"},
        // Ten hours east of Greenwich the last second of 1999 is already in 2000.
        {"XYZ-10", 946684799, {2000, 1, 1}, "Sat Jan  1 09:59:59 2000"},
        {"XYZ-10", 1741356309, {2025, 3, 8}, "Sat Mar  8 00:05:09 2025"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        testsupport::FixedClock fixed(c.seconds, c.zone);
        const plat::LocalDate d = plat::local_date();
        EXPECT_EQ(d.year, c.date.year);
        EXPECT_EQ(d.month, c.date.month);
        EXPECT_EQ(d.day, c.date.day);
        EXPECT_EQ(plat::local_datetime_text(), c.text);
    }
    // Unfixed, the clock is the system's again (the date of either reading, should midnight pass).
    testsupport::FixedClock zone(0, "UTC0");
    // Releases the time while the zone object is still in scope.
    plat::unfix_clock();
    const std::time_t before = std::time(nullptr);
    const plat::LocalDate today = plat::local_date();
    const std::time_t after = std::time(nullptr);
    // Compares in UTC through gmtime_r, which suits the "UTC0" zone set above. tm_year counts from
    // 1900 and tm_mon from 0, hence the additions.
    auto same_day = [&](std::time_t t) {
        std::tm tm{};
        gmtime_r(&t, &tm);
        return today.year == tm.tm_year + 1900 && today.month == tm.tm_mon + 1 && today.day == tm.tm_mday;
    };
    // The date was read between the two times, so it must match the day of one of them even if
    // midnight fell in between.
    EXPECT_TRUE(same_day(before) || same_day(after));
}

TEST(PlatformClockTest, DateTimeTextHasTheFixedForm) {
    std::string t = plat::local_datetime_text();
    // An assertion, because the lines below index into the text and need its full length.
    ASSERT_EQ(t.size(), 24u);
    EXPECT_EQ(t[3], ' ');
    // In "Thu Jan  1 00:00:00 1970" index 13 is the colon after the hour, and the year starts at
    // index 20.
    EXPECT_EQ(t[13], ':');
    plat::LocalDate d = plat::local_date();
    EXPECT_EQ(t.substr(20), std::to_string(d.year));
}

}  // namespace
