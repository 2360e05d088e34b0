// Index file format.
//
// A file is a sequence of 512-byte pages; page n starts at byte n * 512. Page 0 is the header, every
// other page one node. Numbers are little-endian. A child page number 0 means "no child".
//
// Header page (page 0)
//   offset  size  meaning
//   0       4     root page number
//   4       4     next free page: the page the next new node takes; all lower numbers are given out
//                 (and written: the file holds at least this many pages)
//   8       4     reserved, zero
//   12      1     key length in bytes, 1..100                               (13: zero)
//   14      1     maximum entries per node = 504 / (key length + 8)        (15: zero)
//   16      1     key type code: 0 bytes ('C'), 1 doubles ('N', 'D'; key length 8), 2 user ('U')
//                 (17: zero)
//   18      1     entry size = key length + 8                               (19..23: zero)
//   24      <450  title, 1..449 characters and a zero byte; zero up to the end of the page
//
// Node page
//   offset  size  meaning
//   0       1     count: number of keys in the node                         (1..3: zero)
//   4       ...   entries, packed; the rest of the page is not significant
//
// Entry
//   offset  size        meaning
//   0       4           child page (0 in every entry of a leaf)
//   4       4           record number, signed, greater than 0 in leaves
//   8       key length  key bytes
//
// A node is a leaf when its first entry's child is 0. A leaf of count k has k entries; an internal node
// of count k has k + 1: entries 1..k carry separator pairs, entry k + 1 the rightmost child (its pair
// is written but not searched). A separator is never smaller than any pair below it, and every pair
// in the subtrees to its right is greater. While a node sits in a level buffer, an internal node's
// count byte holds its entry count (k + 1); it goes back to k when the node is written.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "btree/index.h"
#include "common/coding.h"

namespace ixfmt {

// Header fields.
inline constexpr std::size_t kHeaderRoot = 0;
inline constexpr std::size_t kHeaderNextFree = 4;
inline constexpr std::size_t kHeaderKeyLength = 12;
inline constexpr std::size_t kHeaderMaxEntries = 14;
inline constexpr std::size_t kHeaderKeyType = 16;
inline constexpr std::size_t kHeaderEntrySize = 18;
inline constexpr std::size_t kHeaderTitle = 24;
inline constexpr std::size_t kTitleMaxLength = 449;
// The bytes that ix_close rewrites: root and next free page.
inline constexpr std::size_t kHeaderPagesSize = 8;

// Node fields.
inline constexpr std::size_t kNodeCount = 0;
inline constexpr std::size_t kNodeEntries = 4;
// Bytes that the library's entry blocks may use: a node header, entries and one child field.
inline constexpr std::size_t kNodeEntryArea = 504;

// Entry fields.
inline constexpr std::size_t kEntryChild = 0;
inline constexpr std::size_t kEntryRecord = 4;
inline constexpr std::size_t kEntryKey = 8;
inline constexpr std::size_t kEntryOverhead = 8;
// Enough for the largest entry (108 bytes).
inline constexpr std::size_t kEntryBufferSize = 120;

// Key type codes.
inline constexpr std::uint8_t kTypeBytes = 0;
inline constexpr std::uint8_t kTypeDoubles = 1;
inline constexpr std::uint8_t kTypeUser = 2;
// Keys of type 1 are always 8 bytes long.
inline constexpr int kDoubleKeyLength = 8;

inline constexpr std::uint8_t entry_size_for(int key_length) {
    return static_cast<std::uint8_t>(key_length + kEntryOverhead);
}
inline constexpr std::uint8_t max_entries_for(int key_length) {
    return static_cast<std::uint8_t>(kNodeEntryArea / (key_length + kEntryOverhead));
}

// Offset of entry i (1-based) of a node.
inline constexpr std::size_t entry_offset(int i, int entry_size) {
    return kNodeEntries + static_cast<std::size_t>(i - 1) * static_cast<std::size_t>(entry_size);
}

// Accessors on one entry (a span that starts at the entry).
inline std::uint32_t entry_child(std::span<const std::uint8_t> entry) {
    return coding::get_u32le(entry, kEntryChild);
}
inline std::int32_t entry_record(std::span<const std::uint8_t> entry) {
    return coding::get_i32le(entry, kEntryRecord);
}
inline const std::uint8_t* entry_key(std::span<const std::uint8_t> entry) {
    return entry.data() + kEntryKey;
}
inline void set_entry_child(std::span<std::uint8_t> entry, std::uint32_t page) {
    coding::put_u32le(entry, kEntryChild, page);
}
inline void set_entry_record(std::span<std::uint8_t> entry, std::int32_t record) {
    coding::put_u32le(entry, kEntryRecord, static_cast<std::uint32_t>(record));
}

}  // namespace ixfmt
