// Cutting a GCT header line into its fields and turning them into a search key.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "plc2/address.h"
#include "plc2/mnemonics.h"
#include "tools/rnote2/gct.h"

namespace {

// The tag **HEADER** fills indexes 0 to 9, so the mnemonic occupies 10 to 12 and the rung and
// address items start at 13.
constexpr std::size_t kInstructionAt = 10;
constexpr std::size_t kItemsAt = 13;
// Nine digits stay below 1,000,000,000, which fits even a 32-bit long when gct_parse_rung converts
// them.
constexpr std::size_t kMaxRungToken = 9;
constexpr std::size_t kMaxAddressToken = 15;
constexpr char kRungTag[] = "RNG:";

bool is_blank(char c) { return c == ' '; }
bool ends_token(char c) { return c == ' ' || c == '\n' || c == '\0'; }

// Clears the field first, so the text ends in a NUL as long as n is at most 24; the callers pass
// at most 3, 9 and 15.
void copy_token(std::array<char, 25>& field, const char* from, std::size_t n) {
    field.fill('\0');
    std::memcpy(field.data(), from, n);
}

}  // namespace

// A malformed item ends the cutting quietly: fields cut before it stay filled, later ones stay
// empty, and gct_parse_key judges what is there.
void gct_split_header(const char* line, HeaderFields& fields) {
    fields = HeaderFields{};
    const std::size_t length = std::strlen(line);
    if (length > kInstructionAt) {
        std::size_t n = 0;
        while (n < 3 && kInstructionAt + n < length) ++n;
        bool blanks = n == 3 && std::strncmp(line + kInstructionAt, "   ", 3) == 0;
        if (!blanks) {
            std::size_t cut = 0;
            while (cut < n && !ends_token(line[kInstructionAt + cut])) ++cut;
            copy_token(fields.instruction, line + kInstructionAt, cut);
        }
    }
    if (length <= kItemsAt) return;
    std::size_t pos = kItemsAt;
    auto skip_blanks = [&] {
        while (pos < length && is_blank(line[pos])) ++pos;
    };
    skip_blanks();
    bool rung_taken = false, address_taken = false;
    // One pass can take the rung and then the address behind it. With the address first, as in
    // "010/04 RNG:12", the first pass finds no tag and takes the address, and the second takes the
    // rung.
    while (pos < length && !(rung_taken && address_taken)) {
        if (!rung_taken && std::strncmp(line + pos, kRungTag, 4) == 0) {
            pos += 4;
            skip_blanks();
            std::size_t start = pos;
            while (pos < length && !ends_token(line[pos])) ++pos;
            std::size_t n = pos - start;
            if (n == 0 || n > kMaxRungToken) return;
            copy_token(fields.rung, line + start, n);
            skip_blanks();
            rung_taken = true;
        }
        if (address_taken || pos >= length || line[pos] == '\n') return;
        // The checks above leave pos on a character that is neither blank nor line feed, so the
        // token has at least one character and the loop moves on.
        std::size_t start = pos;
        while (pos < length && !ends_token(line[pos])) ++pos;
        std::size_t n = pos - start;
        if (n > kMaxAddressToken) return;
        copy_token(fields.address, line + start, n);
        skip_blanks();
        address_taken = true;
    }
}

int gct_parse_rung(const char* text, std::uint16_t& rung, std::uint16_t& rung_ext, bool& no_rung) {
    while (*text == ' ') ++text;
    // Also rejects an empty text, which the digit loop below would let through.
    if (*text < '0' || *text > '9') return 0;
    for (const char* p = text; *p != '\0'; ++p)
        if (*p < '0' || *p > '9') return 0;
    long value = std::strtol(text, nullptr, 10);
    // The mask keeps the rung in 0 to 8191: 8204 is 8192 + 12 and gives 12, and 8192 itself gives
    // 0.
    rung = static_cast<std::uint16_t>(static_cast<std::int16_t>(value)) & 0x1FFF;
    rung_ext = 0;
    no_rung = false;
    return 1;
}

// The fields are checked in the order instruction, address, rung, and the key is filled along the
// way. After a return of 0 it may hold some new parts, so it must not be used.
int gct_parse_key(CmtDirEntry& key, HeaderFields& fields, unsigned n) {
    const int number = static_cast<int>(n);
    int counted = 0;
    if (fields.instruction[0] != '\0') {
        std::uint8_t code = 0;
        if (!lookup_plc2_opcode(fields.instruction.data(), code)) {
            std::printf("\n%04d) illegal instruction: %s", number, fields.instruction.data());
            return 0;
        }
        key.iout = code;
        ++counted;
    } else {
        key.iout = OPCODE_NONE;
    }
    if (fields.address[0] != '\0') {
        char* cursor = fields.address.data();
        Plc2Address address;
        std::int16_t column = parse_plc2_address(cursor, address, Plc2NumberReader::strtol);
        if (column != -1) {
            // The text before the address, as in "0007: bad address: ", is 19 characters long for
            // a four-digit number; the caret line is indented by that plus the column.
            std::printf("\n%04d: bad address: %s\n", number, fields.address.data());
            // The caret stands under the offending character of the address shown above.
            std::printf("%s^", std::string(19 + (column > 0 ? column : 0), ' ').c_str());
            return 0;
        }
        std::array<std::uint8_t, PLC2_PACKED_SIZE> packed{};
        pack_plc2_address(address, packed);
        key.hash = plc2_address_hash(packed);
        ++counted;
    } else {
        key.hash = 0;
    }
    if (fields.rung[0] != '\0') {
        std::uint16_t rung = 0, ext = 0;
        bool no_rung = false;
        if (!gct_parse_rung(fields.rung.data(), rung, ext, no_rung)) {
            std::printf("\n%04d) bad rung number: %s", number, fields.rung.data());
            return 0;
        }
        key.set_rung(rung);
        key.set_rung_ext(ext);
        key.set_no_rung(no_rung);
        ++counted;
    } else {
        // An absent rung leaves the same key parts as "RNG: 0"; only `counted` tells the two
        // apart.
        key.set_rung(0);
        key.set_rung_ext(0);
        key.set_no_rung(false);
    }
    if (counted == 0) {
        std::printf("\n%04d) At least one field MUST be specified", number);
        return 0;
    }
    return 1;
}

bool gct_accept_record(const RungComment& record, CmtDirEntry& key) {
    // Counted before the checks, so rejected records take a number too and the messages give the
    // record's position in the text, from 1.
    unsigned number = ++gct_counters.records_read;
    HeaderFields fields;
    gct_split_header(record.header.data(), fields);
    // The record's message reaches standard output before the progress that follows on the error
    // stream, so a listing of both streams together keeps their order.
    if (!gct_parse_key(key, fields, number)) {
        ++gct_counters.records_rejected;
        std::fflush(stdout);
        return false;
    }
    // A cut record is still accepted, with the lines that fitted. A rejected one has returned
    // above and gets no message about its length.
    if (record.truncated) {
        std::printf("\n%04d) comment too long: the lines after byte %u were dropped", static_cast<int>(number),
                    static_cast<unsigned>(record.capacity));
        std::fflush(stdout);
    }
    return true;
}
