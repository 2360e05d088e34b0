// Builders of small program files for the msgstrip tests.
#pragma once

#include <string>

namespace lobtest {

inline std::string u16(unsigned v) { return std::string{char(v & 0xFF), char((v >> 8) & 0xFF)}; }

inline const std::string kSignature = u16(3292);

// One record: type, length, data, length again.
inline std::string record(unsigned char type, const std::string& data) {
    return std::string(1, char(type)) + u16(unsigned(data.size())) + data + u16(unsigned(data.size()));
}

}  // namespace lobtest
