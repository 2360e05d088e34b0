#include "platform/record_file.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/fault.h"
#include "tests/support/test_support.h"

using testsupport::read_file;
using testsupport::TempDir;
using testsupport::write_file;

namespace {

class RecordFileTest : public ::testing::Test {
protected:
    void SetUp() override { plat::fault::reset(); }
    void TearDown() override { plat::fault::reset(); }
    std::string read_at(plat::RecordFile& f, long at, std::size_t n) {
        std::string out(n, '\0');
        EXPECT_TRUE(f.seek(at));
        out.resize(f.read(out.data(), n));
        return out;
    }
    TempDir dir;
};

// Writes that continue or overlap the held ones wait in the buffer; reads see them, and every
// operation is one call of the seam whether or not it reached the system.
TEST_F(RecordFileTest, HeldWritesJoinAndReadsSeeThem) {
    write_file(dir.file("r"), "0123456789");
    plat::RecordFile f = plat::RecordFile::open(dir.file("r"), plat::Mode::update);
    ASSERT_TRUE(f);
    EXPECT_EQ(read_at(f, 2, 3), "234");  // read ahead from here
    ASSERT_TRUE(f.seek(10));
    ASSERT_TRUE(f.write("ab\x1A", 3));  // an appended record and its end mark
    ASSERT_TRUE(f.seek(12));
    ASSERT_TRUE(f.write("cd\x1A", 3));  // the next one over the mark
    EXPECT_EQ(read_file(dir.file("r")), "0123456789");
    EXPECT_EQ(read_at(f, 8, 10), "89abcd\x1A");
    ASSERT_TRUE(f.seek(3));
    ASSERT_TRUE(f.write("X", 1));  // over bytes read ahead
    EXPECT_EQ(read_at(f, 0, 6), "012X45");
    ASSERT_TRUE(f.seek(20));
    ASSERT_TRUE(f.write("z", 1));  // past the end: the gap reads as zeros
    EXPECT_EQ(f.size(), 21);
    EXPECT_EQ(plat::fault::calls(plat::Op::write), 4u);
    EXPECT_EQ(plat::fault::calls(plat::Op::read), 3u);
    EXPECT_TRUE(f.close());
    EXPECT_EQ(read_file(dir.file("r")), std::string("012X456789abcd\x1A\0\0\0\0\0z", 21));
}

// A write, flush or close that fails loses the writes still held; those handed on before stay.
TEST_F(RecordFileTest, AFailedCallLosesTheHeldWrites) {
    struct Case {
        plat::Op op;
        unsigned at;
    } cases[] = {{plat::Op::write, 3}, {plat::Op::flush, 1}, {plat::Op::close, 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(plat::op_name(c.op));
        plat::fault::reset();
        plat::RecordFile f = plat::RecordFile::open(dir.file("f"), plat::Mode::create);
        ASSERT_TRUE(f.write("old", 3));
        ASSERT_TRUE(f.seek(100));
        ASSERT_TRUE(f.write("new", 3));  // not joining: "old" goes to the system
        plat::fault::fail_at(c.op, c.at);
        if (c.op == plat::Op::write) {
            EXPECT_FALSE(f.write("er", 2));
        }
        EXPECT_FALSE(f.close());
        EXPECT_EQ(read_file(dir.file("f")), "old");
    }
}

}  // namespace
