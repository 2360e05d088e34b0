// What the fuzz targets of rnote2's store operations check of a store before and after an operation,
// through the test reader (cmtstore/testing), which reads the bytes on its own.
#pragma once

#include <cstdint>
#include <optional>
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

// The store before and after a change that succeeded.
struct Change {
    CmtImage before, after;
};

// Looks at P.CMT after a change (`what`: "merge", "wildcarding") of the store `before` that returned
// `status`: no work file P.$MT is left, and a failed change leaves the store byte for byte as it was.
// For a change that succeeded, both stores as the test reader finds them, which must be able to read
// them, with no chain of the old one damaged; std::nullopt for one that failed.
inline std::optional<Change> changed_store(const std::string& before, int status, const std::string& what) {
    // The message is made only for a check that fails.
    auto check = [&](bool ok, const char* first, const char* rest) {
        if (!ok) fuzzsupport::require(false, (first + what + rest).c_str());
    };
    fuzzsupport::require(!fuzzsupport::scratch_exists("P.$MT"), "the work file was left");
    const std::string after = fuzzsupport::read_scratch("P.CMT");
    if (status != 0) {
        check(after == before, "a failed ", " changed the store");
        return std::nullopt;
    }
    Change change{cmt_image_of(before), cmt_image_of(after)};
    check(change.before.ok && change.after.ok, "a ", " of a store the test reader cannot read");
    check(no_broken_chain(change.before), "a ", " succeeded over a damaged chain");
    return change;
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
