#include "platform/paged_file.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/fault.h"
#include "tests/support/test_support.h"

using testsupport::read_file;
using testsupport::TempDir;
using testsupport::write_file;

namespace {

class PagedFileTest : public ::testing::Test {
protected:
    void SetUp() override { plat::fault::reset(); }
    void TearDown() override { plat::fault::reset(); }
    TempDir dir;
};

TEST_F(PagedFileTest, PositionedTransfersLeaveThePositionAndCountAsReadsAndWrites) {
    write_file(dir.file("p"), "0123456789");
    plat::PagedFile f = plat::PagedFile::open(dir.file("p"), plat::Mode::update);
    ASSERT_TRUE(f);
    ASSERT_TRUE(f.write_at(12, "AB", 2));  // past the end: the gap reads as zeros
    char buf[8] = {};
    EXPECT_EQ(f.read_at(8, buf, 6), 6u);
    EXPECT_EQ(std::string(buf, 6), std::string("89\0\0AB", 6));
    EXPECT_EQ(f.read_at(13, buf, 4), 1u);  // short at the end
    EXPECT_EQ(f.tell(), 0);
    plat::fault::fail_at(plat::Op::read, plat::fault::calls(plat::Op::read) + 1);
    EXPECT_EQ(f.read_at(0, buf, 2), 0u);
    plat::fault::fail_at(plat::Op::write, plat::fault::calls(plat::Op::write) + 1);
    EXPECT_FALSE(f.write_at(0, "x", 1));
    EXPECT_EQ(plat::fault::calls(plat::Op::seek), 1u);  // only the tell above
    EXPECT_FALSE(f.close());  // the failures are remembered
    EXPECT_EQ(read_file(dir.file("p")), std::string("0123456789\0\0AB", 14));
}

// The kept position: transfers at it move it on, seeks count from the start, the position or the end,
// and every write reaches the file at once (nothing waits for a flush).
TEST_F(PagedFileTest, TransfersAtTheKeptPositionGoStraightToTheFile) {
    plat::PagedFile f = plat::PagedFile::open(dir.file("k"), plat::Mode::create);
    ASSERT_TRUE(f.write("abcdef", 6));
    EXPECT_EQ(read_file(dir.file("k")), "abcdef");
    EXPECT_EQ(f.tell(), 6);
    ASSERT_TRUE(f.seek(-4, plat::Whence::end));
    ASSERT_TRUE(f.write("XY", 2));
    ASSERT_TRUE(f.seek(-3, plat::Whence::cur));
    char buf[8] = {};
    EXPECT_EQ(f.read(buf, sizeof buf), 5u);
    EXPECT_EQ(std::string(buf, 5), "bXYef");
    EXPECT_EQ(f.tell(), 6);
    EXPECT_FALSE(f.seek(-7, plat::Whence::cur));  // before the start
    EXPECT_EQ(f.size(), 6);
    EXPECT_TRUE(f.truncate(3));
    EXPECT_EQ(f.size(), 3);
    EXPECT_FALSE(f.close());  // the refused seek counts as a failure
    EXPECT_EQ(read_file(dir.file("k")), "abX");
    EXPECT_FALSE(plat::PagedFile::open(dir.file("k"), plat::Mode::append).is_open());
    EXPECT_FALSE(plat::PagedFile::open(dir.file("none"), plat::Mode::read).is_open());
}

}  // namespace
