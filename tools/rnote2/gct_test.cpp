/*
 * Checks GCT text in both directions: files written to a temporary directory are read back as
 * lines and records, header lines are cut into fields and turned into keys, and records are
 * written out and compared as whole files. The helpers collect everything a reader returns, or
 * what a call prints, so that a test can compare complete results. Message texts are compared
 * exactly, down to their line feeds and the caret's indent. Each test that needs files makes its
 * own directory, so the tests share no files.
 */
#include "tools/rnote2/gct.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <string>

#include "common/coding.h"
#include "plc2/address.h"
#include "tests/support/test_support.h"

using testsupport::TempDir;

namespace {

// All lines gct_read_line gives for `text`.
std::vector<std::string> lines_of(const TempDir& dir, const std::string& text) {
    testsupport::write_file(dir.file("L.GCT"), text);
    plat::StreamFile f = plat::StreamFile::open(dir.file("L.GCT"), plat::Mode::read);
    std::vector<std::string> out;
    char buffer[GCT_LINE_SIZE];
    while (gct_read_line(buffer, GCT_LINE_SIZE, f) != nullptr) out.emplace_back(buffer);
    return out;
}

// A copy of what one gct_read_record call gave. It is needed because the next call clears and
// refills the same record. The body includes the two bytes of the line count.
struct Read {
    int status;
    bool end;
    std::string header;
    std::string body;
    bool truncated;
};

// Reads until the first failure or the **END** line, so the last element holds the outcome and the
// **END** line has an element of its own. The limit of 10 stops a reader that makes no progress
// from looping forever.
std::vector<Read> records_of(const TempDir& dir, const std::string& text) {
    testsupport::write_file(dir.file("R.GCT"), text);
    plat::StreamFile f = plat::StreamFile::open(dir.file("R.GCT"), plat::Mode::read);
    RungComment record;
    // gct_read_record clears the text buffer before it reads anything, so the buffer must exist by
    // then.
    EXPECT_TRUE(rung_comment_allocate(record));
    std::vector<Read> out;
    for (int i = 0; i < 10; ++i) {
        // Reset for each record, because gct_read_record sets `end` to true but does not set it
        // back to false.
        bool end = false;
        int status = gct_read_record(f, record, end);
        out.push_back({status, end, record.header.data(),
                       std::string(reinterpret_cast<const char*>(record.text.get()), record.length), record.truncated});
        if (status != 0 || end) break;
    }
    return out;
}

// The count has to come as a string built with an explicit length, since its high byte is a NUL
// here and would end a plain literal.
std::string body(const std::string& count_le, const std::string& text) { return count_le + text; }

std::string stdout_of(const std::function<void()>& f) {
    testing::internal::CaptureStdout();
    f();
    // printf text may still sit in the stdio buffer; flushing moves it into the capture before
    // that is read.
    std::fflush(stdout);
    return testing::internal::GetCapturedStdout();
}

}  // namespace

TEST(GctReadLine, SplitsLongLinesAndEndsEachWithALineFeed) {
    TempDir dir;
    // With a buffer of 200 a line holds 198 characters. 400 characters thus arrive as 198, 198 and
    // 4. At exactly 198 the reader looks one character ahead and takes the line feed with the
    // line; without that, an empty line would follow. At 199 the character it sees is text, so it
    // seeks back and the next call returns it.
    struct Case {
        const char* what;
        std::string text;
        std::vector<std::string> lines;
    } cases[] = {
        {"LF and CR LF ends", "a\nb\r\nc", {"a\n", "b\n", "c\n"}},
        {"a NUL counts as a line feed", std::string("x\0y\n", 4), {"x\n", "y\n"}},
        {"400 characters", std::string(400, 'q') + "\n",
         {std::string(198, 'q') + "\n", std::string(198, 'q') + "\n", "qqqq\n"}},
        {"exactly 198 characters", std::string(198, 'w') + "\nnext\n", {std::string(198, 'w') + "\n", "next\n"}},
        {"exactly 198 characters, CR LF", std::string(198, 'w') + "\r\nnext\r\n",
         {std::string(198, 'w') + "\n", "next\n"}},
        {"199 characters", std::string(199, 'v') + "\n", {std::string(198, 'v') + "\n", "v\n"}},
        {"a lone CR stays", "a\rb\n", {"a\rb\n"}},
    };
    for (const auto& c : cases) EXPECT_EQ(lines_of(dir, c.text), c.lines) << c.what;
}

TEST(GctReadRecord, ReadsRecordsUpToTheEndLine) {
    TempDir dir;
    auto r = records_of(dir, "**HEADER**XIC RNG: 12\r\none\r\ntwo\r\n**HEADER**    RNG: 13\n**END**\n");
    // Two comments and the **END** line make three results.
    ASSERT_EQ(r.size(), 3u);
    EXPECT_EQ(r[0].status, 0);
    EXPECT_EQ(r[0].header, "**HEADER**XIC RNG: 12\n");
    EXPECT_EQ(r[0].body, body(std::string("\x02\x00", 2), "one\ntwo\n"));
    // A header followed directly by another header is a valid record: its body is just a line
    // count of 0.
    EXPECT_EQ(r[1].body, std::string("\x00\x00", 2));
    EXPECT_TRUE(r[2].end);

    struct Case {
        const char* what;
        std::string text;
        int status;
    } failures[] = {
        {"empty file", "", GCT_E_EOF_BEFORE_RECORD},
        {"text before the first record", "hello\n**END**\n", GCT_E_NOT_HEADER},
        {"no END after the last record", "**HEADER**    RNG: 1\ntext\n", GCT_E_EOF_IN_RECORD},
    };
    // records_of stops at the first nonzero status, so back() is the failing read.
    for (const auto& c : failures) EXPECT_EQ(records_of(dir, c.text).back().status, c.status) << c.what;
}

TEST(GctReadRecord, KeepsTheLinesThatFitAndFlagsTheRest) {
    TempDir dir;
    std::string text = "**HEADER**    RNG: 1\n";
    // 200 lines of 198 bytes make 39,600 bytes, more than a body can hold, while each line still
    // fits the line buffer unsplit.
    for (int i = 0; i < 200; ++i) text += std::string(197, 'a' + i % 26) + "\n";  // 198 bytes a line
    text += "**HEADER**    RNG: 2\nsmall\n**END**\n";
    auto r = records_of(dir, text);
    ASSERT_EQ(r.size(), 3u);
    EXPECT_TRUE(r[0].truncated);
    // 165 lines of 198 bytes fit in 32765 bytes; the 166th would pass the body's 32767.
    EXPECT_EQ(r[0].body.size(), 2u + 165 * 198);
    // The stored count covers the 165 lines kept, not the 200 read.
    EXPECT_EQ(static_cast<unsigned char>(r[0].body[0]) | (static_cast<unsigned char>(r[0].body[1]) << 8), 165);
    // The dropped lines are still read up to the next header, so the second record starts in the
    // right place and carries neither the flag nor text of the first.
    EXPECT_FALSE(r[1].truncated);
    EXPECT_EQ(r[1].body, body(std::string("\x01\x00", 2), "small\n"));
}

TEST(GctSplitHeader, CutsInstructionRungAndAddress) {
    // The two oversized tokens also show that cutting stops there: the address 010 after the
    // 10-digit rung and the rung 3 after the 16-character address both stay empty.
    struct Case {
        const char* line;
        const char* instruction;
        const char* address;
        const char* rung;
    } cases[] = {
        {"**HEADER**XIC RNG: 12 010/04\n", "XIC", "010/04", "12"},
        {"**HEADER**XIC 010/04 RNG:12\n", "XIC", "010/04", "12"},
        {"**HEADER**    RNG: 0012\n", "", "", "0012"},
        {"**HEADER**TON T030\n", "TON", "T030", ""},
        {"**HEADER**LES\n", "LES", "", ""},
        {"**HEADER**\n", "", "", ""},
        {"**HEADER**", "", "", ""},
        {"**HEADER**XI RNG: 5\n", "XI", "", "5"},
        {"**HEADER**    RNG: 1234567890 010\n", "", "", ""},  // a 10-digit rung ends the cutting
        {"**HEADER**    RNG:\n", "", "", ""},
        {"**HEADER**    0123456789ABCDEF RNG: 3\n", "", "", ""},  // a 16-character address ends it
    };
    for (const auto& c : cases) {
        HeaderFields f;
        gct_split_header(c.line, f);
        EXPECT_STREQ(f.instruction.data(), c.instruction) << c.line;
        EXPECT_STREQ(f.address.data(), c.address) << c.line;
        EXPECT_STREQ(f.rung.data(), c.rung) << c.line;
    }
}

TEST(GctParseKey, BuildsKeysAndRejectsBadFieldsWithTheirMessages) {
    // Runs a header line through both steps, as gct_accept_record does, with the fixed record
    // number 7 that the expected messages show as 0007.
    auto key_of = [](const char* line, int& ok) {
        HeaderFields f;
        gct_split_header(line, f);
        CmtDirEntry key;
        std::string out = stdout_of([&] { ok = gct_parse_key(key, f, 7); });
        return std::make_pair(key, out);
    };
    int ok = 0;
    auto [a, out_a] = key_of("**HEADER**XIC RNG: 12 010/04\n", ok);
    EXPECT_EQ(ok, 1);
    EXPECT_EQ(out_a, "");
    EXPECT_EQ(a.iout, 0x00);
    EXPECT_EQ(a.rung(), 12);
    std::uint8_t stored[10] = {1, 0, 8, 0, 4, 0, 0, 0, 0, 0};
    // The expected hash comes from packed bytes written out here, so a mistake in parsing or
    // packing the address cannot hide on both sides of the comparison.
    EXPECT_EQ(a.hash, plc2_address_hash(std::span<const std::uint8_t>(stored, 6)));
    auto [b, out_b] = key_of("**HEADER**XIC 010/04 RNG: 12\n", ok);
    // The order of rung and address in the line must not affect the key.
    EXPECT_EQ(b, a);

    auto [c, out_c] = key_of("**HEADER**    RNG: 8204\n", ok);
    EXPECT_EQ(ok, 1);
    EXPECT_EQ(c.iout, 0xFF);
    EXPECT_EQ(c.rung(), 12);  // 8204 keeps its low 13 bits
    EXPECT_EQ(c.hash, 0);

    // One bad field is enough to reject a record, even when its other fields are good. Mnemonics
    // are matched by case, so xic fails where XIC passes. For 010X the bad character is at column
    // 3, and 19 + 3 gives the 22 blanks before the caret.
    struct Case {
        const char* line;
        std::string message;
    } rejects[] = {
        {"**HEADER**ABC RNG: 1\n", "\n0007) illegal instruction: ABC"},
        {"**HEADER**xic RNG: 1\n", "\n0007) illegal instruction: xic"},
        {"**HEADER**    RNG: 12A\n", "\n0007) bad rung number: 12A"},
        {"**HEADER**\n", "\n0007) At least one field MUST be specified"},
        {"**HEADER**XIC 010X RNG: 1\n", "\n0007: bad address: 010X\n" + std::string(22, ' ') + "^"},
    };
    for (const auto& r : rejects) {
        auto [key, out] = key_of(r.line, ok);
        EXPECT_EQ(ok, 0) << r.line;
        EXPECT_EQ(out, r.message) << r.line;
    }
}

TEST(GctWriteRecord, WritesTheHeaderAndTheTextWithoutNuls) {
    TempDir dir;
    plat::StreamFile f = plat::StreamFile::open(dir.file("W.GCT"), plat::Mode::create);
    GctOutput out{&f};
    CmtDirEntry e;
    e.iout = 0x00;
    e.set_rung(12);
    // The length 21 takes in the literal's closing NUL after 20 bytes of content. The writer drops
    // it like the NUL inside "line one", and must not add a second line feed because of it.
    std::string b("\x02\x00line\0one\nline two\n", 21);
    std::span<const std::uint8_t> bytes(reinterpret_cast<const std::uint8_t*>(b.data()), b.size());
    ASSERT_TRUE(gct_write_record(out, e, bytes));
    // Without an instruction the mnemonic columns are filled with three blanks, which keeps the
    // items at their place; without a rung the tag stands with no number.
    e.iout = 0xFF;
    e.set_no_rung(true);
    ASSERT_TRUE(gct_write_record(out, e, bytes));
    e.iout = 0xAF;  // an opcode whose mnemonic is empty
    e.set_no_rung(false);
    ASSERT_TRUE(gct_write_record(out, e, bytes));
    // A body cut by damage in the middle of a line (then zeros): the line is ended, so the next
    // header line stays a line of its own.
    std::string cut("\x01\x00" "cut of\0\0", 10);
    ASSERT_TRUE(gct_write_record(out, e, {reinterpret_cast<const std::uint8_t*>(cut.data()), cut.size()}));
    // A normal record after the damaged one shows that its header does start on a new line.
    ASSERT_TRUE(gct_write_record(out, e, bytes));
    // Closed before the comparison, so that buffered text is in the file when it is read back.
    ASSERT_TRUE(f.close());
    EXPECT_EQ(testsupport::read_file(dir.file("W.GCT")),
              "**HEADER**XIC RNG: 0012\nlineone\nline two\n"
              "**HEADER**    RNG: \nlineone\nline two\n"
              "**HEADER**    RNG: 0012\nlineone\nline two\n"
              "**HEADER**    RNG: 0012\ncut of\n"
              "**HEADER**    RNG: 0012\nlineone\nline two\n");
}
