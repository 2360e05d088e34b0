// PLC-2 data-table addresses: text, record and stored key.
//
// Text forms (word numbers octal, 0 to PLC2_MAX_WORD):
//   010/07 bit (bit 0..17 octal, or a mnemonic: 010.DN)   010 word      #010 file
//   T010 timer   C010 counter   010:1 state (0 or 1)   #010/12 file with length 1..999 (decimal)
//   L17 label (octal 0..77)
//
// Stored form, 6 bytes (the key of the address index and the input of the hash):
//   offset size field
//   0      1    kind (Plc2AddressKind)
//   1      1    reserved, always 0
//   2      2    word, little-endian
//   4      2    bit (bit number, file length or state by kind; 0 where the kind has none), little-endian
// The packed block of pack_plc2_address is these 6 bytes followed by 4 zero bytes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

enum Plc2AddressKind : std::uint8_t {
    ADDR_NONE = 0,
    ADDR_BIT = 1,
    ADDR_WORD = 2,
    ADDR_FILE = 3,
    ADDR_TIMER = 4,
    ADDR_COUNTER = 5,
    ADDR_STATE = 6,
    ADDR_FILE_LENGTH = 7,
    ADDR_LABEL = 8,
    ADDR_DECIMAL = 10,      // numeric operands: known to the formatter only, never parsed
    ADDR_DECIMAL_ALT = 11,
    ADDR_HEX = 13,
};

inline constexpr std::uint16_t PLC2_MAX_WORD = 8191;  // octal 17777
inline constexpr std::size_t PLC2_KEY_SIZE = 6;       // stored form
inline constexpr std::size_t PLC2_PACKED_SIZE = 10;   // stored form and 4 zero bytes

// Offsets of the stored form.
inline constexpr std::size_t PLC2_KEY_KIND = 0;
inline constexpr std::size_t PLC2_KEY_RESERVED = 1;
inline constexpr std::size_t PLC2_KEY_WORD = 2;
inline constexpr std::size_t PLC2_KEY_BIT = 4;

struct Plc2Address {
    std::uint8_t kind = ADDR_NONE;  // a Plc2AddressKind
    std::uint8_t reserved = 0;      // always 0
    std::uint16_t word = 0;         // data-table word (label number for ADDR_LABEL)
    std::uint16_t bit = 0;          // bit number, file length or state, by kind
};

// How parse_plc2_address reads its numbers.
enum class Plc2NumberReader {
    classic,  // digit by digit; an octal 8 or 9 is an error at that digit (adsc2)
    strtol,   // the standard string-to-long conversion, base 8 or 10; stops at the first digit
              // that does not belong, and after 'L' accepts blanks and a sign (rnote2)
};

// Parses the address at `cursor`. First converts the text from the cursor to its end to upper case,
// in place. Returns -1 for a valid address, otherwise the error column: the offset from the cursor's
// position at the call of the character where the error lies (leading spaces count). In every case
// `record` holds what was parsed so far and the cursor is left where parsing stopped; text after a
// complete address is not examined.
std::int16_t parse_plc2_address(char*& cursor, Plc2Address& record,
                                Plc2NumberReader reader = Plc2NumberReader::classic);

// The canonical text ("010/07", "T030", "#030/12", "L77", "???" for ADDR_NONE); at most 13 characters.
std::string format_plc2_address(const Plc2Address& record);
// The prefix and word part only ("#030" for #030/12, "010" for 010/07).
std::string format_plc2_word(const Plc2Address& record);
// The bit part as two octal digits ("07"; "??" for ADDR_NONE).
std::string format_plc2_bit(const Plc2Address& record);

// Order of addresses: 0 when a sorts before b, 1 when equal, 2 when a sorts after b. Kinds first,
// then words; for equal words ADDR_LABEL and ADDR_WORD are equal, ADDR_FILE records are equal unless
// compare_file_bits is nonzero, every other kind is ordered by its bit field.
int compare_plc2_address(const Plc2Address& a, const Plc2Address& b, int compare_file_bits);
// The same on two stored forms of 6 bytes each, as the address index calls its key comparison
// (it passes the key length, 6, as the third argument).
int compare_plc2_address(const std::uint8_t* a, const std::uint8_t* b, int compare_file_bits);

// Writes the 6-byte stored form of `record`.
void store_plc2_address(const Plc2Address& record, std::span<std::uint8_t, PLC2_KEY_SIZE> key);
// Reads a stored form of 6 bytes.
Plc2Address load_plc2_address(std::span<const std::uint8_t, PLC2_KEY_SIZE> key);
// Fills the 10-byte packed block: the stored form and 4 zero bytes.
void pack_plc2_address(const Plc2Address& record, std::span<std::uint8_t, PLC2_PACKED_SIZE> block);

// Hash of the first 6 bytes of `stored` (which holds at least 6): CRC-16 over bytes 0..5, then on
// over bytes 5..0. An all-zero record hashes to 0.
std::uint16_t plc2_address_hash(std::span<const std::uint8_t> stored);
std::uint16_t plc2_address_hash(const Plc2Address& record);

// 1 and the bit number when the first two characters of `text` are a bit mnemonic (EN DN CU CD OV UN
// TE TD, upper case), else 0 with `bit` unchanged. `text` may be shorter than two characters.
int plc2_bit_mnemonic(const char* text, std::uint16_t& bit);

// One byte step of CRC-16 (reflected polynomial 0xA001, no final inversion).
std::uint16_t crc16_step(std::uint16_t crc, std::uint8_t byte);
