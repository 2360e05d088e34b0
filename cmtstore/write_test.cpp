/*
 * Exercises how comments are stored as chains of fixed-size blocks, tracked by an in-memory table,
 * s.fat, with one 16-bit entry per block. A positive entry names the next block of the chain; a
 * negative one ends it and gives the number of bytes used in the last block, with FAT_END_FULL for
 * a full one. The write tests create a real file in a temporary directory, while those for freeing
 * chains and finding runs fill s.fat by hand and need no file.
 */
#include <gtest/gtest.h>

#include "cmtstore/store_fixture.h"

using testsupport::TempDir;

namespace {

// The span only borrows the string's memory. A temporary passed straight into a call lives until
// that call returns, but keeping the span longer would leave it dangling.
std::span<const std::uint8_t> bytes_of(const std::string& s) {
    return {reinterpret_cast<const std::uint8_t*>(s.data()), s.size()};
}

// A new store file of block size `blocksz` and `fat_blocks` FAT blocks, open for writing.
CmtFile new_store(const TempDir& dir, std::uint16_t blocksz = 128, std::uint16_t fat_blocks = 4) {
    CmtFile s;
    // EXPECT is needed here because the ASSERT macros return without a value, which a function
    // returning CmtFile cannot do.
    EXPECT_EQ(cmt_create(dir.file("W.CMT"), s, blocksz, fat_blocks), 0);
    return s;
}

}  // namespace

TEST(CmtWriteComment, ChainsBlocksInOrderAndMarksTheLastOne) {
    TempDir dir;
    CmtFile s = new_store(dir);
    std::int16_t a = 0, b = 0;
    ASSERT_EQ(cmt_write_comment(s, bytes_of(std::string(261, 'x')), a), 0);
    ASSERT_EQ(cmt_write_comment(s, bytes_of(std::string(256, 'y')), b), 0);
    EXPECT_EQ(a, 1);
    EXPECT_EQ(b, 4);
    std::vector<std::int16_t> head(s.fat.begin(), s.fat.begin() + 7);
    // 261 bytes are 2 * 128 + 5, so blocks 1 and 2 point onwards and block 3 holds -5. 256 bytes
    // fill blocks 4 and 5 exactly.
    EXPECT_EQ(head, (std::vector<std::int16_t>{FAT_SYSTEM, 2, 3, -5, 5, FAT_END_FULL, FAT_FREE}));
    std::int16_t c = 0;
    ASSERT_EQ(cmt_write_comment(s, bytes_of(std::string(129, 'z')), c), 0);
    EXPECT_EQ(s.fat[6], 7);
    EXPECT_EQ(s.fat[7], -1);
    EXPECT_EQ(cmt_find_tail(s, 1), 3);
    EXPECT_EQ(cmt_count_chains(s), 3u);
    ASSERT_EQ(cmt_close(s), 0);
    // Every block is written whole: the short last block is padded with zeros.
    std::string file = testsupport::read_file(dir.file("W.CMT"));
    // Block n starts at n * 128, so blocks 0 to 7 give eight blocks.
    ASSERT_EQ(file.size(), 8u * 128);
    EXPECT_EQ(file.substr(3 * 128, 128), std::string(5, 'x') + std::string(123, '\0'));
    EXPECT_EQ(file.substr(7 * 128, 128), std::string(1, 'z') + std::string(127, '\0'));
    // An empty comment is refused instead of getting a block.
    std::int16_t none = 0;
    EXPECT_EQ(cmt_write_comment(s, {}, none), CMT_E_COMMENT_LIMIT);
}

TEST(CmtWriteComment, GrowsAFullFatByOneBlockAndReusesFreedBlocksLowestFirst) {
    TempDir dir;
    CmtFile s = new_store(dir, 20, 1);  // 10 entries
    std::int16_t first = 0;
    // Nine full blocks take entries 1 to 9; entry 0 is not available, so the next write has to
    // grow the table.
    ASSERT_EQ(cmt_write_comment(s, bytes_of(std::string(9 * 20, 'a')), first), 0);
    EXPECT_EQ(s.fatbytes(), 20u);
    ASSERT_EQ(cmt_write_comment(s, bytes_of(std::string(5, 'b')), first), 0);
    EXPECT_EQ(first, 10);
    EXPECT_EQ(s.fatbytes(), 40u);
    EXPECT_EQ(s.fat[10], -5);
    for (std::size_t i = 11; i < 20; ++i) EXPECT_EQ(s.fat[i], FAT_FREE);

    cmt_free_chain(s, 1);
    for (std::size_t i = 1; i <= 9; ++i) ASSERT_EQ(s.fat[i], FAT_FREE);
    EXPECT_EQ(s.fat[10], -5);
    // 30 bytes are 20 + 10: block 1 is full and points to block 2, which ends with -10.
    ASSERT_EQ(cmt_write_comment(s, bytes_of(std::string(30, 'c')), first), 0);
    EXPECT_EQ(first, 1);
    EXPECT_EQ(s.fat[1], 2);
    EXPECT_EQ(s.fat[2], -10);
}

TEST(CmtWriteComment, BlockNumbersPastNineThousandNineHundredNinetyEightAreUsable) {
    TempDir dir;
    CmtFile s = new_store(dir, 20, 1);
    ASSERT_EQ(cmt_grow_fat(s, 2 * 10001), 0);
    // Each used entry is a one-byte chain of its own, which leaves 9999 as the lowest free block.
    for (std::size_t b = 1; b < 9999; ++b) s.fat[b] = -1;
    std::int16_t first = 0;
    ASSERT_EQ(cmt_write_comment(s, bytes_of(std::string(40, 'q')), first), 0);
    EXPECT_EQ(first, 9999);
    EXPECT_EQ(s.fat[9999], 10000);
}

TEST(CmtWriteComment, AFatTheHeaderCannotDescribeIsRefused) {
    TempDir dir;
    CmtFile s = new_store(dir, 128, 1);
    ASSERT_EQ(cmt_grow_fat(s, 65408), 0);  // 511 blocks of 128 bytes: the largest such FAT
    // With no free entry left, even a two-byte comment needs growth, and one more block would make
    // 65536 bytes.
    for (auto& v : s.fat) v = -1;
    s.fat[0] = FAT_SYSTEM;
    std::int16_t first = 0;
    EXPECT_EQ(cmt_write_comment(s, bytes_of("ab"), first), CMT_E_FAT_LIMIT);
    EXPECT_EQ(s.fatbytes(), 65408u);
    EXPECT_EQ(cmt_grow_fat(s, 65536), CMT_E_FAT_LIMIT);
}

TEST(CmtFreeChain, FreesOnlyTheChainsOwnBlocks) {
    CmtFile s;
    s.header.blocksz = 128;
    // Blocks 1 and 2 form a chain, and block 4 points to 77, outside the six entries.
    s.fat = {FAT_SYSTEM, 2, -4, FAT_SYSTEM, 77, FAT_FREE};
    cmt_free_chain(s, -1);
    cmt_free_chain(s, 0);
    cmt_free_chain(s, 9);
    cmt_free_chain(s, 3);  // a system block is no chain
    EXPECT_EQ(s.fat, (std::vector<std::int16_t>{FAT_SYSTEM, 2, -4, FAT_SYSTEM, 77, FAT_FREE}));
    cmt_free_chain(s, 4);  // next block beyond the FAT: stops there
    EXPECT_EQ(s.fat[4], FAT_FREE);
    cmt_free_chain(s, 1);
    EXPECT_EQ(s.fat, (std::vector<std::int16_t>{FAT_SYSTEM, FAT_FREE, FAT_FREE, FAT_SYSTEM, FAT_FREE, FAT_FREE}));
}

TEST(CmtFindFreeRun, PlacesRunsInsideOrPastTheFat) {
    const std::int16_t F = FAT_FREE, U = -1;
    struct Case {
        std::vector<std::int16_t> fat;
        std::uint32_t n, at;
    } cases[] = {
        {{0, U, F, F, U, F, F, F, U}, 3, 5},  // first run long enough
        {{0, U, F, F, U, F, F, F, U}, 2, 2},
        {{0, U, F, U, U, F, F}, 3, 5},        // the run at the end goes on past the FAT
        {{0, U, F, U, U, F, U}, 2, 7},        // the FAT ends with a used entry
        {{0}, 1, 1},
    };
    for (const auto& c : cases) {
        CmtFile s;
        s.fat = c.fat;
        EXPECT_EQ(cmt_find_free_run(s, c.n), c.at);
    }
    // Zero bytes still count as one block, while a block size of 0 gives 0.
    EXPECT_EQ(ceil_blocks(0, 128), 1u);
    EXPECT_EQ(ceil_blocks(256, 128), 2u);
    EXPECT_EQ(ceil_blocks(257, 128), 3u);
    EXPECT_EQ(ceil_blocks(65536, 128), 512u);  // no 16-bit wrap
    EXPECT_EQ(ceil_blocks(5, 0), 0u);
}
