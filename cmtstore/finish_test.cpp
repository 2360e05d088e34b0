/*
 * Builds stores with build_store and compares them with block layouts worked out by hand: header
 * in block 0, then the comments, the directory and the FAT, one after the other. The tests for an
 * empty directory and for an odd block size also open the store, write a comment, flush and close,
 * because a write-back places the directory and the FAT anew. cmt_check_store follows the exact
 * values as a second opinion on the whole file, and an empty string from it means that it found
 * nothing wrong.
 */
#include <gtest/gtest.h>

#include "cmtstore/store_fixture.h"
#include "cmtstore/testing/store_check.h"
#include "common/coding.h"

using testsupport::TempDir;

namespace {

// Stores v low byte first, as the format's numbers are: 384 (0x0180) becomes 80 01. The string
// must already reach to at + 2, since nothing here grows it.
void put16(std::string& s, std::size_t at, std::uint16_t v) {
    s[at] = static_cast<char>(v & 0xFF);
    s[at + 1] = static_cast<char>(v >> 8);
}

}  // namespace

TEST(CmtFinishNew, LaysOutCommentsDirectoryAndFatByteForByte) {
    TempDir dir;
    CmtDirEntry a = key_for_rung(12, 0x00, 0x18CC), b = key_for_rung(13);
    a.set_rung_ext(0x2AA);  // other software's bits survive
    std::string body_a = make_body({"first line", "second line"});  // 25 bytes
    std::string body_b = make_body({"rung 13 text"});               // 15 bytes
    ASSERT_EQ(build_store(dir.file("S.CMT"), 128, 4, {{a, body_a}, {b, body_b}}), 0);

    // The zero fill also supplies the upper halves of the two 32-bit offsets, the revision and the
    // unused tails of blocks 0 to 3.
    std::string expected(8 * 128, '\0');
    put16(expected, 0, CMT_MAGIC);
    put16(expected, 2, 128);   // dirsize
    put16(expected, 4, 384);   // dirloc: block 3
    put16(expected, 8, 512);   // fatsize
    put16(expected, 10, 512);  // fatloc: block 4
    put16(expected, 14, 2);    // dirused
    put16(expected, 16, 128);  // blocksz
    expected.replace(128, body_a.size(), body_a);
    expected.replace(256, body_b.size(), body_b);
    // 0x2AA splits into 101 and 0101010: the upper three bits join rung 12 as 0xA00C, stored as 0C
    // A0, and the lower seven give 0x2A. Bytes 2 and 3 name block 1 as the start of the chain.
    const std::uint8_t entry_a[8] = {0x0C, 0xA0, 0x01, 0x00, 0x00, 0x2A, 0xCC, 0x18};
    const std::uint8_t entry_b[8] = {0x0D, 0x00, 0x02, 0x00, 0xFF, 0x00, 0x00, 0x00};
    expected.replace(384, 8, reinterpret_cast<const char*>(entry_a), 8);
    expected.replace(392, 8, reinterpret_cast<const char*>(entry_b), 8);
    // All 256 entries start as free, then the used ones are overwritten. A comment that ends in
    // its first block has one entry, minus its byte count: -25 for block 1.
    for (int i = 0; i < 256; ++i) put16(expected, 512 + 2 * i, static_cast<std::uint16_t>(FAT_FREE));
    put16(expected, 512 + 2, static_cast<std::uint16_t>(-25));
    put16(expected, 512 + 4, static_cast<std::uint16_t>(-15));
    for (int blk : {0, 3, 4, 5, 6, 7}) put16(expected, 512 + 2 * blk, 0);
    EXPECT_EQ(testsupport::read_file(dir.file("S.CMT")), expected);
    EXPECT_EQ(cmt_check_store(dir.file("S.CMT")), "");
}

TEST(CmtFinishNew, AnEmptyDirectoryStillGetsItsOwnBlock) {
    TempDir dir;
    ASSERT_EQ(build_store(dir.file("S.CMT"), 128, 4, {}), 0);
    CmtImage image = cmt_read_image(dir.file("S.CMT"));
    EXPECT_EQ(image.header.dirused, 0);
    EXPECT_EQ(image.header.dirsize, 128);
    EXPECT_EQ(image.header.dirloc, 128u);
    EXPECT_EQ(image.header.fatloc, 256u);  // after the directory's block, not over it
    EXPECT_EQ(image.bytes.size(), 768u);
    EXPECT_EQ(cmt_check_store(dir.file("S.CMT")), "");

    // The first write-back keeps the directory it places.
    CmtFile s;
    std::vector<CmtDirEntry> entries;
    ASSERT_EQ(cmt_open_with_directory(dir.file("S"), s, entries), 0);
    std::string body = make_body({"new"});
    CmtDirEntry e = key_for_rung(9);
    // The write sets e.fat1st to the chain's first block, so it must come before push_back, which
    // copies e into the array that cmt_flush stores.
    ASSERT_EQ(cmt_write_comment(s, {reinterpret_cast<const std::uint8_t*>(body.data()), body.size()}, e.fat1st), 0);
    entries.push_back(e);
    ASSERT_EQ(cmt_flush(s, entries), 0);
    ASSERT_EQ(cmt_close(s), 0);
    image = cmt_read_image(dir.file("S.CMT"));
    ASSERT_EQ(image.dir.size(), 1u);
    EXPECT_EQ(image.comment(image.dir[0].fat1st), body);
    EXPECT_EQ(cmt_check_store(dir.file("S.CMT")), "");
}

TEST(CmtFinishNew, SizesTheDirectoryInWholeBlocksAndGrowsTheFatToCoverItself) {
    TempDir dir;
    std::vector<FixtureComment> five;
    for (int i = 1; i <= 5; ++i) five.push_back({key_for_rung(static_cast<std::uint16_t>(i)), make_body({"x"})});
    ASSERT_EQ(build_store(dir.file("S.CMT"), 20, 1, five), 0);
    CmtImage image = cmt_read_image(dir.file("S.CMT"));
    EXPECT_EQ(image.header.dirsize, 40);  // 5 entries of 8 bytes in blocks of 20
    EXPECT_EQ(image.header.dirused, 5);
    // Blocks 1-5 comments, 6-7 directory; the FAT grew past its one block to cover itself.
    EXPECT_EQ(image.header.dirloc, 6u * 20);
    EXPECT_EQ(image.header.fatloc, 8u * 20);
    // The FAT needs an entry for each block up to its own last one: the 8 blocks before it plus
    // fatsize / 20 of its own.
    EXPECT_GE(image.fat.size(), 8u + image.header.fatsize / 20);
    EXPECT_EQ(cmt_check_store(dir.file("S.CMT")), "");
}

TEST(CmtFinishNew, AnOddBlockSizeKeepsTheFatInWholeBlocksThroughEveryWriteBack) {
    // A FAT of 21-byte blocks holds 10 entries per block and one byte that belongs to no entry; the
    // header still counts the FAT in whole blocks.
    TempDir dir;
    std::vector<FixtureComment> many;
    for (int i = 1; i <= 15; ++i) many.push_back({key_for_rung(static_cast<std::uint16_t>(i)), make_body({"x"})});
    ASSERT_EQ(build_store(dir.file("S.CMT"), 21, 1, many), 0);
    CmtImage image = cmt_read_image(dir.file("S.CMT"));
    // The FAT starts at block 22, after the header, 15 comments and 6 directory blocks (120 bytes
    // in blocks of 21). Two FAT blocks would give 21 entries, too few for blocks 0 to 23; three
    // give 31 and cover up to block 24.
    EXPECT_EQ(image.header.fatsize, 63);  // grown twice by whole blocks, for 31 entries
    EXPECT_EQ(image.bytes.size(), image.header.fatloc + image.header.fatsize);
    EXPECT_EQ(image.bytes.back(), '\0');
    EXPECT_EQ(cmt_check_store(dir.file("S.CMT")), "");

    CmtFile s;
    std::vector<CmtDirEntry> entries;
    ASSERT_EQ(cmt_open_with_directory(dir.file("S"), s, entries), 0);
    // 31 entries alone make 62 bytes. The open store must count the odd byte too, because
    // cmt_flush takes the new fatsize from fatbytes().
    EXPECT_EQ(s.fatbytes(), image.header.fatsize);
    std::string body = make_body({std::string(400, 'n')});  // 20 blocks: the FAT grows again
    CmtDirEntry e = key_for_rung(40);
    ASSERT_EQ(cmt_write_comment(s, {reinterpret_cast<const std::uint8_t*>(body.data()), body.size()}, e.fat1st), 0);
    entries.push_back(e);
    ASSERT_EQ(cmt_flush(s, entries), 0);
    ASSERT_EQ(cmt_close(s), 0);
    image = cmt_read_image(dir.file("S.CMT"));
    EXPECT_EQ(image.header.fatsize % 21, 0);
    // A flush moves the directory and the FAT but no comment blocks, so the block number handed
    // out before it still starts the chain.
    EXPECT_EQ(image.comment(e.fat1st), body);
    EXPECT_EQ(cmt_check_store(dir.file("S.CMT")), "");
}
