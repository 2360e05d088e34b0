/*
 * Exercises cmt_flush on finished stores: each test opens a store with its directory, changes the
 * entries or chains in memory, flushes, closes and then examines the file afresh. The expected
 * offsets follow from the order inside the flush: the old directory's blocks are freed, the new
 * directory takes the first free run, the old FAT's blocks are freed, and the FAT takes the next
 * run that is long enough. The file is then cut after its last used block.
 */
#include <gtest/gtest.h>

#include "cmtstore/store_fixture.h"
#include "cmtstore/testing/store_check.h"
#include "common/coding.h"

using testsupport::TempDir;

namespace {

// The span only points into s, so the string must outlive the call that uses it. The length comes
// from size(), because a body's line count contains a zero byte.
std::span<const std::uint8_t> bytes_of(const std::string& s) {
    return {reinterpret_cast<const std::uint8_t*>(s.data()), s.size()};
}

// Three one-block comments (blocks 1-3), directory at block 4, FAT (4 blocks) at 5-8.
void three_comment_store(const TempDir& dir) {
    ASSERT_EQ(build_store(dir.file("S.CMT"), 128, 4,
                          {{key_for_rung(1), make_body({"one"})},
                           {key_for_rung(2), make_body({"two"})},
                           {key_for_rung(3), make_body({"three"})}}),
              0);
    ASSERT_EQ(cmt_check_store(dir.file("S.CMT")), "");
}

}  // namespace

TEST(CmtFlush, PlacesDirectoryAndFatInTheFirstFreeRunsAndCutsTheFile) {
    TempDir dir;
    three_comment_store(dir);
    CmtFile s;
    std::vector<CmtDirEntry> entries;
    ASSERT_EQ(cmt_open_with_directory(dir.file("S"), s, entries), 0);
    // Replace comment 2 with a two-block one: it takes block 2 again, then block 9.
    cmt_free_chain(s, entries[1].fat1st);
    // The body is 2 + 150 + 1 = 153 bytes: 128 fill block 2 and 25 go on in block 9, as blocks 3
    // to 8 are in use. Block 2 is available only because the old chain was freed first.
    std::string longer = make_body({std::string(150, 'L')});
    ASSERT_EQ(cmt_write_comment(s, bytes_of(longer), entries[1].fat1st), 0);
    EXPECT_EQ(entries[1].fat1st, 2);
    EXPECT_EQ(s.fat[2], 9);
    ASSERT_EQ(cmt_flush(s, entries), 0);
    ASSERT_EQ(cmt_close(s), 0);

    CmtImage image = cmt_read_image(dir.file("S.CMT"));
    EXPECT_EQ(image.header.dirloc, 4u * 128);  // the old directory's block
    EXPECT_EQ(image.header.fatloc, 5u * 128);  // the old FAT's blocks
    EXPECT_EQ(image.header.dirused, 3);
    // Block 9 holds the end of the longer comment, so the file cannot be cut before block 10.
    EXPECT_EQ(image.bytes.size(), 10u * 128);
    EXPECT_EQ(image.comment(image.dir[1].fat1st), longer);
    EXPECT_EQ(cmt_check_store(dir.file("S.CMT")), "");

    // Dropping the comment in the last block makes the file shorter.
    ASSERT_EQ(cmt_open_with_directory(dir.file("S"), s, entries), 0);
    // The chain is freed while the entry still names its first block; once the entry is erased,
    // nothing leads to those blocks.
    cmt_free_chain(s, entries[1].fat1st);
    entries.erase(entries.begin() + 1);
    ASSERT_EQ(cmt_flush(s, entries), 0);
    ASSERT_EQ(cmt_close(s), 0);
    image = cmt_read_image(dir.file("S.CMT"));
    // Blocks 2 and 9 are free, so the one-block directory takes block 2. The old directory's block
    // 4 then joins the old FAT's blocks 5 to 8, the FAT takes 4 to 7, and the file ends after
    // block 7.
    EXPECT_EQ(image.header.dirloc, 2u * 128);
    EXPECT_EQ(image.header.fatloc, 4u * 128);
    EXPECT_EQ(image.bytes.size(), 8u * 128);
    EXPECT_EQ(cmt_check_store(dir.file("S.CMT")), "");
}

TEST(CmtFlush, WritesEveryEntryEvenAfterOneWithoutAComment) {
    TempDir dir;
    three_comment_store(dir);
    CmtFile s;
    std::vector<CmtDirEntry> entries;
    ASSERT_EQ(cmt_open_with_directory(dir.file("S"), s, entries), 0);
    cmt_free_chain(s, entries[1].fat1st);
    // In a directory entry -1 means no comment, whereas in the FAT it marks a last block holding
    // one byte.
    entries[1].fat1st = CMT_NO_CHAIN;  // an entry kept from other software
    ASSERT_EQ(cmt_flush(s, entries), 0);
    ASSERT_EQ(cmt_close(s), 0);
    CmtImage image = cmt_read_image(dir.file("S.CMT"));
    // dirused is the length of the array given to cmt_flush, so the entry behind the empty one is
    // neither dropped nor moved up.
    ASSERT_EQ(image.dir.size(), 3u);
    EXPECT_EQ(image.dir[2].rung(), 3);
    EXPECT_EQ(image.comment(image.dir[2].fat1st), make_body({"three"}));
    EXPECT_EQ(cmt_check_store(dir.file("S.CMT"), {.allow_empty_entries = true}), "");
}

TEST(CmtFlush, RepairsAStoreWhoseFatWasWrittenOverItsEmptyDirectory) {
    // As stores with an empty directory were finished before: dirloc = fatloc = block 1, and the FAT
    // marks blocks 1-5 as system blocks.
    TempDir dir;
    std::string bytes(128, '\0');
    std::span<std::uint8_t> head(reinterpret_cast<std::uint8_t*>(bytes.data()), 128);
    CmtHeader h;
    // dirused keeps its default of 0, so the FAT bytes in block 1 are not read as directory
    // entries.
    h.dirsize = 128;
    h.dirloc = 128;
    h.fatsize = 512;
    h.fatloc = 128;
    h.blocksz = 128;
    cmt_encode_header(h, head);
    std::vector<std::int16_t> fat(256, FAT_FREE);
    for (int b = 0; b <= 5; ++b) fat[b] = FAT_SYSTEM;
    std::string fat_bytes(512, '\0');
    cmt_encode_fat(fat, std::span<std::uint8_t>(reinterpret_cast<std::uint8_t*>(fat_bytes.data()), 512));
    testsupport::write_file(dir.file("OLD.CMT"), bytes + fat_bytes);

    CmtFile s;
    std::vector<CmtDirEntry> entries;
    ASSERT_EQ(cmt_open_with_directory(dir.file("OLD"), s, entries), 0);
    EXPECT_TRUE(entries.empty());
    std::string body = make_body({"kept"});
    CmtDirEntry e = key_for_rung(4);
    ASSERT_EQ(cmt_write_comment(s, bytes_of(body), e.fat1st), 0);
    entries.push_back(e);
    ASSERT_EQ(cmt_flush(s, entries), 0);
    ASSERT_EQ(cmt_close(s), 0);

    CmtImage image = cmt_read_image(dir.file("OLD.CMT"));
    // The FAT is held in memory, so the directory can overwrite block 1. Blocks 2 to 5 are still
    // marked as system blocks outside the new directory; the flush frees them and the FAT fits
    // there exactly.
    EXPECT_EQ(image.header.dirloc, 128u);
    EXPECT_EQ(image.header.fatloc, 256u);
    ASSERT_EQ(image.dir.size(), 1u);
    EXPECT_EQ(image.comment(image.dir[0].fat1st), body);
    EXPECT_EQ(cmt_check_store(dir.file("OLD.CMT")), "");
}

TEST(CmtFlush, RefusesADirectoryTheHeaderCannotDescribe) {
    TempDir dir;
    three_comment_store(dir);
    const std::string before = testsupport::read_file(dir.file("S.CMT"));
    CmtFile s;
    std::vector<CmtDirEntry> entries;
    ASSERT_EQ(cmt_open_with_directory(dir.file("S"), s, entries), 0);
    // 8192 entries of 8 bytes need 65536 bytes: one more than dirsize can say.
    entries.resize(8192, entries[0]);
    // The limit applies to whole blocks: with 128-byte blocks the largest directory is 511 blocks,
    // 65408 bytes or 8176 entries.
    EXPECT_EQ(cmt_flush(s, entries), CMT_E_FLUSH_DIR_LIMIT);
    cmt_close(s);
    // The size test comes before the flush frees or writes a block. Reading after the close also
    // shows anything the close might have written.
    EXPECT_EQ(testsupport::read_file(dir.file("S.CMT")), before);
    EXPECT_NE(cmt_size_limit_text(CMT_E_FLUSH_DIR_LIMIT), nullptr);
}
