// What the fuzz targets of rnote2's store operations check of a store before and after an operation,
// through the test reader (cmtstore/testing), which reads the bytes on its own.
#pragma once

#include <cstdint>
#include <string>

#include "cmtstore/testing/store_check.h"
#include "tests/fuzz/fuzz_support.h"

namespace storeoracle {

// The keys of an entry, everything but its first block.
inline bool same_keys(const CmtDirEntry& a, const CmtDirEntry& b) {
    return a.rnum == b.rnum && a.iout == b.iout && a.packed == b.packed && a.hash == b.hash;
}

// The text an entry's chain holds: its comment when the chain is intact, "" when it has none.
inline std::string text_of(const CmtImage& image, const CmtDirEntry& e) {
    return image.chain_state(e.fat1st) == CmtChain::intact ? image.comment(e.fat1st) : std::string();
}

// No directory entry of the store runs along a damaged chain.
inline bool no_broken_chain(const CmtImage& image) {
    for (const CmtDirEntry& e : image.dir)
        if (image.chain_state(e.fat1st) == CmtChain::broken) return false;
    return true;
}

// Whole blocks of `bytes` bytes.
inline std::uint64_t blocks_of(std::uint64_t bytes, std::uint32_t blocksz) { return (bytes + blocksz - 1) / blocksz; }

// A change in place writes new comment blocks, the directory and the FAT into free blocks, the lowest
// first, and cuts the file after its last used block: the file never grows by more than those blocks
// (`comment_blocks` counts the blocks of the comments the change wrote). A store whose FAT sends new
// blocks far past the end of the file breaks this.
inline bool grew_no_more_than(const std::string& before, const CmtImage& after, std::uint64_t comment_blocks) {
    const std::uint32_t bs = after.header.blocksz;
    if (bs == 0) return false;
    const std::uint64_t written = comment_blocks + blocks_of(after.header.dirsize, bs) + blocks_of(after.header.fatsize, bs);
    return after.bytes.size() <= (blocks_of(before.size(), bs) + written) * bs;
}

}  // namespace storeoracle
