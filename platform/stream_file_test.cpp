#include "platform/stream_file.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/fault.h"
#include "tests/support/test_support.h"

using testsupport::read_file;
using testsupport::TempDir;
using testsupport::write_file;

namespace {

class StreamFileTest : public ::testing::Test {
protected:
    void SetUp() override { plat::fault::reset(); }
    void TearDown() override { plat::fault::reset(); }
    TempDir dir;
};

TEST_F(StreamFileTest, TextReadingTurnsCrLfIntoOneNewlineAndKeepsByteOffsets) {
    write_file(dir.file("t.txt"), "ab\r\ncd\nef\rg\r\n");
    plat::StreamFile f = plat::StreamFile::open(dir.file("t.txt"), plat::Mode::read);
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

TEST_F(StreamFileTest, TextGetsStopsAtTheBufferSizeAndCountsCrLfAsOneCharacter) {
    write_file(dir.file("t.txt"), "abcd\r\nx");
    plat::StreamFile f = plat::StreamFile::open(dir.file("t.txt"), plat::Mode::read);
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
TEST_F(StreamFileTest, TextGetsMatchesByteByByteReadingAcrossBufferBoundaries) {
    std::string bytes;
    unsigned seed = 12345;
    auto next = [&seed] { return seed = seed * 1103515245u + 12345u, (seed >> 16) & 0x7FFF; };
    const char alphabet[] = {'a', 'b', '\r', '\n', '\0', 'z'};
    while (bytes.size() < 40000) bytes += alphabet[next() % 7 == 6 ? 2 : next() % 6];
    write_file(dir.file("r.txt"), bytes);
    plat::StreamFile f = plat::StreamFile::open(dir.file("r.txt"), plat::Mode::read);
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

TEST_F(StreamFileTest, ArmedFaultFailsExactlyTheChosenCall) {
    plat::StreamFile f = plat::StreamFile::open(dir.file("f"), plat::Mode::create);
    plat::fault::reset();
    plat::fault::fail_at(plat::Op::write, 2);
    EXPECT_TRUE(f.write("a"));
    EXPECT_FALSE(f.write("b"));
    EXPECT_TRUE(f.write("c"));
    EXPECT_EQ(plat::fault::calls(plat::Op::write), 3u);
    // The failed write leaves the file in error: its close reports the failure. What was still
    // buffered ("a") was lost with it; the later write keeps its place.
    EXPECT_FALSE(f.close());
    EXPECT_EQ(read_file(dir.file("f")), std::string("\0c", 2));
}

// One stream open for reading and writing: what was written is read back wherever the reads start,
// before or after a flush, and writes over bytes read ahead replace them.
TEST_F(StreamFileTest, ReadsSeeTheWritesBeforeThem) {
    plat::StreamFile f = plat::StreamFile::open(dir.file("rw"), plat::Mode::create);
    ASSERT_TRUE(f);
    const std::string big(100000, 'b');  // more than the stream's buffer holds
    ASSERT_TRUE(f.write("head "));
    ASSERT_TRUE(f.printf("%s|%d", std::string(600, 'p').c_str(), 42));  // longer than a short text
    ASSERT_TRUE(f.write(big));
    EXPECT_EQ(f.tell(), 5 + 603 + 100000);
    EXPECT_EQ(f.size(), 5 + 603 + 100000);
    ASSERT_TRUE(f.seek(0));
    char head[6] = {};
    ASSERT_EQ(f.read(head, 5), 5u);
    EXPECT_STREQ(head, "head ");
    ASSERT_TRUE(f.write("P"));  // over the first 'p', read ahead a moment ago
    EXPECT_EQ(f.getc(), 'p');
    ASSERT_TRUE(f.seek(-1, plat::Whence::end));
    EXPECT_EQ(f.getc(), 'b');
    EXPECT_EQ(f.getc(), EOF);
    EXPECT_TRUE(f.eof());
    EXPECT_FALSE(f.error());
    ASSERT_TRUE(f.close());
    const std::string bytes = read_file(dir.file("rw"));
    EXPECT_EQ(bytes, "head P" + std::string(599, 'p') + "|42" + big);
}

TEST_F(StreamFileTest, LargeReadsAndShortReadsAtTheEnd) {
    std::string bytes;
    for (int i = 0; i < 90000; ++i) bytes += static_cast<char>('a' + i % 26);
    write_file(dir.file("r"), bytes);
    plat::StreamFile f = plat::StreamFile::open(dir.file("r"), plat::Mode::read);
    std::string got(100000, '#');
    ASSERT_EQ(f.read(got.data(), 3), 3u);  // from the buffer, then straight into the caller's
    ASSERT_EQ(f.read(got.data() + 3, 70000), 70000u);
    EXPECT_FALSE(f.eof());
    ASSERT_EQ(f.read(got.data() + 70003, 30000), 90000u - 70003u);
    EXPECT_TRUE(f.eof());
    got.resize(90000);
    EXPECT_EQ(got, bytes);
    EXPECT_FALSE(f.write("x"));  // opened for reading only
    EXPECT_TRUE(f.error());
}

TEST_F(StreamFileTest, AppendingWritesAtTheEndOnly) {
    write_file(dir.file("log"), "old\n");
    plat::StreamFile f = plat::StreamFile::open(dir.file("log"), plat::Mode::append);
    ASSERT_TRUE(f.printf("%s %d\n", "line", 1));
    EXPECT_EQ(f.size(), 11);
    EXPECT_FALSE(f.seek(0));
    char c;
    EXPECT_EQ(f.read(&c, 1), 0u);
    EXPECT_FALSE(f.close());  // the refused calls are failures
    EXPECT_EQ(read_file(dir.file("log")), "old\nline 1\n");
    f = plat::StreamFile::open(dir.file("log"), plat::Mode::append);
    ASSERT_TRUE(f.write("more\n"));
    ASSERT_TRUE(f.close());
    EXPECT_EQ(read_file(dir.file("log")), "old\nline 1\nmore\n");
}

TEST_F(StreamFileTest, TruncateCutsTheFileAndItsReadAhead) {
    write_file(dir.file("t"), "0123456789");
    plat::StreamFile f = plat::StreamFile::open(dir.file("t"), plat::Mode::update);
    EXPECT_EQ(f.getc(), '0');
    ASSERT_TRUE(f.truncate(4));
    ASSERT_TRUE(f.seek(2));
    char buf[8] = {};
    EXPECT_EQ(f.read(buf, sizeof buf), 2u);
    EXPECT_STREQ(buf, "23");
    ASSERT_TRUE(f.close());
    EXPECT_EQ(read_file(dir.file("t")), "0123");
}

}  // namespace
