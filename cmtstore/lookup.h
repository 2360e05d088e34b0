// Reading a rung comment store: chains, comments, directory entries, and key search.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "cmtstore/store.h"

// A block number that can start a chain: 1 to entries - 1.
bool cmt_valid_block(const CmtFile& store, std::int32_t block);

// Length in bytes of the chain from `first` (0 for an invalid first block or one whose entry is
// FAT_FREE or FAT_SYSTEM). A next-block entry outside the FAT, a loop, a partial value larger than
// the block, or a total past 65535 bytes gives CMT_E_DAMAGED_CHAIN.
int cmt_chain_length(const CmtFile& store, std::int32_t first, std::uint16_t& length);

// Reads out.size() bytes from block * blocksz on, one block or several that follow each other
// (through the file's buffer, no seek); `got` receives the count read. Returns 0: a short count is
// the caller's to judge.
int cmt_read_block(CmtFile& store, std::span<std::uint8_t> out, std::uint32_t block, std::size_t& got);

// Reads the chain from `first` into `out`, which holds cmt_chain_length bytes. A block cut short by
// the end of the file reads as blanks ending with a line feed; a read that fails otherwise gives
// CMT_E_BLOCK_READ.
int cmt_read_chain(CmtFile& store, std::int32_t first, std::span<std::uint8_t> out);

// The whole body of the comment from `first`; an empty `body` for an empty comment.
// Codes 3110, 3111, 3181.
int cmt_read_comment(CmtFile& store, std::int32_t first, std::vector<std::uint8_t>& body);

// Reads directory entry `index` from the file (at dirloc + 8 * index); false when it cannot be read
// whole.
bool cmt_read_entry(CmtFile& store, std::uint32_t index, CmtDirEntry& entry);

// The key matches the entry when its instruction is 0xFF or equal, its rung number 0 or equal, and
// its hash 0 or equal; rung_ext, no_rung and fat1st play no part.
bool cmt_entry_matches(const CmtDirEntry& key, const CmtDirEntry& entry);

// Index of the first entry the key matches, or dir.size() when none does.
std::size_t cmt_find_entry(const CmtDirEntry& key, std::span<const CmtDirEntry> dir);
