/*
 * Checks the opcode conversion in both directions, first with chosen values at the table limits
 * and then by sending all 256 opcodes to text and back. Output variables are preset so that
 * unwanted writes are noticed.
 */
#include "plc2/mnemonics.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

TEST(LookupPlc2Opcode, BothTablesExactly) {
    struct Case {
        const char* text;
        int found;
        int opcode;
    };
    const Case cases[] = {
        {"XIC", 1, 0},    {"BST", 1, 2},    {"BND", 1, 3},    {"SQI", 1, 13}, {"OTE", 1, 0x80},
        {"EAF", 1, 0xAE}, {"ZCL", 1, 0xB0}, {"MUS", 1, 0xB6}, {"xic", 0, -1}, {"XICX", 0, -1},
        {"XI", 0, -1},
    };
    for (const Case& k : cases) {
        // 0x77 is above the condition codes and below the output codes, so a failed lookup that
        // wrote a code would be seen.
        std::uint8_t opcode = 0x77;
        EXPECT_EQ(lookup_plc2_opcode(k.text, opcode), k.found) << k.text;
        if (k.found) EXPECT_EQ(opcode, k.opcode) << k.text;
        else EXPECT_EQ(opcode, 0x77) << k.text;
    }
}

TEST(Plc2OpcodeMnemonic, ReverseTable) {
    struct Case {
        int opcode;
        int result;
        const char* text;
    };
    // 16 and 0xAF are the empty entries: valid, but with spaces as text. 17 and 0xB7 are the first
    // codes past each table.
    const Case cases[] = {
        {0, 1, "XIC"},   {14, 1, "BST"},    {15, 1, "BND"},    {16, 1, "   "},    {17, 0, "   "},
        {0x7F, 0, "   "}, {0x80, 1, "OTE"}, {0xAF, 1, "   "},  {0xB6, 1, "MUS"},  {0xB7, 0, "   "},
        {0xFE, 0, "   "}, {0xFF, 1, "   "},
    };
    for (const Case& k : cases) {
        char out[8];
        std::memset(out, 'X', sizeof out);
        EXPECT_EQ(plc2_opcode_mnemonic(static_cast<std::uint8_t>(k.opcode), out, 4), k.result) << k.opcode;
        EXPECT_STREQ(out, k.text) << k.opcode;
        // The function was told of 4 characters, so the fifth must be untouched.
        EXPECT_EQ(out[4], 'X');
    }
}

TEST(Plc2OpcodeMnemonic, SmallBufferIsLeftAlone) {
    char out[3] = {'a', 'b', 'c'};
    EXPECT_EQ(plc2_opcode_mnemonic(0, out, 3), 0);
    EXPECT_EQ(std::string(out, 3), "abc");
}

TEST(Plc2Opcodes, EveryMnemonicRoundTrips) {
    for (int op = 0; op < 256; ++op) {
        char out[4];
        // Skips refused opcodes, OPCODE_NONE and the empty entries, whose spaces are no mnemonic
        // to look up.
        if (plc2_opcode_mnemonic(static_cast<std::uint8_t>(op), out, sizeof out) == 0 || out[0] == ' ') continue;
        std::uint8_t back = 0;
        ASSERT_EQ(lookup_plc2_opcode(out, back), 1) << op;
        // The second BST and BND convert to the first.
        EXPECT_EQ(back, op == 14 ? 2 : op == 15 ? 3 : op) << op;
    }
}

}  // namespace
