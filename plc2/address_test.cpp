/*
 * Runs the address parser, formatter, hash, comparison and bit mnemonics against tables of
 * expected values. A row of the parse table goes from text to record and, when the address is
 * valid, on to its canonical text, so parser and formatter are held to the same spelling. The
 * formatter is also compared with snprintf over a wide sweep of values, and the comparison runs on
 * records and again on their stored forms. Variables are often preset to odd values such as 99 or
 * 0xEE, so that a missing write, or one that should not happen, shows up.
 */
#include "plc2/address.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <string>

namespace {

constexpr auto C = Plc2NumberReader::classic;
constexpr auto S = Plc2NumberReader::strtol;

// A row for an invalid text stops after the error column; the remaining members keep their
// defaults and are not checked. Word and bit are decimal here although the text is octal: 10/7
// gives word 8.
struct ParseCase {
    const char* text;
    Plc2NumberReader reader;
    int result;                       // -1 valid, else the error column
    int kind = 0, word = 0, bit = 0;  // checked for valid addresses
    const char* canonical = "";
    int stop = 0;                     // where the cursor is left, counted from the start
};

// The error column depends on the kind of error. A number out of range is reported at its first
// character: #30/1000 gives 4, the place of the 1. A digit that is not octal is reported at that
// digit by the classic reader: 010/18 gives 5. The strtol reader ends the number before the 8
// instead, so the same text is valid as bit 1 with the cursor left at 5.
TEST(ParsePlc2Address, CasesTable) {
    const ParseCase cases[] = {
        {"10/7", C, -1, ADDR_BIT, 8, 7, "010/07", 4},
        {"t30", C, -1, ADDR_TIMER, 24, 0, "T030", 3},
        {"c5", C, -1, ADDR_COUNTER, 5, 0, "C005", 2},
        {"030.dn", C, -1, ADDR_BIT, 24, 13, "030/15", 6},
        {"T030/15", C, -1, ADDR_BIT, 24, 13, "030/15", 7},
        {"T030.DN", C, -1, ADDR_BIT, 24, 13, "030/15", 7},
        {"#30/12", C, -1, ADDR_FILE_LENGTH, 24, 12, "#030/12", 6},
        {"#30/999", C, -1, ADDR_FILE_LENGTH, 24, 999, "#030/999", 7},
        {"#30/dn", C, -1, ADDR_FILE_LENGTH, 24, 13, "#030/13", 6},
        {"#30/0", C, 4},
        {"#30/1000", C, 4},
        {"#30", C, -1, ADDR_FILE, 24, 0, "#030", 3},
        {"#30:1", C, -1, ADDR_STATE, 24, 1, "030:1", 5},
        {"C30:0", C, -1, ADDR_STATE, 24, 0, "030:0", 5},
        {"010:2", C, 4},
        {"010:", C, 4},
        {"010:x", C, 4},
        {"L77", C, -1, ADDR_LABEL, 63, 0, "L77", 3},
        {"l5", C, -1, ADDR_LABEL, 5, 0, "L05", 2},
        {"L100", C, 1},
        {"L", C, 1},
        {"L18", C, 2},
        {"L 7", C, 1},
        {"17777", C, -1, ADDR_WORD, 8191, 0, "17777", 5},
        {"0", C, -1, ADDR_WORD, 0, 0, "000", 1},
        {"20000", C, 0},
        {"7777777", C, 0},                      // beyond 16 bits
        {"0000000000000000000001", C, -1, ADDR_WORD, 1, 0, "001", 22},
        {"018", C, 2},
        {"010/20", C, 4},
        {"010/8", C, 4},
        {"010/18", C, 5},
        {"010X", C, 3},
        {"010=", C, -1, ADDR_WORD, 8, 0, "010", 3},
        {"010 anything", C, -1, ADDR_WORD, 8, 0, "010", 3},
        {"010/07XYZ", C, -1, ADDR_BIT, 8, 7, "010/07", 6},
        {"010/XY", C, 4},
        {"010/", C, 4},
        {"010/D", C, 4},
        {"", C, 0},
        {"   ", C, 3},
        {"  010", C, -1, ADDR_WORD, 8, 0, "010", 5},
        {"  01x", C, 4},
        {"#", C, 1},
        {"X10", C, 0},
        // The string-to-long reader: octal numbers end at the first 8 or 9, and a label number may
        // follow blanks and a sign.
        {"10/7", S, -1, ADDR_BIT, 8, 7, "010/07", 4},
        {"010/18", S, -1, ADDR_BIT, 8, 1, "010/01", 5},
        {"L18", S, -1, ADDR_LABEL, 1, 0, "L01", 2},
        {"L 7", S, -1, ADDR_LABEL, 7, 0, "L07", 3},
        {"L+7", S, -1, ADDR_LABEL, 7, 0, "L07", 3},
        {"L-7", S, 1},
        {"L", S, 1},
        {"L100", S, 1},
        {"018", S, 2},
        {"010/8", S, 4},
        {"20000", S, 0},
        {"99999999999999999999", S, 0},
        {"#30/12", S, -1, ADDR_FILE_LENGTH, 24, 12, "#030/12", 6},
        {"#30/1000", S, 4},
        {"010:1", S, -1, ADDR_STATE, 8, 1, "010:1", 5},
    };
    for (const ParseCase& k : cases) {
        SCOPED_TRACE(std::string("\"") + k.text + "\" " + (k.reader == C ? "classic" : "strtol"));
        // The parser changes the text in place, so each row works on its own copy and not on the
        // literal.
        std::string text = k.text;
        char* cursor = text.data();
        Plc2Address record;
        // 99 is no address kind, so a valid row passes only if the parser sets the kind itself.
        record.kind = 99;
        EXPECT_EQ(parse_plc2_address(cursor, record, k.reader), k.result);
        if (k.result == -1) {
            EXPECT_EQ(record.kind, k.kind);
            EXPECT_EQ(record.word, k.word);
            EXPECT_EQ(record.bit, k.bit);
            EXPECT_EQ(record.reserved, 0);
            EXPECT_EQ(format_plc2_address(record), k.canonical);
            EXPECT_EQ(cursor - text.data(), k.stop);
        } else {
            // After an error only the bounds are checked: the cursor may stand anywhere from the
            // start of the text to its terminating NUL.
            EXPECT_GE(cursor, text.data());
            EXPECT_LE(cursor, text.data() + text.size());
        }
    }
}

// Upper case reaches past the address to the end of the text, while the cursor stops at offset 3,
// right after T30.
TEST(ParsePlc2Address, UpperCasesTheCallersText) {
    std::string text = "t30 rest";
    char* cursor = text.data();
    Plc2Address record;
    EXPECT_EQ(parse_plc2_address(cursor, record), -1);
    EXPECT_EQ(text, "T30 REST");
    EXPECT_EQ(cursor, text.data() + 3);
}

// The bit part is octal for all kinds, even where the full text is not: file length 999 is 999 in
// the full text but 1747 as bit part. A state of 5 prints as 1 in full and as 05 alone. Kinds
// without a data-table word give "t=" and the kind number as word part, and the unlisted kinds 9
// and 255 give "?" in full.
TEST(FormatPlc2Address, EveryKind) {
    struct Case {
        Plc2Address r;
        const char* full;
        const char* word;
        const char* bit;
    };
    const Case cases[] = {
        {{ADDR_NONE, 0, 8, 7}, "???", "???", "??"},
        {{ADDR_BIT, 0, 8, 7}, "010/07", "010", "07"},
        {{ADDR_BIT, 0, 8191, 15}, "17777/17", "17777", "17"},
        {{ADDR_WORD, 0, 8, 0}, "010", "010", "00"},
        {{ADDR_FILE, 0, 8, 0}, "#010", "#010", "00"},
        {{ADDR_TIMER, 0, 8, 0}, "T010", "T010", "00"},
        {{ADDR_COUNTER, 0, 8, 0}, "C010", "C010", "00"},
        {{ADDR_STATE, 0, 8, 5}, "010:1", "010", "05"},
        {{ADDR_STATE, 0, 8, 0}, "010:0", "010", "00"},
        {{ADDR_FILE_LENGTH, 0, 8191, 999}, "#17777/999", "#17777", "1747"},
        {{ADDR_LABEL, 0, 63, 0}, "L77", "t=8", "00"},
        {{ADDR_DECIMAL, 0, 65535, 0}, "65535", "t=10", "00"},
        {{ADDR_DECIMAL_ALT, 0, 12, 0}, "12", "t=11", "00"},
        {{ADDR_HEX, 0, 0xBEEF, 0}, "beef", "t=13", "00"},
        {{9, 0, 1, 0}, "?", "t=9", "00"},
        {{255, 0, 65535, 65535}, "?", "t=255", "177777"},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.full);
        EXPECT_EQ(format_plc2_address(k.r), k.full);
        EXPECT_EQ(format_plc2_word(k.r), k.word);
        EXPECT_EQ(format_plc2_bit(k.r), k.bit);
    }
}

// Every 16-bit word and bit value gives the text of the C library's formatted print.
TEST(FormatPlc2Address, MatchesFormattedPrintOverEveryValue) {
    // Formats with a single number ignore b. The longest text, 177777/177777, takes 14 characters
    // with its NUL, well within the buffer.
    auto printed = [](const char* format, unsigned a, unsigned b = 0) {
        char text[32];
        std::snprintf(text, sizeof text, format, a, b);
        return std::string(text);
    };
    // Steps by 1 up to 1100 and by 7 from there, which lands exactly on 65535 (1100 + 7 * 9205),
    // so both ends of the range are tested.
    for (unsigned v = 0; v <= 0xFFFF; v += (v < 1100 ? 1 : 7)) {
        const auto w = static_cast<std::uint16_t>(v);
        const std::uint16_t b = static_cast<std::uint16_t>(0xFFFF - v);
        // ASSERT ends the test at the first mismatch, so one formatting error does not repeat for
        // thousands of values.
        ASSERT_EQ(format_plc2_address({ADDR_BIT, 0, w, b}), printed("%03o/%02o", w, b));
        ASSERT_EQ(format_plc2_address({ADDR_WORD, 0, w, b}), printed("%03o", w));
        ASSERT_EQ(format_plc2_address({ADDR_TIMER, 0, w, 0}), printed("T%03o", w));
        // b runs down from 0xFFFF and is 0 only at the last value of v, the one time the ":0" form
        // is expected here.
        ASSERT_EQ(format_plc2_address({ADDR_STATE, 0, w, b}), printed(b != 0 ? "%03o:1" : "%03o:0", w));
        ASSERT_EQ(format_plc2_address({ADDR_FILE_LENGTH, 0, w, b}), printed("#%03o/%u", w, b));
        ASSERT_EQ(format_plc2_address({ADDR_LABEL, 0, w, 0}), printed("L%02o", w));
        ASSERT_EQ(format_plc2_address({ADDR_DECIMAL, 0, w, 0}), printed("%u", w));
        ASSERT_EQ(format_plc2_address({ADDR_HEX, 0, w, 0}), printed("%x", w));
        ASSERT_EQ(format_plc2_word({ADDR_FILE, 0, w, 0}), printed("#%03o", w));
        ASSERT_EQ(format_plc2_bit({ADDR_BIT, 0, 0, w}), printed("%02o", w));
    }
}

TEST(Plc2AddressHash, CheckValues) {
    std::uint16_t crc = 0;
    // 0xBB3D is the well-known check value of this CRC for the digits 1 to 9 with a start value of
    // 0.
    for (char c : std::string("123456789")) crc = crc16_step(crc, static_cast<std::uint8_t>(c));
    EXPECT_EQ(crc, 0xBB3D);

    Plc2Address r{ADDR_BIT, 0, 8, 7};
    std::array<std::uint8_t, PLC2_PACKED_SIZE> block;
    // The fill shows that packing writes the four trailing zeros itself.
    block.fill(0xEE);
    pack_plc2_address(r, block);
    EXPECT_EQ(block, (std::array<std::uint8_t, 10>{1, 0, 8, 0, 7, 0, 0, 0, 0, 0}));
    EXPECT_EQ(plc2_address_hash(block), 0x0DC8);
    EXPECT_EQ(plc2_address_hash(r), 0x0DC8);

    // With a start value of 0, zero bytes leave the CRC at 0.
    std::array<std::uint8_t, 6> zero{};
    EXPECT_EQ(plc2_address_hash(zero), 0);
}

TEST(Plc2AddressHash, StoredFormIsLittleEndian) {
    // Both numbers have two different bytes, so a swapped order cannot pass: 0x1234 must be stored
    // as 34 12.
    Plc2Address r{ADDR_FILE_LENGTH, 0, 0x1234, 0x03E7};
    std::array<std::uint8_t, PLC2_KEY_SIZE> key;
    store_plc2_address(r, key);
    EXPECT_EQ(key, (std::array<std::uint8_t, 6>{7, 0, 0x34, 0x12, 0xE7, 0x03}));
    Plc2Address back = load_plc2_address(key);
    EXPECT_EQ(back.kind, r.kind);
    EXPECT_EQ(back.word, r.word);
    EXPECT_EQ(back.bit, r.bit);
}

TEST(ComparePlc2Address, Order) {
    struct Case {
        Plc2Address a, b;
        // 6 is the key length that the address index passes in this place. It is nonzero, so file
        // records are then ordered by their bit field as well.
        int file_bits;
        int expected;
    };
    const Case cases[] = {
        {{ADDR_BIT, 0, 8000, 15}, {ADDR_WORD, 0, 1, 0}, 0, 0},  // every bit before every word
        {{ADDR_WORD, 0, 1, 0}, {ADDR_BIT, 0, 8000, 15}, 0, 2},
        {{ADDR_WORD, 0, 7, 0}, {ADDR_WORD, 0, 8, 0}, 0, 0},
        {{ADDR_WORD, 0, 8, 3}, {ADDR_WORD, 0, 8, 5}, 6, 1},       // words: bits never count
        {{ADDR_LABEL, 0, 8, 3}, {ADDR_LABEL, 0, 8, 5}, 6, 1},
        {{ADDR_FILE, 0, 8, 3}, {ADDR_FILE, 0, 8, 5}, 0, 1},
        {{ADDR_FILE, 0, 8, 3}, {ADDR_FILE, 0, 8, 5}, 6, 0},
        {{ADDR_FILE, 0, 8, 5}, {ADDR_FILE, 0, 8, 3}, 6, 2},
        {{ADDR_BIT, 0, 8, 3}, {ADDR_BIT, 0, 8, 5}, 0, 0},
        {{ADDR_BIT, 0, 8, 5}, {ADDR_BIT, 0, 8, 5}, 0, 1},
        {{ADDR_STATE, 0, 8, 1}, {ADDR_STATE, 0, 8, 0}, 0, 2},
        {{ADDR_FILE_LENGTH, 0, 0xFFFF, 0}, {ADDR_FILE_LENGTH, 0, 1, 0}, 0, 2},  // unsigned words
    };
    // Records and stored keys must sort alike. In the last row 0xFFFF sorts after 1; read as a
    // signed number it would be -1 and sort before.
    for (const Case& k : cases) {
        EXPECT_EQ(compare_plc2_address(k.a, k.b, k.file_bits), k.expected);
        std::array<std::uint8_t, 6> ka, kb;
        store_plc2_address(k.a, ka);
        store_plc2_address(k.b, kb);
        EXPECT_EQ(compare_plc2_address(ka.data(), kb.data(), k.file_bits), k.expected);
    }
}

// Only the first two characters count, so TDX is found as TD. Several mnemonics share a bit: EN,
// CU and TE are all 15, which is octal 17. Rows that find nothing expect 99, the preset of the
// loop, because the bit must stay unchanged.
TEST(Plc2BitMnemonic, KnownPairsOnly) {
    struct Case {
        const char* text;
        int found;
        std::uint16_t bit;
    };
    const Case cases[] = {{"EN", 1, 15}, {"DN", 1, 13}, {"CU", 1, 15}, {"CD", 1, 14}, {"OV", 1, 12},
                          {"UN", 1, 12}, {"TE", 1, 15}, {"TDX", 1, 13}, {"dn", 0, 99}, {"D", 0, 99},
                          {"", 0, 99},   {"XX", 0, 99}};
    for (const Case& k : cases) {
        std::uint16_t bit = 99;
        EXPECT_EQ(plc2_bit_mnemonic(k.text, bit), k.found) << k.text;
        EXPECT_EQ(bit, k.bit) << k.text;
    }
}

}  // namespace
