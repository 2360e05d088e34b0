#include <gtest/gtest.h>

#include <unistd.h>

#include <cstring>
#include <string>

#include "platform/clock.h"
#include "platform/console.h"
#include "platform/fault.h"
#include "platform/file.h"
#include "tests/support/test_support.h"

using testsupport::read_file;
using testsupport::TempDir;
using testsupport::write_file;

namespace {

class PlatformFileTest : public ::testing::Test {
protected:
    void SetUp() override { plat::fault::reset(); }
    void TearDown() override { plat::fault::reset(); }
    TempDir dir;
};

TEST_F(PlatformFileTest, TextReadingTurnsCrLfIntoOneNewlineAndKeepsByteOffsets) {
    write_file(dir.file("t.txt"), "ab\r\ncd\nef\rg\r\n");
    plat::File f = plat::File::open(dir.file("t.txt"), plat::Mode::read);
    ASSERT_TRUE(f);
    char line[16];
    ASSERT_NE(f.text_gets(line, sizeof line), nullptr);
    EXPECT_STREQ(line, "ab\n");
    EXPECT_EQ(f.tell(), 4);
    ASSERT_NE(f.text_gets(line, sizeof line), nullptr);
    EXPECT_STREQ(line, "cd\n");
    EXPECT_EQ(f.tell(), 7);
    // A lone CR is an ordinary character.
    EXPECT_EQ(f.text_getc(), 'e');
    EXPECT_EQ(f.text_getc(), 'f');
    EXPECT_EQ(f.text_getc(), '\r');
    EXPECT_EQ(f.text_getc(), 'g');
    EXPECT_EQ(f.text_getc(), '\n');
    EXPECT_EQ(f.tell(), 13);
    EXPECT_EQ(f.text_getc(), EOF);
    EXPECT_EQ(f.text_gets(line, sizeof line), nullptr);
}

TEST_F(PlatformFileTest, TextGetsStopsAtTheBufferSizeAndCountsCrLfAsOneCharacter) {
    write_file(dir.file("t.txt"), "abcd\r\nx");
    plat::File f = plat::File::open(dir.file("t.txt"), plat::Mode::read);
    char line[8];
    ASSERT_NE(f.text_gets(line, 4), nullptr);
    EXPECT_STREQ(line, "abc");
    ASSERT_NE(f.text_gets(line, 3), nullptr);
    EXPECT_STREQ(line, "d\n");
    ASSERT_NE(f.text_gets(line, sizeof line), nullptr);
    EXPECT_STREQ(line, "x");
}

// Lines of every length, CR LF pairs and lone CRs across the stream's buffer boundaries, zero bytes:
// each text_gets gives the characters and leaves the offset that reading byte by byte would.
TEST_F(PlatformFileTest, TextGetsMatchesByteByByteReadingAcrossBufferBoundaries) {
    std::string bytes;
    unsigned seed = 12345;
    auto next = [&seed] { return seed = seed * 1103515245u + 12345u, (seed >> 16) & 0x7FFF; };
    const char alphabet[] = {'a', 'b', '\r', '\n', '\0', 'z'};
    while (bytes.size() < 40000) bytes += alphabet[next() % 7 == 6 ? 2 : next() % 6];
    write_file(dir.file("r.txt"), bytes);
    plat::File f = plat::File::open(dir.file("r.txt"), plat::Mode::read);
    ASSERT_TRUE(f);
    std::size_t pos = 0;
    for (int call = 0; pos < bytes.size(); ++call) {
        int size = 1 + static_cast<int>(next() % 60);
        std::string expected(64, '#');
        int n = 0;
        std::size_t at = pos;
        while (n < size - 1 && at < bytes.size()) {
            char c = bytes[at++];
            if (c == '\r' && at < bytes.size() && bytes[at] == '\n') c = bytes[at++];
            expected[static_cast<std::size_t>(n++)] = c;
            if (c == '\n') break;
        }
        std::string got(64, '#');
        char* result = f.text_gets(got.data(), size);
        if (n == 0) {
            EXPECT_EQ(result, nullptr) << "call " << call;
        } else {
            expected[static_cast<std::size_t>(n)] = '\0';
            ASSERT_EQ(result, got.data()) << "call " << call;
        }
        ASSERT_EQ(got, expected) << "call " << call << " at " << pos;
        pos = at;
        ASSERT_EQ(f.tell(), static_cast<long>(pos)) << "call " << call;
        if (size == 1) {
            // A byte read alone in between, and one pushed back, keep the two views in step.
            int c = f.getc();
            ASSERT_EQ(c, static_cast<unsigned char>(bytes[pos]));
            ASSERT_TRUE(f.ungetc(c));
        }
    }
    EXPECT_EQ(f.text_gets(std::string(8, ' ').data(), 8), nullptr);
}

TEST_F(PlatformFileTest, TruncateCutsAndReplaceRenamesOverTheTarget) {
    plat::File f = plat::File::open(dir.file("new"), plat::Mode::create);
    ASSERT_TRUE(f.write("hello world"));
    ASSERT_TRUE(f.truncate(5));
    EXPECT_EQ(f.size(), 5);
    write_file(dir.file("old"), "old bytes");
    ASSERT_TRUE(plat::replace_file(f, dir.file("new"), dir.file("old")));
    EXPECT_FALSE(f.is_open());
    EXPECT_EQ(read_file(dir.file("old")), "hello");
    EXPECT_FALSE(plat::file_exists(dir.file("new")));
}

TEST_F(PlatformFileTest, PositionedTransfersLeaveThePositionAndCountAsReadsAndWrites) {
    write_file(dir.file("p"), "0123456789");
    plat::File f = plat::File::open(dir.file("p"), plat::Mode::update);
    ASSERT_TRUE(f);
    std::setvbuf(f.stream(), nullptr, _IONBF, 0);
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

TEST_F(PlatformFileTest, ArmedFaultFailsExactlyTheChosenCall) {
    plat::File f = plat::File::open(dir.file("f"), plat::Mode::create);
    plat::fault::reset();
    plat::fault::fail_at(plat::Op::write, 2);
    EXPECT_TRUE(f.write("a"));
    EXPECT_FALSE(f.write("b"));
    EXPECT_TRUE(f.write("c"));
    EXPECT_EQ(plat::fault::calls(plat::Op::write), 3u);
    // The failed write leaves the file in error: its close reports the failure.
    EXPECT_FALSE(f.close());
    EXPECT_EQ(read_file(dir.file("f")), "ac");
}

TEST_F(PlatformFileTest, FaultsReachEveryKindOfOperation) {
    write_file(dir.file("a"), "x");
    struct Case {
        plat::Op op;
        bool (*action)(const TempDir&);
    };
    const Case cases[] = {
        {plat::Op::open, [](const TempDir& d) { return plat::File::open(d.file("a"), plat::Mode::read).is_open(); }},
        {plat::Op::seek, [](const TempDir& d) { return plat::File::open(d.file("a"), plat::Mode::read).seek(0); }},
        {plat::Op::sync, [](const TempDir& d) { return plat::File::open(d.file("a"), plat::Mode::update).sync(); }},
        {plat::Op::truncate,
         [](const TempDir& d) { return plat::File::open(d.file("a"), plat::Mode::update).truncate(0); }},
        {plat::Op::close, [](const TempDir& d) { return plat::File::open(d.file("a"), plat::Mode::read).close(); }},
        {plat::Op::rename, [](const TempDir& d) { return plat::rename_file(d.file("a"), d.file("a")); }},
    };
    for (const Case& c : cases) {
        plat::fault::reset();
        plat::fault::fail_at(c.op, 1);
        EXPECT_FALSE(c.action(dir)) << static_cast<int>(c.op);
        plat::fault::reset();
        EXPECT_TRUE(c.action(dir)) << static_cast<int>(c.op);
    }
    plat::fault::fail_at(plat::Op::remove, 1);
    EXPECT_FALSE(plat::remove_file(dir.file("a")));
    EXPECT_TRUE(plat::file_exists(dir.file("a")));
}

TEST(PlatformFileNamesTest, SameFileComparesDeviceAndInode) {
    TempDir dir;
    write_file(dir.file("a"), "x");
    write_file(dir.file("b"), "x");
    ASSERT_EQ(::link(dir.file("a").c_str(), dir.file("hard").c_str()), 0);
    ASSERT_EQ(::symlink(dir.file("a").c_str(), dir.file("soft").c_str()), 0);
    EXPECT_TRUE(plat::same_file(dir.file("a"), dir.file("a")));
    EXPECT_TRUE(plat::same_file(dir.file("a"), dir.path() + "/./a"));
    EXPECT_TRUE(plat::same_file(dir.file("a"), dir.file("hard")));
    EXPECT_TRUE(plat::same_file(dir.file("soft"), dir.file("a")));
    EXPECT_FALSE(plat::same_file(dir.file("a"), dir.file("b")));  // same bytes, other file
    EXPECT_FALSE(plat::same_file(dir.file("a"), dir.file("missing")));
    EXPECT_FALSE(plat::same_file(dir.file("missing"), dir.file("missing")));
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
