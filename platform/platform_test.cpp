#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "platform/clock.h"
#include "platform/console.h"
#include "platform/fault.h"
#include "platform/file_system.h"
#include "platform/paged_file.h"
#include "platform/stream_file.h"
#include "platform/work_file.h"
#include "tests/support/test_support.h"

using testsupport::exists;
using testsupport::read_file;
using testsupport::TempDir;
using testsupport::write_file;

namespace {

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
        std::function<bool(const TempDir&)> action;
    };
    auto commit = [](const TempDir& d) {
        plat::WorkFile w(d.file("a.$WK"), d.file("a"));
        return w.create() && w.stream().write("new") && w.commit() == plat::Commit::done;
    };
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
             char c;
             return PagedFile::open(d.file("a"), Mode::read).read_at(1, &c, 1) == 1;
         }},
        {Op::write, "stream printf", [](const TempDir& d) { return StreamFile::open(d.file("a"), Mode::update).printf("%d", 1); }},
        {Op::write, "paged write", [](const TempDir& d) { return PagedFile::open(d.file("a"), Mode::update).write("z", 1); }},
        {Op::seek, "stream seek", [](const TempDir& d) { return StreamFile::open(d.file("a"), Mode::read).seek(1); }},
        {Op::seek, "paged size", [](const TempDir& d) { return PagedFile::open(d.file("a"), Mode::read).size() == 2; }},
        {Op::flush, "stream flush",
         [](const TempDir& d) {
             StreamFile f = StreamFile::open(d.file("a"), Mode::update);
             return f.write("z") && f.flush() && read_file(d.file("a")) == "zy";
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
        plat::fault::fail_at(c.op, 1);
        EXPECT_FALSE(c.action(dir));
        EXPECT_GE(plat::fault::calls(c.op), 1u);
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
    errno = 0;
    EXPECT_FALSE(plat::remove_file(dir.file("a")));
    EXPECT_EQ(errno, EIO);
    EXPECT_EQ(read_file(dir.file("a")), "xy");
    EXPECT_EQ(plat::fault::calls(plat::Op::remove), 1u);
}

TEST(PlatformConsoleTest, EscapeSequencesMapToScanCodes) {
    EXPECT_EQ(plat::map_escape_sequence("OP", 2), 315);
    EXPECT_EQ(plat::map_escape_sequence("[A", 2), 328);
    EXPECT_EQ(plat::map_escape_sequence("[Z", 2), 0);
}

TEST(PlatformClockTest, DateTimeTextHasTheFixedForm) {
    std::string t = plat::local_datetime_text();
    ASSERT_EQ(t.size(), 24u);
    EXPECT_EQ(t[3], ' ');
    EXPECT_EQ(t[13], ':');
    plat::LocalDate d = plat::local_date();
    EXPECT_EQ(t.substr(20), std::to_string(d.year));
}

}  // namespace
