/*
 * Converts instruction mnemonics to opcodes and back with two tables in which the position of an
 * entry is its code. The high bit of an opcode selects the output table, the low seven bits the
 * entry.
 */
#include "plc2/mnemonics.h"

#include <cstring>

namespace {

constexpr std::uint8_t kOutputBase = 0x80;

constexpr const char* kConditionTable[] = {
    "XIC", "XIO", "BST", "BND", "IIN", "LES", "EQU", "GTB", "LIM",
    "GET", "LBL", "XIN", "XIF", "SQI", "BST", "BND", "",
};

// Entries must keep their places, since inserting one would shift the opcodes after it. The empty
// entry holds position 47, opcode 0xAF.
constexpr const char* kOutputTable[] = {
    "OTE", "OTL", "OTU", "OTD", "TON", "TOF", "RTO", "RTR", "CTU", "CTD", "CTR",
    "SCT", "PUT", "IOT", "JMP", "JSR", "ADD", "SUB", "MUL", "DIV", "MFF", "NTF",
    "MFW", "MWF", "ANF", "ORF", "XOF", "ANW", "ORW", "XOW", "DIA", "SEQ", "SQO",
    "SQL", "SFU", "SFD", "BSL", "BSR", "FFL", "FFU", "BIS", "BIR", "BTR", "BTW",
    "FRD", "TOD", "EAF", "",    "ZCL", "MCR", "RET", "TND", "SBR", "BRK", "MUS",
};

constexpr std::size_t kConditionCount = std::size(kConditionTable);  // 17
constexpr std::size_t kOutputCount = std::size(kOutputTable);        // 55
static_assert(kConditionCount == 17 && kOutputCount == 55);

}  // namespace

int lookup_plc2_opcode(std::string_view mnemonic, std::uint8_t& opcode) {
    for (std::size_t i = 0; i < kConditionCount; ++i) {
        if (mnemonic == kConditionTable[i]) {
            opcode = static_cast<std::uint8_t>(i);
            return 1;
        }
    }
    for (std::size_t i = 0; i < kOutputCount; ++i) {
        if (mnemonic == kOutputTable[i]) {
            opcode = static_cast<std::uint8_t>(kOutputBase + i);
            return 1;
        }
    }
    return 0;
}

int plc2_opcode_mnemonic(std::uint8_t opcode, char* out, std::size_t size) {
    if (size < 4) return 0;
    std::memcpy(out, "   ", 4);
    // Must come before the test of the high bit: 0xFF has that bit set and would be refused as
    // output entry 127.
    if (opcode == OPCODE_NONE) return 1;
    const char* text = nullptr;
    if (opcode & kOutputBase) {
        std::size_t index = opcode & 0x7Fu;
        if (index >= kOutputCount) return 0;
        text = kOutputTable[index];
    } else {
        if (opcode >= kConditionCount) return 0;
        text = kConditionTable[opcode];
    }
    // Copies three letters and the NUL. An empty entry is shorter than four bytes, so it is
    // skipped and the spaces stay.
    if (text[0] != '\0') std::memcpy(out, text, 4);
    return 1;
}
