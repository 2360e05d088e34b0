// SDF lines: splitting, reading into records, writing, and the round trip; the progress counter.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "tests/support/test_support.h"
#include "tools/adsc2/sdf.h"
#include "tools/adsc2/settle.h"

using testsupport::read_file;
using testsupport::TempDir;
using testsupport::write_file;

namespace {

// The 13 columns of a record as text, trailing spaces kept.
std::string column(const DescriptorRecord& r, std::size_t i) {
    // A column has no zero byte behind it, so its length comes from the field table.
    return std::string(reinterpret_cast<const char*>(r.data() + descriptor_column(i)), DESCRIPTOR_FIELDS[i].width);
}

// The text must not be longer than width: the subtraction is unsigned and would wrap to a huge
// count.
std::string padded(const std::string& s, std::size_t width) { return s + std::string(width - s.size(), ' '); }

// Each test feeds text through a real file in its own directory, then checks the three vectors
// that read_all refills on every call.
class SdfTest : public ::testing::Test {
protected:
    // Reads every record of `text`; results in `statuses`, records in `records`.
    void read_all(const std::string& text) {
        write_file(path, text);
        plat::StreamFile file = plat::StreamFile::open(path, plat::Mode::read);
        ASSERT_TRUE(file);
        SdfInput in{file};
        statuses.clear();
        records.clear();
        keys.clear();
        // Reading stops at the first status other than SDF_OK, which is kept too: statuses ends up
        // one longer than records and keys. The bound of 100 ends the loop even if the reader
        // never reports an end.
        for (int i = 0; i < 100; ++i) {
            Plc2Address key;
            DescriptorRecord record;
            int s = sdf_read_record(in, key, record);
            statuses.push_back(s);
            if (s != SDF_OK) break;
            records.push_back(record);
            keys.push_back(key);
        }
    }
    TempDir dir;
    std::string path = dir.file("T.PRN");
    std::vector<int> statuses;
    std::vector<DescriptorRecord> records;
    std::vector<Plc2Address> keys;
};

// The address is deliberately not canonical, and the line end is left for each test to add.
const std::string kLine = "\"10/7\",\"PUMP 1\",\"P1\",\"P2\",\"P3\",\"P4\",\"P5\",\"Y\",\"DRW-1\",\"XIC\",\"\",\"\",\"\"";

TEST(SdfSplit, QuotedUnquotedAndInnerQuotes) {
    struct Case {
        std::string line;
        int count;
        int result;
        std::vector<std::string> values;
    };
    // In the second case the quote after x is followed by y and stays in the value, while the one
    // after y is followed by a comma and closes it. The last case stops at two values: b is still
    // cut at its comma, and the rest is ignored.
    const Case cases[] = {
        {"\"a\",b,\"c\"", 3, 0, {"a", "b", "c"}},
        {"\"x\"y\",z", 2, 0, {"x\"y", "z"}},
        {"a,", 2, 0, {"a", ""}},
        {"\"open,b", 2, 1, {"open,b"}},  // the quote closes nowhere: the value runs to the end
        {"a,b", 3, 1, {"a", "b"}},
        {" a b ,\"q\"", 2, 0, {" a b ", "q"}},
        {"a,b,c,d", 2, 0, {"a", "b"}},
    };
    for (const Case& c : cases) {
        // The splitter writes zero bytes into its input, so each case gets a writable copy with
        // its own terminator.
        std::vector<char> line(c.line.begin(), c.line.end());
        line.push_back('\0');
        char* starts[16] = {};
        EXPECT_EQ(sdf_split_fields(line.data(), c.count, starts), c.result) << c.line;
        for (std::size_t i = 0; i < c.values.size(); ++i) EXPECT_STREQ(starts[i], c.values[i].c_str()) << c.line;
    }
}

TEST(SdfTrim, BothEnds) {
    char text[] = "  a b  ";
    trim_blanks(text);
    EXPECT_STREQ(text, "a b");
    // With nothing but spaces the start runs up to the terminator and the remaining length is
    // zero.
    char blank[] = "   ";
    trim_blanks(blank);
    EXPECT_STREQ(blank, "");
}

TEST_F(SdfTest, ALineBecomesARecord) {
    read_all(kLine + "\r\n");
    ASSERT_EQ(statuses, (std::vector<int>{SDF_OK, SDF_END}));
    const DescriptorRecord& r = records[0];
    EXPECT_EQ(column(r, 0), padded("010/07", 15));
    EXPECT_EQ(column(r, 1), padded("PUMP 1", 13));
    EXPECT_EQ(column(r, 6), padded("P5", 13));
    EXPECT_EQ(column(r, 7), "Y");
    EXPECT_EQ(column(r, 8), padded("DRW-1", 11));
    EXPECT_EQ(column(r, 9), "XIC");
    // The memo columns hold zero bytes, unlike the character columns, which are filled with
    // spaces.
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(r.data() + kColMemos), kColMemosWidth), std::string(30, '\0'));
    EXPECT_EQ(keys[0].kind, ADDR_BIT);
    // Address words are octal: 010 is 8.
    EXPECT_EQ(keys[0].word, 8);
    EXPECT_EQ(keys[0].bit, 7);
}

TEST_F(SdfTest, FieldsAreCutAndAddressesCanonical) {
    // The address is trimmed before it is parsed. The 16 letters of the second field are cut to
    // its 13 columns, and the empty eighth field leaves the space the record was filled with.
    read_all("\"  t30 \",\"ABCDEFGHIJKLMNOP\",\"\",\"\",\"\",\"\",\"\",\"\",\"TOOLONGDRAWREF\",\"ABCD\",\"\",\"\",\"\"\n"
             "a,  two,c,d,e,f,g,N,h,i,j,k,l\n");
    ASSERT_EQ(statuses, (std::vector<int>{SDF_OK, SDF_BAD_ADDRESS}));
    EXPECT_EQ(column(records[0], 0), padded("T030", 15));
    EXPECT_EQ(column(records[0], 1), "ABCDEFGHIJKLM");
    EXPECT_EQ(column(records[0], 7), " ");
    EXPECT_EQ(column(records[0], 8), "TOOLONGDRAW");
    EXPECT_EQ(column(records[0], 9), "ABC");
    // Only the address is trimmed, so the leading spaces of the second field survive.
    read_all("5,  two,c,d,e,f,g,N,h,i,j,k,l\n");
    ASSERT_EQ(statuses, (std::vector<int>{SDF_OK, SDF_END}));
    EXPECT_EQ(column(records[0], 0), padded("005", 15));
    EXPECT_EQ(column(records[0], 1), padded("  two", 13));
}

TEST_F(SdfTest, FieldCounts) {
    read_all("1,2,3,4,5,6,7,8,9,10,11,12\n");
    EXPECT_EQ(statuses, (std::vector<int>{SDF_FEW_FIELDS}));
    read_all("1,2,3,4,5,6,7,8,9,10,11,12,13,14\n");
    EXPECT_EQ(statuses, (std::vector<int>{SDF_OK, SDF_END}));
    // An empty line counts as one empty field; it is neither skipped nor taken as the end of
    // input.
    read_all("\n");
    EXPECT_EQ(statuses, (std::vector<int>{SDF_FEW_FIELDS}));
}

TEST_F(SdfTest, LineEndsAndTheEndOfInput) {
    // LF, CR LF and a last line without a line end are all read.
    read_all("1,,,,,,,,,,,,\r\n2,,,,,,,,,,,,\n3,,,,,,,,,,,,");
    EXPECT_EQ(statuses, (std::vector<int>{SDF_OK, SDF_OK, SDF_OK, SDF_END}));
    // A 0x1A byte ends the input, also inside a line.
    read_all("1,,,,,,,,,,,,\n\x1A" "2,,,,,,,,,,,,\n");
    EXPECT_EQ(statuses, (std::vector<int>{SDF_OK, SDF_END}));
    // Text before the mark still makes a record; the reader remembers the mark, and the next call
    // ends without reading the file.
    read_all("1,,,,,,,,,,,,\x1A\n2,,,,,,,,,,,,\n");
    EXPECT_EQ(statuses, (std::vector<int>{SDF_OK, SDF_END}));
    read_all("");
    EXPECT_EQ(statuses, (std::vector<int>{SDF_END}));
}

// The reader asks for at most 297 characters. A line of 296 leaves the last place to the line end,
// or zero at the end of the file; a line of 297 fills it with text and is too long.
TEST_F(SdfTest, LinesOfAtMost296Characters) {
    std::string fields = "1,,,,,,,,,,,,";
    std::string at_limit = fields + std::string(296 - fields.size(), 'x');
    for (const char* end : {"\n", "\r\n", ""}) {
        read_all(at_limit + end);
        EXPECT_EQ(statuses, (std::vector<int>{SDF_OK, SDF_END})) << "296 + [" << end << "]";
        read_all(at_limit + "x" + end + fields + "\n");
        EXPECT_EQ(statuses, (std::vector<int>{SDF_TOO_LONG})) << "297 + [" << end << "]";
    }
    // A zero byte ends a line's text, not its length: the rest of a long line is no record of its own.
    std::string zero_inside = fields + std::string(1, '\0') + std::string(296 - fields.size(), 'x');
    // The line is 13 + 1 + 283 = 297 characters, though its text as a C string is only 13.
    read_all(zero_inside + "\n" + fields + "\n");
    EXPECT_EQ(statuses, (std::vector<int>{SDF_TOO_LONG}));
    read_all(at_limit + "\r");  // a lone CR is no line end: 297 characters
    EXPECT_EQ(statuses, (std::vector<int>{SDF_TOO_LONG}));
    // The mark is searched for past the zero byte, so it still ends the input and the second line
    // is never read.
    read_all(fields + std::string(1, '\0') + "\x1A\n" + fields + "\n");
    EXPECT_EQ(statuses, (std::vector<int>{SDF_OK, SDF_END}));
}

// The input mixes short addresses, leading spaces and an inner quote. The first pass makes the
// addresses canonical, so it is the records that must match after the second pass, not the input
// text.
TEST_F(SdfTest, WrittenLinesReadBackTheSame) {
    read_all(kLine + "\n" + "\"#30/12\",\"  lead\",\"\",\"a\\\"b\",\"\",\"\",\"\",\"\",\"\",\"\",\"\",\"\",\"\"\n" +
             "L7,,,,,,,,,,,,\n");
    ASSERT_EQ(records.size(), 3u);
    {
        plat::StreamFile out = plat::StreamFile::open(dir.file("OUT.PRN"), plat::Mode::create);
        for (const DescriptorRecord& r : records) ASSERT_TRUE(sdf_write_record(out, r));
        ASSERT_TRUE(out.close());
    }
    std::string written = read_file(dir.file("OUT.PRN"));
    EXPECT_EQ(written,
              "\"010/07\",\"PUMP 1\",\"P1\",\"P2\",\"P3\",\"P4\",\"P5\",\"Y\",\"DRW-1\",\"XIC\",\"\",\"\",\"\"\r\n"
              "\"#030/12\",\"  lead\",\"\",\"a\\\"b\",\"\",\"\",\"\",\"\",\"\",\"\",\"\",\"\",\"\"\r\n"
              "\"L07\",\"\",\"\",\"\",\"\",\"\",\"\",\"\",\"\",\"\",\"\",\"\",\"\"\r\n");
    // Copies are needed because the next read_all clears both vectors.
    std::vector<DescriptorRecord> first = records;
    std::vector<Plc2Address> first_keys = keys;
    read_all(written);
    ASSERT_EQ(records.size(), 3u);
    for (std::size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(records[i], first[i]) << i;
        // Matching keys are expected to give 1 here, not 0.
        EXPECT_EQ(compare_plc2_address(keys[i], first_keys[i], 1), 1) << i;
    }
}

TEST_F(SdfTest, ColumnsEndAtAZeroByte) {
    DescriptorRecord r;
    r.fill(' ');
    std::memcpy(r.data(), "010", 3);
    // All five bytes are copied, so CD really stands behind the zero byte and must be missing from
    // the written line.
    std::memcpy(r.data() + kColTagname, "AB\0CD", 5);
    plat::StreamFile out = plat::StreamFile::open(dir.file("OUT.PRN"), plat::Mode::create);
    ASSERT_TRUE(sdf_write_record(out, r));
    ASSERT_TRUE(out.close());
    EXPECT_EQ(read_file(dir.file("OUT.PRN")),
              "\"010\",\"AB\",\"\",\"\",\"\",\"\",\"\",\"\",\"\",\"\",\"\",\"\",\"\"\r\n");
}

}  // namespace

namespace {

TEST(ProgressCounter, PrintsAsFiveColumnsBehindACarriageReturn) {
    // Five columns are a minimum: 7 is padded with four spaces, while 150000 takes six columns and
    // is not cut.
    for (unsigned long n : {0ul, 7ul, 12345ul, 99999ul, 150000ul, 4294967295ul}) {
        std::FILE* f = std::tmpfile();
        ASSERT_NE(f, nullptr);
        print_counter(f, n);
        // A stream open for both directions must be repositioned between writing and reading.
        std::rewind(f);
        char got[64] = {};
        std::size_t len = std::fread(got, 1, sizeof got - 1, f);
        std::fclose(f);
        char expected[64];
        std::snprintf(expected, sizeof expected, "\r%5lu", n);
        EXPECT_EQ(std::string(got, len), expected) << n;
    }
}

}  // namespace
