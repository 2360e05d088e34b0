// The rung comment store (.CMT): one file cut into blocks of `blocksz` bytes.
//
// Block b starts at file offset b * blocksz (unsigned 32-bit). Block 0 holds the header; the FAT and
// the directory occupy whole blocks wherever the header says; every other block a chain reaches holds
// comment text. All numbers are little-endian.
//
// Header, the first 20 bytes of block 0 (the rest of block 0 is written as zeros):
//   OFFSET SIZE FIELD     MEANING
//        0 u16  magic     CMT_MAGIC (0x0ADE); anything else is no comment store
//        2 u16  dirsize   bytes reserved for the directory, whole blocks, at least one
//        4 u32  dirloc    file offset of the first directory block
//        8 u16  fatsize   bytes of the stored FAT, whole blocks
//       10 u32  fatloc    file offset of the first FAT block
//       14 u16  dirused   directory entries in use: the first dirused of the directory
//       16 u16  blocksz   block size in bytes, 20 to 9990
//       18 u16  revision  written as 0, never checked
//
// FAT: fatsize / 2 signed 16-bit entries, entry b describing block b:
//   FAT_FREE (-9999)       block b is free
//   FAT_SYSTEM (0)         header, FAT or directory block; entry 0 is always 0
//   1 .. 32767             block b is full and the comment goes on in the block named
//   FAT_END_FULL (-9990)   last block of a comment, holding blocksz bytes of it
//   -1 .. -(blocksz - 1)   last block of a comment, holding that many bytes
// A chain is a comment's blocks, from its directory entry's fat1st along the next-block entries to
// a negative entry. The FAT's chain count is its number of negative entries other than FAT_FREE.
//
// Directory entry, 8 bytes (the directory holds dirused of them from dirloc on):
//   OFFSET SIZE FIELD     MEANING
//        0 u16  rnum      bits 0-12 rung number; bits 13-15 bits 7-9 of rung_ext
//        2 s16  fat1st    first block of the comment; -1 for an entry without a comment
//        4 u8   iout      instruction code, 0xFF none (in a search key: any instruction)
//        5 u8   packed    bits 0-6 bits 0-6 of rung_ext; bit 7 no_rung
//        6 u16  hash      hash of the instruction's address; 0 none (in a search key: any address)
// rung_ext is a 10-bit value of other software: entries are always copied whole so it survives.
//
// Comment body, as stored along a chain: u16 line count, then the text lines, each ending with a
// line feed. Its length (line count included) is at most 65535 bytes; one read from text is at most
// RUNG_COMMENT_CAPACITY bytes.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>

inline constexpr std::uint16_t CMT_MAGIC = 0x0ADE;
inline constexpr std::size_t CMT_HEADER_SIZE = 20;
inline constexpr std::size_t CMT_ENTRY_SIZE = 8;
inline constexpr std::uint16_t CMT_MIN_BLOCK_SIZE = 20;
// The largest block size: a partial last block is marked with minus its byte count, and counts of
// 9990 and 9999 would read as FAT_END_FULL and FAT_FREE. A store with larger blocks is damaged.
inline constexpr std::uint16_t CMT_MAX_BLOCK_SIZE = 9990;
// The header's sizes (dirsize, fatsize) and chain lengths are 16-bit byte counts.
inline constexpr std::uint32_t CMT_MAX_BYTES = 0xFFFF;
// Next-block entries are positive 16-bit values: no block beyond this one can be chained.
inline constexpr std::uint32_t CMT_MAX_FAT_ENTRIES = 0x7FFF;

// Header field offsets.
inline constexpr std::size_t kHeaderMagic = 0;
inline constexpr std::size_t kHeaderDirSize = 2;
inline constexpr std::size_t kHeaderDirLoc = 4;
inline constexpr std::size_t kHeaderFatSize = 8;
inline constexpr std::size_t kHeaderFatLoc = 10;
inline constexpr std::size_t kHeaderDirUsed = 14;
inline constexpr std::size_t kHeaderBlockSize = 16;
inline constexpr std::size_t kHeaderRevision = 18;

// Directory entry field offsets.
inline constexpr std::size_t kEntryRnum = 0;
inline constexpr std::size_t kEntryFat1st = 2;
inline constexpr std::size_t kEntryIout = 4;
inline constexpr std::size_t kEntryPacked = 5;
inline constexpr std::size_t kEntryHash = 6;

// FAT values.
inline constexpr std::int16_t FAT_FREE = -9999;
inline constexpr std::int16_t FAT_SYSTEM = 0;
inline constexpr std::int16_t FAT_END_FULL = -9990;

// iout of an entry without an instruction.
inline constexpr std::uint8_t CMT_NO_INSTRUCTION = 0xFF;
// fat1st of an entry that carries no comment.
inline constexpr std::int16_t CMT_NO_CHAIN = -1;

struct CmtHeader {
    std::uint16_t magic = CMT_MAGIC;
    std::uint16_t dirsize = 0;
    std::uint32_t dirloc = 0;
    std::uint16_t fatsize = 0;
    std::uint32_t fatloc = 0;
    std::uint16_t dirused = 0;
    std::uint16_t blocksz = 0;
    std::uint16_t revision = 0;
};

// `in` holds CMT_HEADER_SIZE bytes.
CmtHeader cmt_decode_header(std::span<const std::uint8_t> in);
// `out` holds CMT_HEADER_SIZE bytes.
void cmt_encode_header(const CmtHeader& header, std::span<std::uint8_t> out);

struct CmtDirEntry {
    std::uint16_t rnum = 0;
    std::int16_t fat1st = CMT_NO_CHAIN;
    std::uint8_t iout = CMT_NO_INSTRUCTION;
    std::uint8_t packed = 0;
    std::uint16_t hash = 0;

    std::uint16_t rung() const { return rnum & 0x1FFF; }
    // Replaces the rung number's 13 bits; bits 13-15 (part of rung_ext) stay.
    void set_rung(std::uint16_t rung) { rnum = static_cast<std::uint16_t>((rnum & 0xE000) | (rung & 0x1FFF)); }
    std::uint16_t rung_ext() const {
        return static_cast<std::uint16_t>(((rnum >> 13) << 7) | (packed & 0x7F));
    }
    void set_rung_ext(std::uint16_t ext) {
        rnum = static_cast<std::uint16_t>((rnum & 0x1FFF) | (((ext >> 7) & 0x7) << 13));
        packed = static_cast<std::uint8_t>((packed & 0x80) | (ext & 0x7F));
    }
    bool no_rung() const { return (packed & 0x80) != 0; }
    void set_no_rung(bool on) { packed = static_cast<std::uint8_t>(on ? (packed | 0x80) : (packed & 0x7F)); }
    bool has_no_rung_number() const { return rung() == 0; }
    bool any_instruction() const { return iout == CMT_NO_INSTRUCTION; }

    bool operator==(const CmtDirEntry&) const = default;
};

// `in` holds CMT_ENTRY_SIZE bytes.
CmtDirEntry cmt_decode_entry(std::span<const std::uint8_t> in);
// `out` holds CMT_ENTRY_SIZE bytes.
void cmt_encode_entry(const CmtDirEntry& entry, std::span<std::uint8_t> out);

// Writes the FAT entries as 2 * fat.size() bytes into `out`.
void cmt_encode_fat(std::span<const std::int16_t> fat, std::span<std::uint8_t> out);

// Capacity of the text buffer of a comment read from text: its body never passes this.
inline constexpr std::uint16_t RUNG_COMMENT_CAPACITY = 32767;
inline constexpr std::size_t RUNG_COMMENT_HEADER_SIZE = 201;

// One comment on its way between the text form and a store.
struct RungComment {
    std::uint16_t capacity = 0;  // size of `text`, RUNG_COMMENT_CAPACITY once allocated
    std::uint16_t length = 0;    // bytes of `text` in use, the 2-byte line count included
    std::array<char, RUNG_COMMENT_HEADER_SIZE> header{};  // the "**HEADER**" line, NUL-terminated
    std::unique_ptr<std::uint8_t[]> text;  // the body: u16 line count, then the lines
    bool truncated = false;  // lines were dropped because they would pass `capacity`

    std::span<const std::uint8_t> body() const { return {text.get(), length}; }
};

// Allocates the comment's text buffer (capacity RUNG_COMMENT_CAPACITY); false when memory is short.
bool rung_comment_allocate(RungComment& comment);
void rung_comment_free(RungComment& comment);
