// Fixtures for the data file tests: field definitions and hand-made data files.
#pragma once

#include <array>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "common/db_error.h"
#include "dbase/dbf.h"
#include "dbase/dbf_slot.h"
#include "platform/fault.h"

namespace dbftest {

// A clean fault seam and db_error for each test; every data file a test left open is closed.
class DbfTest : public ::testing::Test {
protected:
    void SetUp() override {
        plat::fault::reset();
        db_error = 0;
    }
    void TearDown() override {
        plat::fault::reset();
        for (DbfSlot& slot : dbf_slots) {
            if (slot.state != WINDOW_FREE) dbf_close(&slot);
        }
    }
};

inline FieldDef field(const char* name, char type, std::uint8_t width, std::uint8_t decimals = 0) {
    FieldDef def{};
    std::memcpy(def.name, name, strnlen(name, sizeof def.name));  // 11 characters fill all 11 bytes
    def.type = type;
    def.width = width;
    def.decimals = decimals;
    return def;
}

// "F0", "F1", ...
inline std::array<char, 11> numbered_name(int i) {
    std::array<char, 11> name{};
    std::snprintf(name.data(), name.size(), "F%d", i);
    return name;
}

// `count` character fields F0, F1, ... of `width` each.
inline std::vector<FieldDef> char_fields(int count, std::uint8_t width) {
    std::vector<FieldDef> defs;
    for (int i = 0; i < count; ++i) defs.push_back(field(numbered_name(i).data(), 'C', width));
    return defs;
}

inline void put16(std::string& s, std::size_t at, unsigned v) {
    s[at] = static_cast<char>(v & 0xFF);
    s[at + 1] = static_cast<char>((v >> 8) & 0xFF);
}

inline void put32(std::string& s, std::size_t at, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) s[at + i] = static_cast<char>((v >> (8 * i)) & 0xFF);
}

inline std::uint32_t get32(const std::string& s, std::size_t at) {
    std::uint32_t v = 0;
    for (int i = 0; i < 4; ++i) v |= static_cast<std::uint32_t>(static_cast<unsigned char>(s[at + i])) << (8 * i);
    return v;
}

inline unsigned get16(const std::string& s, std::size_t at) {
    return static_cast<unsigned char>(s[at]) | (static_cast<unsigned char>(s[at + 1]) << 8);
}

// A data file as bytes: header, descriptors, terminator and the given records (each a full record,
// deleted mark first), then the 0x1A mark. The header fields can be corrupted afterwards.
inline std::string make_dbf(const std::vector<FieldDef>& defs, const std::vector<std::string>& records,
                            std::uint8_t version = 0x03) {
    unsigned sum = 0;
    for (const FieldDef& d : defs) sum += d.width;
    std::size_t header_length = 32 * (defs.size() + 1) + 2;
    std::string s(header_length, '\0');
    s[0] = static_cast<char>(version);
    s[1] = 89;
    s[2] = 12;
    s[3] = 18;
    put32(s, 4, static_cast<std::uint32_t>(records.size()));
    put16(s, 8, static_cast<unsigned>(header_length));
    put16(s, 10, sum + 1);
    for (std::size_t i = 0; i < defs.size(); ++i) {
        std::size_t at = 32 + 32 * i;
        std::memcpy(&s[at], defs[i].name, strnlen(defs[i].name, 11));
        s[at + 11] = defs[i].type;
        s[at + 16] = static_cast<char>(defs[i].width);
        s[at + 17] = static_cast<char>(defs[i].decimals);
    }
    s[header_length - 2] = 0x0D;
    for (const std::string& r : records) s += r;
    s += '\x1A';
    return s;
}

}  // namespace dbftest
