/*
 * Checks how a store's chains and keys are read. Chain lengths need just a FAT, so damaged ones
 * are built in memory; comment text is read from a real store file, then again after that file is
 * cut short. The key search runs on a plain vector of entries. No state is shared between the
 * tests.
 */
#include <gtest/gtest.h>

#include <filesystem>

#include "cmtstore/store_fixture.h"

using testsupport::TempDir;

namespace {

// No file is opened, so such a store serves for walking chains but not for reading text.
CmtFile memory_store(std::vector<std::int16_t> fat, std::uint16_t blocksz = 128) {
    CmtFile s;
    s.fat = std::move(fat);
    s.header.blocksz = blocksz;
    return s;
}

}  // namespace

TEST(CmtChainLength, FollowsTheFatAndRefusesDamagedChains) {
    const std::int16_t F = FAT_FREE, S = FAT_SYSTEM, FULL = FAT_END_FULL;
    // In the first case block 1 names 2 and 2 names 3, whose -5 marks a last block of 5 bytes: 128
    // + 128 + 5 = 261.
    struct Case {
        const char* what;
        std::vector<std::int16_t> fat;
        std::int32_t first;
        int status;
        std::uint16_t length;
    } cases[] = {
        {"three blocks ending partial", {S, 2, 3, -5, F}, 1, 0, 261},
        {"one full block", {S, FULL, F}, 1, 0, 128},
        {"first block free", {S, F, F}, 1, 0, 0},
        {"first block system", {S, S, F}, 1, 0, 0},
        {"no chain (-1)", {S, -3, F}, -1, 0, 0},
        {"first block beyond the FAT", {S, -3}, 7, 0, 0},
        {"next block beyond the FAT", {S, 9, F}, 1, CMT_E_DAMAGED_CHAIN, 0},
        {"a loop", {S, 2, 1, F}, 1, CMT_E_DAMAGED_CHAIN, 0},
        {"a partial value beyond the block", {S, -300, F}, 1, CMT_E_DAMAGED_CHAIN, 0},
    };
    for (const auto& c : cases) {
        CmtFile s = memory_store(c.fat);
        std::uint16_t length = 99;
        EXPECT_EQ(cmt_chain_length(s, c.first, length), c.status) << c.what;
        EXPECT_EQ(length, c.length) << c.what;
    }
    // A chain of 600 full blocks passes 65535 bytes: refused, never wrapped.
    std::vector<std::int16_t> fat(602, FAT_FREE);
    fat[0] = FAT_SYSTEM;
    // 600 * 128 = 76800 would wrap to 11264 in 16 bits; the walk stops at block 512, where the sum
    // reaches 65536.
    for (int b = 1; b < 600; ++b) fat[b] = static_cast<std::int16_t>(b + 1);
    fat[600] = FAT_END_FULL;
    CmtFile s = memory_store(fat, 128);
    std::uint16_t length = 0;
    EXPECT_EQ(cmt_chain_length(s, 1, length), CMT_E_DAMAGED_CHAIN);
}

TEST(CmtReadComment, ReadsChainsAndBlanksABlockCutShort) {
    TempDir dir;
    std::string body = make_body({std::string(200, 'a'), std::string(57, 'b')});  // 261 bytes
    ASSERT_EQ(body.size(), 261u);
    ASSERT_EQ(build_store(dir.file("S.CMT"), 128, 4, {{key_for_rung(3), body}}), 0);
    CmtFile store;
    std::vector<CmtDirEntry> entries;
    ASSERT_EQ(cmt_open_with_directory(dir.file("S"), store, entries), 0);
    std::vector<std::uint8_t> got;
    ASSERT_EQ(cmt_read_comment(store, entries[0].fat1st, got), 0);
    EXPECT_EQ(std::string(got.begin(), got.end()), body);
    EXPECT_EQ(cmt_read_comment(store, CMT_NO_CHAIN, got), 0);
    EXPECT_TRUE(got.empty());

    // The file cut in the middle of the comment's last block (block 3, 5 bytes): that block reads
    // as blanks ending with a line feed, the others as they are.
    std::vector<std::int16_t> fat = store.fat;
    // The 386 bytes left by the cut cannot hold the 512-byte FAT, so the FAT and the entries are
    // carried over in memory.
    std::vector<CmtDirEntry> keep = entries;
    cmt_close(store);
    std::filesystem::resize_file(dir.file("S.CMT"), 3 * 128 + 2);
    CmtFile cut;
    cut.fp = CmtBlockFile::open(dir.file("S.CMT"), plat::Mode::read);
    cut.fat = fat;
    cut.header.blocksz = 128;
    // The three blocks are read in one transfer of 261 bytes from offset 128, which yields 258.
    // 258 / 128 * 128 = 256, so blanking starts at 256 and also covers the two bytes that
    // survived.
    ASSERT_EQ(cmt_read_comment(cut, keep[0].fat1st, got), 0);
    EXPECT_EQ(std::string(got.begin(), got.begin() + 256), body.substr(0, 256));
    EXPECT_EQ(std::string(got.begin() + 256, got.end()), "    \n");
}

TEST(CmtFindEntry, BlankKeyFieldsAreWildcards) {
    std::vector<CmtDirEntry> dir = {key_for_rung(5, 0x00, 0x1111), key_for_rung(12, 0x80, 0x2222),
                                    key_for_rung(12, 0x01, 0x3333), key_for_rung(20, 0x01, 0x2222)};
    // Neither field is part of the search mask, so keys for rung 12 or hash 0x2222 must still find
    // this entry.
    dir[1].set_rung_ext(0x3FF);
    dir[1].set_no_rung(true);
    struct Case {
        CmtDirEntry key;
        // An index of 4 is dir.size(), no match. Instruction 0x00 is an ordinary value, so it
        // finds nothing on rung 12.
        std::size_t index;
    } cases[] = {
        {key_for_rung(12), 1},                   // any instruction, any address
        {key_for_rung(12, 0x01), 2},             // the instruction decides
        {key_for_rung(0, CMT_NO_INSTRUCTION, 0x2222), 1},  // any rung
        {key_for_rung(0, 0x01, 0x2222), 3},      // instruction and hash, on any rung
        {key_for_rung(12, 0x00), 4},             // no match
        {key_for_rung(7), 4},
    };
    for (const auto& c : cases) EXPECT_EQ(cmt_find_entry(c.key, dir), c.index);
}
