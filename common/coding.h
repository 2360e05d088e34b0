// Little-endian encoding of the fixed-width numbers that every file format here stores.
// Every number that meets the disk goes through these helpers; no struct is ever copied to a file.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <span>

namespace coding {

inline void put_u16le(std::span<std::uint8_t> out, std::size_t at, std::uint16_t v) {
    out[at] = static_cast<std::uint8_t>(v);
    out[at + 1] = static_cast<std::uint8_t>(v >> 8);
}

inline void put_u32le(std::span<std::uint8_t> out, std::size_t at, std::uint32_t v) {
    for (std::size_t i = 0; i < 4; ++i) out[at + i] = static_cast<std::uint8_t>(v >> (8 * i));
}

inline std::uint16_t get_u16le(std::span<const std::uint8_t> in, std::size_t at) {
    return static_cast<std::uint16_t>(in[at] | (in[at + 1] << 8));
}

inline std::uint32_t get_u32le(std::span<const std::uint8_t> in, std::size_t at) {
    std::uint32_t v = 0;
    for (std::size_t i = 0; i < 4; ++i) v |= static_cast<std::uint32_t>(in[at + i]) << (8 * i);
    return v;
}

inline std::int16_t get_i16le(std::span<const std::uint8_t> in, std::size_t at) {
    return static_cast<std::int16_t>(get_u16le(in, at));
}

inline std::int32_t get_i32le(std::span<const std::uint8_t> in, std::size_t at) {
    return static_cast<std::int32_t>(get_u32le(in, at));
}

// An 8-byte little-endian IEEE 754 double.
inline double get_f64le(std::span<const std::uint8_t> in, std::size_t at) {
    const std::uint64_t bits = get_u32le(in, at) | (std::uint64_t{get_u32le(in, at + 4)} << 32);
    return std::bit_cast<double>(bits);
}

}  // namespace coding
