// Rung comment stores as bytes, for the rebuild and wildcard tests: a builder that lays a store out
// block by block exactly as told (so a test can make one that looks merged into many times), the
// layout a rebuild must produce, and the store read back by the test reader (store_check.h).
//
// The builder encodes every field itself rather than through the store library, so that comparing a
// rebuilt store with rebuilt() checks the library's encoding too.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "cmtstore/format.h"

namespace storeimage {

constexpr std::int16_t kFree = FAT_FREE;
constexpr std::int16_t kEndFull = FAT_END_FULL;

// A directory entry: rnum holds the rung number in bits 0-12 and rung_ext bits 7-9 in bits 13-15,
// packed rung_ext bits 0-6 and no_rung in bit 7.
using Entry = CmtDirEntry;

// A directory key: rung word, instruction code, address hash and packed bits (no comment yet).
inline Entry key(std::uint16_t rnum, std::uint8_t iout = CMT_NO_INSTRUCTION, std::uint16_t hash = 0,
                 std::uint8_t packed = 0) {
    Entry e;
    e.rnum = rnum;
    e.iout = iout;
    e.hash = hash;
    e.packed = packed;
    return e;
}

// A comment body: u16 line count, then the lines, each ended by a line feed.
std::string body(const std::vector<std::string>& lines);

struct Comment {
    Entry entry;               // fat1st is filled in from `blocks`
    std::string body;          // empty with no blocks: an entry without a comment (fat1st -1)
    std::vector<int> blocks;   // the blocks of its chain, in chain order
};

// A finished store laid out by hand.
struct Layout {
    int blocksz = 128;
    int dir_block = 1, dir_blocks = 1;  // where the directory sits
    int fat_block = 2, fat_blocks = 1;  // where the FAT sits; its entry count is fat_blocks * blocksz / 2
    int total_blocks = 3;               // file length in blocks
    std::vector<Comment> comments;      // in directory order
};

std::string build(const Layout& layout);

// A store read back from its bytes by the test reader.
struct Parsed {
    bool ok = false;  // header, FAT and directory could be read, and the block size is at least 20
    std::uint16_t magic = 0, dirsize = 0, fatsize = 0, dirused = 0, blocksz = 0, revision = 0;
    std::uint32_t dirloc = 0, fatloc = 0;
    std::vector<std::int16_t> fat;
    std::vector<Entry> dir;
    std::vector<std::string> bodies;               // one per directory entry ("" when none)
    std::vector<std::vector<int>> chains;          // the blocks of each entry's chain
};

Parsed parse(const std::string& bytes);

// The bytes that rebuilding `comments` (non-empty bodies only, in order) into a fresh store of
// `blocksz`-byte blocks with a starting FAT of `fat_blocks` blocks must give: header, comment blocks
// from block 1 on, directory, FAT.
std::string rebuilt(const std::vector<std::pair<Entry, std::string>>& comments, int blocksz, int fat_blocks);

}  // namespace storeimage
