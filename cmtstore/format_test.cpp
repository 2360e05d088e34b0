/*
 * Checks the byte layout of the header and of directory entries against literal arrays, then the
 * bit fields that share bytes within an entry. The setters run one after another on the same
 * entry, so a setter that disturbs a neighbouring field shows up in a later check.
 */
#include "cmtstore/format.h"

#include <gtest/gtest.h>

#include <array>

TEST(CmtFormat, HeaderRoundTripsAtItsOffsets) {
    CmtHeader h;
    h.dirsize = 0x0180;
    // Four different bytes reveal a swapped order: the value must be stored as 04 03 02 01.
    h.dirloc = 0x01020304;
    h.fatsize = 0x0200;
    h.fatloc = 0x0A0B0C0D;
    h.dirused = 7;
    h.blocksz = 128;
    h.revision = 0x1234;
    std::array<std::uint8_t, CMT_HEADER_SIZE> raw{};
    cmt_encode_header(h, raw);
    const std::array<std::uint8_t, CMT_HEADER_SIZE> expected = {0xDE, 0x0A, 0x80, 0x01, 0x04, 0x03, 0x02,
                                                                0x01, 0x00, 0x02, 0x0D, 0x0C, 0x0B, 0x0A,
                                                                0x07, 0x00, 0x80, 0x00, 0x34, 0x12};
    EXPECT_EQ(raw, expected);
    CmtHeader back = cmt_decode_header(raw);
    EXPECT_EQ(back.dirloc, h.dirloc);
    EXPECT_EQ(back.fatloc, h.fatloc);
    EXPECT_EQ(back.revision, h.revision);
}

TEST(CmtFormat, EntryKeepsRungExtAndNoRungThroughEveryCopy) {
    const std::array<std::uint8_t, CMT_ENTRY_SIZE> raw = {0x0C, 0xE0, 0x05, 0x00, 0x80, 0xFF, 0x34, 0x12};
    CmtDirEntry e = cmt_decode_entry(raw);
    EXPECT_EQ(e.rung(), 12);
    EXPECT_EQ(e.fat1st, 5);
    EXPECT_EQ(e.iout, 0x80);
    EXPECT_EQ(e.rung_ext(), 0x3FF);
    EXPECT_TRUE(e.no_rung());
    EXPECT_EQ(e.hash, 0x1234);
    // 8191 fills all 13 rung bits; with the three rung_ext bits kept above them, rnum becomes
    // 0xE000 | 0x1FFF.
    e.set_rung(8191);
    EXPECT_EQ(e.rung_ext(), 0x3FF);
    EXPECT_EQ(e.rnum, 0xFFFF);
    // Only the 13 rung bits count here: rnum is still 0xE000.
    e.set_rung(0);
    EXPECT_TRUE(e.has_no_rung_number());
    std::array<std::uint8_t, CMT_ENTRY_SIZE> out{};
    e.set_rung(12);
    cmt_encode_entry(e, out);
    EXPECT_EQ(out, raw);

    CmtDirEntry f;
    f.set_rung_ext(0x281);  // bits 7-9 = 101, bits 0-6 = 0000001
    EXPECT_EQ(f.rnum >> 13, 5);
    EXPECT_EQ(f.packed & 0x7F, 1);
    EXPECT_FALSE(f.no_rung());
    // The flag is bit 7 of packed, which goes from 0x01 to 0x81; rung_ext() masks it out.
    f.set_no_rung(true);
    EXPECT_EQ(f.rung_ext(), 0x281);
}
