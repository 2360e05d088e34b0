// Reading a rung comment store: chains, comments, directory entries, and key search.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "cmtstore/store.h"

// A block number that can start a chain: 1 to entries - 1.
bool cmt_valid_block(const CmtFile& store, std::int32_t block);
// True when `first` starts a chain: a valid block whose entry is neither free nor a system block.
// Any other first block (-1 among them) names an empty comment.
bool cmt_names_chain(const CmtFile& store, std::int32_t first);

// How a walk along a chain ended.
enum class CmtChainEnd {
    last_block,      // at a last-block entry: the chain is whole
    free_or_system,  // at a free or system block: the end of an empty chain (no block read) or a cut one
    outside_fat,     // a next-block entry names a block outside the FAT
    oversize,        // a last-block entry claims more bytes than a block holds
    too_long,        // the chain would pass 65535 bytes
    loops,           // the chain comes back to a block it went through
    joins,           // the chain reaches a block an earlier comment's chain went through
    past_end,        // the chain reaches a block that lies wholly past the end of the file
};

// The outcome of a walk: how it ended, at which block, and how many blocks of text it went through.
struct CmtChainWalk {
    CmtChainEnd end = CmtChainEnd::free_or_system;
    std::uint32_t block = 0;   // the block at which the walk ended (for a loop: the block reached again)
    std::uint32_t blocks = 0;  // blocks of text visited, in chain order
};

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

// The blocks that the comments salvaged so far from one store went through: a salvage reads no block
// twice, so what it writes out is never more than the store holds, however its chains are linked.
struct CmtSalvageBlocks {
    std::vector<std::uint32_t> owner;  // 1 + the comment that went through block b; 0 for none
    std::uint32_t comments = 0;        // comments salvaged so far
    long file_length = -1;             // the store file's length, once learnt
};

// Walks the chain from `first` as far as it is sound and reads the text of every block it reached, for
// the operations that write out what a damaged store still holds. The walk ends at a damaged entry, at
// a block it went through already (loops), at a block an earlier salvage with the same `taken` went
// through (joins) and at a block wholly past the end of the file (past_end); so what a store gives is
// never more than it holds. The block cut by the end of the file reads as blanks ending with a line
// feed, and `past_end` is set. `walk` tells how the chain ended. Fails only for memory (3110) or a
// failed read (3181), or when the file's length cannot be learnt (3182).
int cmt_salvage_comment(CmtFile& store, std::int32_t first, std::vector<std::uint8_t>& body, CmtChainWalk& walk,
                        bool& past_end, CmtSalvageBlocks& taken);

// Walks the chain from `first`, calling visit(block, bytes) for every block of text in chain order;
// a non-zero result of visit ends the walk at that block and is handed back in `stopped` (the walk's
// `end` then tells nothing). Never follows a chain for more steps than the FAT has entries. An invalid
// first block is an empty chain. The one walk of the strict readers, the salvage and the damage check.
template <class Visit>
CmtChainWalk cmt_walk_chain(const CmtFile& store, std::int32_t first, Visit visit, int& stopped) {
    CmtChainWalk walk;
    stopped = 0;
    if (!cmt_valid_block(store, first)) return walk;
    const std::uint32_t blocksz = store.header.blocksz;
    std::uint32_t total = 0;
    std::uint32_t b = static_cast<std::uint32_t>(first);
    for (std::uint32_t steps = 0; steps < store.entries(); ++steps) {
        walk.block = b;
        const std::int16_t v = store.fat[b];
        if (v == FAT_FREE || v == FAT_SYSTEM) {
            walk.end = CmtChainEnd::free_or_system;
            return walk;
        }
        std::uint32_t n = blocksz;
        const bool last = v < 0;
        if (last && v != FAT_END_FULL) {
            n = static_cast<std::uint32_t>(-v);
            if (n > blocksz) {
                walk.end = CmtChainEnd::oversize;
                return walk;
            }
        }
        total += n;
        if (total > CMT_MAX_BYTES) {
            walk.end = CmtChainEnd::too_long;
            return walk;
        }
        if ((stopped = visit(b, n)) != 0) return walk;
        ++walk.blocks;
        if (last) {
            walk.end = CmtChainEnd::last_block;
            return walk;
        }
        if (static_cast<std::uint32_t>(v) >= store.entries()) {
            walk.end = CmtChainEnd::outside_fat;
            return walk;
        }
        b = static_cast<std::uint32_t>(v);
    }
    walk.end = CmtChainEnd::loops;  // more steps than the FAT has blocks
    return walk;
}
