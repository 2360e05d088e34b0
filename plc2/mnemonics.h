// PLC-2 instruction mnemonics and their 8-bit opcodes.
//   0..16       condition instructions (XIC XIO BST BND ...), opcode = table position
//   0x80..0xB6  output instructions (OTE OTL ...), opcode = 0x80 + table position
//   0xFF        OPCODE_NONE: no instruction
// BST and BND stand twice in the condition table (2 and 14, 3 and 15): a mnemonic converts to the
// first, both opcodes convert back to the mnemonic.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

inline constexpr std::uint8_t OPCODE_NONE = 0xFF;

// 1 with `opcode` set when `mnemonic` equals (exactly, case matters) an entry of the condition table,
// else of the output table; 0 when it is in neither. The two empty entries match an empty text.
int lookup_plc2_opcode(std::string_view mnemonic, std::uint8_t& opcode);

// Writes the mnemonic of `opcode` into `out` of `size` characters, NUL-terminated. size < 4: 0 and
// nothing written. Otherwise out first gets three spaces; OPCODE_NONE gives 1 with the spaces, an
// opcode beyond its table 0 with the spaces, a valid opcode 1 with its mnemonic (the spaces for an
// entry with an empty text).
int plc2_opcode_mnemonic(std::uint8_t opcode, char* out, std::size_t size);
