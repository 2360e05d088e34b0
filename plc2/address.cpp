/*
 * Converts addresses between text, the Plc2Address record and a fixed-size stored key, and
 * compares and hashes them. Parsing takes a kind from the prefix, reads the word in octal through
 * NumberScanner, and lets a suffix change the kind; the formatters turn a record back into text.
 * store_plc2_address and load_plc2_address hold the key layout, and packing, the comparison of
 * stored keys and the hash of a record go through them so that they agree on it.
 */
#include "plc2/address.h"

#include <cerrno>
#include <string>
#include <utility>
#include <cstdlib>

#include "common/coding.h"

namespace {

struct BitMnemonic {
    char text[3];
    std::uint16_t bit;
};

// Several names share a bit, for example EN, CU and TE with 15, so a bit number cannot be turned
// back into one name.
constexpr BitMnemonic kBitMnemonics[] = {
    {"EN", 15}, {"DN", 13}, {"CU", 15}, {"CD", 14}, {"OV", 12}, {"UN", 12}, {"TE", 15}, {"TD", 13},
};

constexpr std::uint16_t kMaxBit = 15;
constexpr std::uint16_t kMaxLabel = 63;
constexpr std::uint16_t kMinFileLength = 1;
constexpr std::uint16_t kMaxFileLength = 999;
constexpr std::uint16_t kMaxState = 1;
// Largest value of the 16-bit fields; the classic reading caps its sum just above it.
constexpr long kMaxNumber = 65535;

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// Reads a number for the parser. On success stores the value and moves `p` behind the number. On
// failure returns false with `error_at` the character where the error lies.
class NumberScanner {
public:
    explicit NumberScanner(Plc2NumberReader reader) : reader_(reader) {}

    // The two readings differ in detail. strtol stops before a digit outside the base and succeeds
    // with what came before: octal "18" gives 1 with `p` on the 8. The classic reading fails at
    // that 8. strtol also skips leading blanks and accepts a sign, unless the caller has checked
    // for a digit first.
    bool read(char*& p, int base, long low, long high, long& value, const char*& error_at) const {
        const char* start = p;
        if (reader_ == Plc2NumberReader::strtol) {
            // strtol sets errno on overflow but does not clear it, so an old ERANGE would look
            // like a failure here.
            errno = 0;
            char* end = nullptr;
            value = std::strtol(p, &end, base);
            if (end == p || errno == ERANGE || value < low || value > high) {
                error_at = start;
                return false;
            }
            p = end;
            return true;
        }
        // Classic reading, digit by digit. Octal must have at least one digit and may not run into
        // an 8 or 9; the decimal callers have made sure a digit is there.
        value = 0;
        bool too_big = false;
        int digits = 0;
        for (; is_digit(*p); ++p, ++digits) {
            int d = *p - '0';
            if (d >= base) {
                error_at = p;
                return false;
            }
            value = value * base + d;
            if (value > kMaxNumber) {
                too_big = true;
                value = kMaxNumber + 1;  // keeps the sum bounded however long the digit run is
            }
        }
        // A value out of range is reported at its first digit, although `p` is already behind the
        // digits. For a label, "100" is octal for 64, above kMaxLabel, and fails this way.
        if (digits == 0 || too_big || value < low || value > high) {
            error_at = start;
            return false;
        }
        return true;
    }

private:
    Plc2NumberReader reader_;
};

// Builds the short texts of the formatters: what snprintf gives for "%0*o", "%u" and "%x" of a 16-bit
// value, without a formatted print for every address.
class Text {
public:
    Text& put(char c) {
        text_[n_++] = c;
        return *this;
    }
    // The digits of `value` in `base` (8, 10 or 16, lower case), zeros in front up to `width` digits.
    Text& number(unsigned value, unsigned base, int width = 1) {
        // Digits come out lowest first and are copied in reverse. number(5, 8, 3) collects "5",
        // puts two zeros in front and gives "005". The do loop makes sure that 0 still yields one
        // digit.
        char digits[12];
        int n = 0;
        do {
            digits[n++] = "0123456789abcdef"[value % base];
            value /= base;
        } while (value > 0);
        for (int i = n; i < width; ++i) text_[n_++] = '0';
        while (n > 0) text_[n_++] = digits[--n];
        return *this;
    }
    Text& octal(unsigned value, int width) { return number(value, 8, width); }
    // The length is passed because text_ has no terminating zero.
    std::string take() const { return std::string(text_, static_cast<std::size_t>(n_)); }

private:
    // Room for the longest text: a prefix, six octal digits, a separator and six more digits.
    char text_[24];
    int n_ = 0;
};

}  // namespace

// Returns -1 on success, otherwise the offset of the error from the start of the text. `cursor`
// moves to where reading stopped in both cases, and after a failure the record may be partly
// filled. "T034/13" ends as ADDR_BIT with word 28 and bit 11: the suffix replaces the timer kind.
std::int16_t parse_plc2_address(char*& cursor, Plc2Address& record, Plc2NumberReader reader) {
    char* const start = cursor;
    // The programs keep the "C" locale, where upper case means a..z only.
    for (char* q = start; *q != '\0'; ++q) {
        // Changes the caller's buffer up to its end, including text behind the address.
        if (*q >= 'a' && *q <= 'z') *q = static_cast<char>(*q - 'a' + 'A');
    }
    record = Plc2Address{};
    NumberScanner numbers(reader);
    char* p = start;
    const char* error_at = nullptr;
    long value = 0;
    // Offsets count from the original start, so skipped leading blanks are included.
    auto fail = [&](const char* at) {
        cursor = p;
        return static_cast<std::int16_t>(at - start);
    };

    while (*p == ' ') ++p;

    if (*p == 'L') {
        record.kind = ADDR_LABEL;
        ++p;
        if (!numbers.read(p, 8, 0, kMaxLabel, value, error_at)) return fail(error_at);
        record.word = static_cast<std::uint16_t>(value);
        cursor = p;
        return -1;
    }

    record.kind = ADDR_WORD;
    // Remembered apart from the kind, because it decides how the number after the separator is
    // read.
    bool file_address = false;
    if (*p == '#') {
        record.kind = ADDR_FILE;
        file_address = true;
        ++p;
    } else if (*p == 'T') {
        record.kind = ADDR_TIMER;
        ++p;
    } else if (*p == 'C') {
        record.kind = ADDR_COUNTER;
        ++p;
    }

    // Also keeps strtol from accepting a blank or a sign in front of the word.
    if (!is_digit(*p)) return fail(p);
    if (!numbers.read(p, 8, 0, PLC2_MAX_WORD, value, error_at)) return fail(error_at);
    record.word = static_cast<std::uint16_t>(value);

    // A bare word must be followed by one of these ends. After a suffix the next character is not
    // checked, so the caller has to look at `cursor`.
    switch (*p) {
        case '\0':
        case ' ':
        case '=':
            cursor = p;
            return -1;
        case '.':
        case '/':
            ++p;
            if (is_digit(*p)) {
                // A file length is decimal from 1 to 999, a bit octal from 0 to 17. "/10"
                // therefore means 10 after a file address and 8 otherwise.
                bool ok = file_address ? numbers.read(p, 10, kMinFileLength, kMaxFileLength, value, error_at)
                                       : numbers.read(p, 8, 0, kMaxBit, value, error_at);
                if (!ok) return fail(error_at);
                record.bit = static_cast<std::uint16_t>(value);
            } else {
                std::uint16_t bit = 0;
                if (plc2_bit_mnemonic(p, bit) == 0) return fail(p);
                record.bit = bit;
                p += 2;
            }
            record.kind = file_address ? ADDR_FILE_LENGTH : ADDR_BIT;
            cursor = p;
            return -1;
        case ':':
            ++p;
            if (!is_digit(*p)) return fail(p);
            if (!numbers.read(p, 10, 0, kMaxState, value, error_at)) return fail(error_at);
            record.kind = ADDR_STATE;
            record.bit = static_cast<std::uint16_t>(value);
            cursor = p;
            return -1;
        default:
            return fail(p);
    }
}

// Words and bits print in octal, a file length in decimal: word 8 with bit 15 gives "010/17" as
// ADDR_BIT, and word 8 with length 12 gives "#010/12".
std::string format_plc2_address(const Plc2Address& r) {
    Text t;
    switch (r.kind) {
        case ADDR_BIT: return t.octal(r.word, 3).put('/').octal(r.bit, 2).take();
        case ADDR_WORD: return t.octal(r.word, 3).take();
        case ADDR_FILE: return t.put('#').octal(r.word, 3).take();
        case ADDR_TIMER: return t.put('T').octal(r.word, 3).take();
        case ADDR_COUNTER: return t.put('C').octal(r.word, 3).take();
        case ADDR_STATE: return t.octal(r.word, 3).put(':').put(r.bit != 0 ? '1' : '0').take();
        case ADDR_FILE_LENGTH: return t.put('#').octal(r.word, 3).put('/').number(r.bit, 10).take();
        case ADDR_LABEL: return t.put('L').octal(r.word, 2).take();
        case ADDR_NONE: return "???";
        case ADDR_DECIMAL:
        case ADDR_DECIMAL_ALT: return t.number(r.word, 10).take();
        case ADDR_HEX: return t.number(r.word, 16).take();
        default: return "?";
    }
}

std::string format_plc2_word(const Plc2Address& r) {
    Text t;
    switch (r.kind) {
        case ADDR_NONE: return "???";
        case ADDR_BIT:
        case ADDR_WORD:
        case ADDR_STATE: return t.octal(r.word, 3).take();
        case ADDR_FILE:
        case ADDR_FILE_LENGTH: return t.put('#').octal(r.word, 3).take();
        case ADDR_TIMER: return t.put('T').octal(r.word, 3).take();
        case ADDR_COUNTER: return t.put('C').octal(r.word, 3).take();
        // Kinds without a word form show their number in decimal.
        default: return t.put('t').put('=').number(r.kind, 10).take();
    }
}

std::string format_plc2_bit(const Plc2Address& r) {
    if (r.kind == ADDR_NONE) return "??";
    // Octal whatever the kind, so a file length of 12 shows as "14" here.
    return Text().octal(r.bit, 2).take();
}

// Returns 0 for less, 1 for equal and 2 for greater, not the usual negative, zero and positive.
// Kind decides first, then word, then bit.
int compare_plc2_address(const Plc2Address& a, const Plc2Address& b, int compare_file_bits) {
    if (a.kind != b.kind) return a.kind < b.kind ? 0 : 2;
    if (a.word != b.word) return a.word < b.word ? 0 : 2;
    // The bit plays no part for these kinds, nor for ADDR_FILE unless compare_file_bits is set.
    if (a.kind == ADDR_LABEL || a.kind == ADDR_WORD) return 1;
    if (a.kind == ADDR_FILE && compare_file_bits == 0) return 1;
    if (a.bit != b.bit) return a.bit < b.bit ? 0 : 2;
    return 1;
}

// Both pointers must have PLC2_KEY_SIZE readable bytes behind them.
int compare_plc2_address(const std::uint8_t* a, const std::uint8_t* b, int compare_file_bits) {
    return compare_plc2_address(load_plc2_address(std::span<const std::uint8_t, PLC2_KEY_SIZE>(a, PLC2_KEY_SIZE)),
                                load_plc2_address(std::span<const std::uint8_t, PLC2_KEY_SIZE>(b, PLC2_KEY_SIZE)),
                                compare_file_bits);
}

void store_plc2_address(const Plc2Address& record, std::span<std::uint8_t, PLC2_KEY_SIZE> key) {
    key[PLC2_KEY_KIND] = record.kind;
    // Written as zero whatever the record holds, so that a leftover value cannot change the hash
    // of the address.
    key[PLC2_KEY_RESERVED] = 0;
    coding::put_u16le(key, PLC2_KEY_WORD, record.word);
    coding::put_u16le(key, PLC2_KEY_BIT, record.bit);
}

Plc2Address load_plc2_address(std::span<const std::uint8_t, PLC2_KEY_SIZE> key) {
    Plc2Address r;
    r.kind = key[PLC2_KEY_KIND];
    r.reserved = key[PLC2_KEY_RESERVED];
    r.word = coding::get_u16le(key, PLC2_KEY_WORD);
    r.bit = coding::get_u16le(key, PLC2_KEY_BIT);
    return r;
}

// The bytes behind the key are zeroed, so equal addresses give identical blocks.
void pack_plc2_address(const Plc2Address& record, std::span<std::uint8_t, PLC2_PACKED_SIZE> block) {
    store_plc2_address(record, block.first<PLC2_KEY_SIZE>());
    for (std::size_t i = PLC2_KEY_SIZE; i < PLC2_PACKED_SIZE; ++i) block[i] = 0;
}

// One byte of the reflected CRC-16 with polynomial 0x8005, computed without a table. The shifts
// and the parity term together give what the table entry for `t` would: from crc 0, byte 1 gives
// 0xC0C1 and byte 3, with even parity, 0x0140.
std::uint16_t crc16_step(std::uint16_t crc, std::uint8_t byte) {
    unsigned t = (crc ^ byte) & 0xFFu;
    unsigned next = (crc >> 8) ^ (t << 6) ^ (t << 7);
    unsigned parity = t;
    // Each fold XORs one half onto the other until the lowest bit is the parity of all eight.
    parity ^= parity >> 4;
    parity ^= parity >> 2;
    parity ^= parity >> 1;
    if (parity & 1u) next ^= 0xC001u;
    return static_cast<std::uint16_t>(next);
}

// Runs over the key forwards and then backwards. Bytes behind the key are ignored, so a packed
// block hashes like its bare key; input shorter than a key gives 0.
std::uint16_t plc2_address_hash(std::span<const std::uint8_t> stored) {
    if (stored.size() < PLC2_KEY_SIZE) return 0;
    std::uint16_t crc = 0;
    for (std::size_t i = 0; i < PLC2_KEY_SIZE; ++i) crc = crc16_step(crc, stored[i]);
    // Testing before the decrement lets the unsigned index reach 0 without wrapping.
    for (std::size_t i = PLC2_KEY_SIZE; i-- > 0;) crc = crc16_step(crc, stored[i]);
    return crc;
}

// Goes through the stored form, so a record and its key bytes hash alike.
std::uint16_t plc2_address_hash(const Plc2Address& record) {
    std::uint8_t key[PLC2_KEY_SIZE];
    store_plc2_address(record, key);
    return plc2_address_hash(std::span<const std::uint8_t>(key));
}

// Returns 1 and sets `bit` on a match, otherwise 0 with `bit` untouched. Only two characters are
// compared, in upper case, which the parser has already ensured; what follows them is not looked
// at.
int plc2_bit_mnemonic(const char* text, std::uint16_t& bit) {
    if (text[0] == '\0') return 0;
    for (const BitMnemonic& m : kBitMnemonics) {
        if (text[0] == m.text[0] && text[1] == m.text[1]) {
            bit = m.bit;
            return 1;
        }
    }
    return 0;
}
