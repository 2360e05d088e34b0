// Checks a rung comment store (.CMT) as it stands on disk, from its bytes alone (the format is
// described in cmtstore/format.h).
//
// Checked: the header's fields against each other and against the file (magic, block size, the
// directory's and FAT's sizes and places, entries in use against the directory's size); the FAT's
// marks (the header, directory and FAT blocks are system blocks, no other block is); every directory
// entry's chain (inside the FAT and the file, ends with a valid last-block mark, does not loop,
// shares no block with another chain, at most 65535 bytes); each comment's line count against its
// text; entries with the same key (other than the rung-only keys of rnote2 -w); used blocks that no chain reaches; the file's length against its
// last used block.
//
// Memory: the FAT and the directory as stored (each at most 64 KiB, as the header's 16-bit sizes
// allow), a 16-bit owner per FAT entry and one block of text.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "tools/plc2check/report.h"
#include "tools/plc2check/source.h"

namespace p2check {

struct StoreResult {
    bool is_store = false;       // the magic matched
    std::uint16_t block_size = 0;
    std::uint64_t blocks = 0;    // blocks the file holds, the last one counted even when cut short
    std::uint32_t comments = 0;  // directory entries in use that carry a comment
    std::uint32_t empty_entries = 0;  // entries without a comment (first block -1)
    std::uint32_t comment_blocks = 0;  // blocks on the comments' chains
    std::uint32_t system_blocks = 0;
    std::uint32_t free_blocks = 0;     // FAT entries marked free, inside the file
    std::uint32_t unused_blocks = 0;   // in use, but on no chain

    // Kinds of problem found, for the advice.
    bool header_damaged = false;  // the header's fields do not describe the file
    bool chains_damaged = false;  // a chain breaks, loops, shares or leaves the file
    bool marks_wrong = false;     // system marks missing or stray
    bool space_unused = false;    // unused blocks, or bytes past the last used block
    // Bytes that a rebuild with rnote2 -d would take off the file; 0 when unknown or none.
    std::uint64_t rebuild_saves = 0;
};

// Checks the store in `source`, reporting each problem to `report`. A failed read leaves
// source.failed() set and the result incomplete.
StoreResult check_store(Source& source, FileReport& report);

// The counts of the summary line.
std::string store_counts(const StoreResult& result);
// Advice for the kinds of problem found; `base` is the name rnote2 is given (the file without its
// extension).
void store_advice(const StoreResult& result, std::string_view base, Advice& advice);

// The length in bytes of the store that rnote2 -d rebuilds from comments of these body lengths, in
// blocks of `block_size` bytes with a FAT that starts at `fat_blocks` blocks; 0 when that store would
// pass the header's 16-bit sizes.
std::uint64_t rebuilt_store_length(std::uint32_t block_size, std::uint32_t fat_blocks,
                                   const std::vector<std::uint32_t>& body_lengths);

}  // namespace p2check
