/*
 * Checks opening and creating a store against the bytes on disk. For refusals, one sound store is
 * built and read into a string, and each case writes a copy with a single fault, so the status
 * shows which check caught it. Other tests open a sound store and compare a newly created file
 * byte for byte.
 */
#include <gtest/gtest.h>

#include "cmtstore/store_fixture.h"
#include "common/coding.h"

using testsupport::TempDir;

namespace {

// Stores the low byte first, as 0x0ADF becomes DF 0A. The string is taken by value, so the
// caller's image stays unchanged; it must reach at least to at + 2.
std::string with_u16(std::string bytes, std::size_t at, std::uint16_t v) {
    bytes[at] = static_cast<char>(v & 0xFF);
    bytes[at + 1] = static_cast<char>(v >> 8);
    return bytes;
}

// Low byte first again: 1u << 20 becomes 00 00 10 00.
std::string with_u32(std::string bytes, std::size_t at, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) bytes[at + i] = static_cast<char>(v >> (8 * i));
    return bytes;
}

}  // namespace

TEST(CmtOpen, RefusesMissingShortForeignAndDamagedFiles) {
    TempDir dir;
    ASSERT_EQ(build_store(dir.file("GOOD.CMT"), 128, 4, {{key_for_rung(1), make_body({"a"})}}), 0);
    const std::string good = testsupport::read_file(dir.file("GOOD.CMT"));
    struct Case {
        const char* what;
        std::string bytes;
        // For the dirused case: a 128-byte directory holds 16 entries of 8 bytes, so 17 is the
        // first count that does not fit.
        int status;
    } cases[] = {
        {"shorter than a header", good.substr(0, 10), CMT_E_HEADER_READ},
        {"foreign magic", with_u16(good, kHeaderMagic, 0x0ADF), CMT_E_MAGIC},
        {"block size below 20", with_u16(good, kHeaderBlockSize, 19), CMT_E_BLOCK_SIZE},
        // Blocks larger than -b makes would put the blocks a change writes far past the end.
        {"block size 9991", with_u16(good, kHeaderBlockSize, 9991), CMT_E_BLOCK_SIZE_LARGE},
        {"block size 16384", with_u16(good, kHeaderBlockSize, 16384), CMT_E_BLOCK_SIZE_LARGE},
        {"block size 32767", with_u16(good, kHeaderBlockSize, 32767), CMT_E_BLOCK_SIZE_LARGE},
        {"FAT past the end", with_u32(good, kHeaderFatLoc, 1u << 20), CMT_E_FAT_READ},
        {"dirused past dirsize", with_u16(good, kHeaderDirUsed, 17), CMT_E_DIR_SPACE},
        {"directory past the end", with_u32(good, kHeaderDirLoc, 1u << 20), CMT_E_DIR_READ},
    };
    for (const auto& c : cases) {
        testsupport::write_file(dir.file("X.CMT"), c.bytes);
        CmtFile store;
        std::vector<CmtDirEntry> entries;
        EXPECT_EQ(cmt_open_with_directory(dir.file("X"), store, entries), c.status) << c.what;
        // A failed open must leave nothing behind, whichever step refused: callers such as the
        // rebuild close the old store only after a successful open.
        EXPECT_FALSE(store.fp.is_open()) << c.what;
        EXPECT_TRUE(store.fat.empty()) << c.what;
        EXPECT_TRUE(entries.empty()) << c.what;
    }
    CmtFile store;
    std::vector<CmtDirEntry> entries;
    EXPECT_EQ(cmt_open_with_directory(dir.file("MISSING"), store, entries), CMT_E_OPEN);
}

TEST(CmtOpen, LoadsHeaderFatAndUsedEntries) {
    TempDir dir;
    ASSERT_EQ(build_store(dir.file("S.CMT"), 128, 4,
                          {{key_for_rung(1), make_body({"a"})}, {key_for_rung(2, 0x80, 0x55AA), make_body({"b"})}}),
              0);
    CmtFile store;
    std::vector<CmtDirEntry> entries;
    // Any extension typed names the same store.
    ASSERT_EQ(cmt_open_with_directory(dir.file("S.GCT"), store, entries), 0);
    EXPECT_EQ(store.fatbytes(), store.header.fatsize);
    EXPECT_EQ(store.fat[0], FAT_SYSTEM);
    // Only used entries are loaded, not the directory's spare room. The test stops here on a wrong
    // count because entries[1] is indexed next.
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(entries[1].rung(), 2);
    EXPECT_EQ(entries[1].iout, 0x80);
    EXPECT_EQ(entries[1].hash, 0x55AA);
    EXPECT_EQ(cmt_close_with_directory(store, entries), 0);
}

TEST(CmtCreate, WritesBlockZeroAndKeepsAFreeFatInMemory) {
    TempDir dir;
    CmtFile store;
    ASSERT_EQ(cmt_create(dir.file("N.CMT"), store, 128, 4), 0);
    // 4 FAT blocks of 128 bytes are 512 bytes, or 256 entries of 16 bits.
    ASSERT_EQ(store.fat.size(), 256u);
    EXPECT_EQ(store.fat[0], FAT_SYSTEM);
    for (std::size_t i = 1; i < 256; ++i) ASSERT_EQ(store.fat[i], FAT_FREE);
    ASSERT_EQ(cmt_close(store), 0);
    std::string bytes = testsupport::read_file(dir.file("N.CMT"));
    // Just block 0 is on disk, even after the close: the FAT has not been written yet.
    ASSERT_EQ(bytes.size(), 128u);
    // Fields not set below, such as the FAT and directory locations and the used count, must be
    // zero in a new store.
    std::string expected(128, '\0');
    expected = with_u16(expected, kHeaderMagic, CMT_MAGIC);
    expected = with_u16(expected, kHeaderDirSize, 128);
    expected = with_u16(expected, kHeaderFatSize, 512);
    expected = with_u16(expected, kHeaderBlockSize, 128);
    EXPECT_EQ(bytes, expected);
    // A FAT the header's 16-bit size cannot describe is refused before anything is created.
    EXPECT_EQ(cmt_create(dir.file("BIG.CMT"), store, 4096, 16), CMT_E_FAT_LIMIT);
    // 4096 * 16 = 65536, one more than 16 bits can hold.
    EXPECT_FALSE(testsupport::exists(dir.file("BIG.CMT")));
    EXPECT_EQ(cmt_create(dir.file("TINY.CMT"), store, 19, 4), CMT_E_BLOCK_SIZE);
    EXPECT_FALSE(testsupport::exists(dir.file("TINY.CMT")));
    // One FAT block of 9991 bytes fits the 16-bit size, so the block size alone causes this
    // refusal.
    EXPECT_EQ(cmt_create(dir.file("HUGE.CMT"), store, 9991, 1), CMT_E_BLOCK_SIZE_LARGE);
    EXPECT_FALSE(testsupport::exists(dir.file("HUGE.CMT")));
}
