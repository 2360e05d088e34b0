// The test reader of rung comment stores: checks the invariants of a store file and gives its header,
// FAT, directory and comments, read on its own (not through the store library's operations, and not
// through the platform layer, so armed faults are not disturbed).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "cmtstore/format.h"

struct CmtCheckOptions {
    // The file ends with its last used block (true after every write-back and every finished store).
    bool expect_cut = true;
    // Directory entries without a comment (fat1st -1) are accepted.
    bool allow_empty_entries = false;
};

// "" when the store at `path` is sound, else one line per problem found:
// header (magic, block size >= 20, dirused entries within dirsize, directory and FAT inside the
// file, not overlapping block 0 or each other); entry 0 and every block of the directory and FAT
// marked FAT_SYSTEM and no other block so marked; every directory entry's chain inside the FAT,
// ending in a last-block value, not looping; no block in two chains; every used block on a chain;
// the chain count equal to dirused; with expect_cut, the file length (last used block + 1) * blocksz.
std::string cmt_check_store(const std::string& path, const CmtCheckOptions& options = {});

// What a directory entry's first block names, as the test reader sees it.
enum class CmtChain {
    none,    // no chain: the first block is outside 1 .. entries - 1, or its entry is free or system
    intact,  // a whole chain inside the FAT and the file, ending in a last block, not looping
    broken,  // a chain that runs into a free or system block, leaves the FAT or the file, loops, or
             // whose last block claims more bytes than a block holds
};

// The store's header, FAT and directory as stored, for tests that look at single fields.
struct CmtImage {
    CmtHeader header;
    std::vector<std::int16_t> fat;
    std::vector<CmtDirEntry> dir;
    std::string bytes;  // the whole file
    bool ok = false;    // header, FAT and directory could be read
    // The blocks of the chain that starts at `first`, in chain order (empty when the chain is broken:
    // it leaves the FAT or the file, reaches a free or system block, or loops).
    std::vector<std::size_t> chain(std::int32_t first) const;
    // The body of the comment that starts at `first` (empty when the chain is broken).
    std::string comment(std::int32_t first) const;
    CmtChain chain_state(std::int32_t first) const;
};
CmtImage cmt_read_image(const std::string& path);
// The same for a store held as bytes.
CmtImage cmt_image_of(std::string bytes);
