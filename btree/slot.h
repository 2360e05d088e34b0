// Inside the index library: the table of open index files, the per-level node cache records and the
// work buffers that carry entries between tree levels.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <span>

#include "btree/format.h"
#include "btree/index.h"
#include "btree/page_cache.h"
#include "platform/paged_file.h"

// One tree level's cached node. Level 0 is the root.
struct IndexLevel {
    std::uint32_t page = 0;  // cached page, 0 when none
    int position = 0;        // 1-based current entry in that node
    std::unique_ptr<std::uint8_t[]> buffer;  // IX_PAGE_SIZE bytes, allocated on first use
    bool loaded = false;
    bool modified = false;
    // The entry the last ix_find chose in this node (the first whose key is not smaller than its
    // key), 0 for none; kept while the node is unchanged, so that the insertion of that key which
    // follows a failed search need not search the node again.
    int found_at = 0;
};

struct IndexFile {
    plat::PagedFile file;
    // Every node page moves through the cache (btree/page_cache.h); emptied at open and close.
    ix::PageCache cache;
    bool open = false;
    // Root and next free page as read at open, and as they are now; ix_close rewrites the header
    // when they differ.
    std::uint32_t root_read = 0;
    std::uint32_t next_free_read = 0;
    std::uint32_t root = 0;
    std::uint32_t next_free = 0;
    std::uint8_t key_length = 0;
    std::uint8_t entry_size = 0;
    std::uint8_t max_entries = 0;
    std::uint8_t key_type = 0;
    std::array<IndexLevel, IX_MAX_LEVELS> levels;
    int current = 0;         // level an operation works on while it descends
    int position_level = 0;  // level holding the current entry
    int deepest = -1;        // deepest level that may hold a cached node, -1 for none
    // The two position states; at most one is set.
    bool before_first = false;
    bool after_last = false;
    // The key of the last ix_find, to which the levels' found_at belong.
    std::array<std::uint8_t, IX_MAX_KEY_LENGTH> found_key{};
    // Nodes the walk has entered since it started at an edge or at a found pair, or turned round. A
    // walk in one direction enters every node once at most, so more than the file's node pages means
    // that the children of a damaged tree lead back to pages already walked.
    std::uint32_t walk_nodes = 0;
    bool walk_forward = true;
};

namespace ix {

// Work buffers shared by all index files; their contents matter only within one operation.
struct WorkBuffers {
    std::array<std::uint8_t, IX_PAGE_SIZE> page{};                 // subtree-last lookups
    std::array<std::uint8_t, ixfmt::kEntryBufferSize> replacement{};  // insertion, upward
    std::array<std::uint8_t, ixfmt::kEntryBufferSize> sibling{};      // insertion, new right node
    std::array<std::uint8_t, ixfmt::kEntryBufferSize> deletion{};     // deletion, upward
};
WorkBuffers& work();

inline std::span<std::uint8_t> node_of(IndexLevel& level) {
    return {level.buffer.get(), IX_PAGE_SIZE};
}
// Forgets the entries that the last ix_find chose (IndexLevel::found_at): before nodes change.
inline void forget_found(IndexFile& ix) {
    for (int j = 0; j <= ix.deepest; ++j) ix.levels[static_cast<std::size_t>(j)].found_at = 0;
}

inline IndexLevel& current_level(IndexFile& ix) { return ix.levels[static_cast<std::size_t>(ix.current)]; }

// Entry count of a node in a level buffer (k + 1 for an internal node, k for a leaf).
inline int entry_count(std::span<const std::uint8_t> node) { return node[ixfmt::kNodeCount]; }
inline void set_entry_count(std::span<std::uint8_t> node, int n) {
    node[ixfmt::kNodeCount] = static_cast<std::uint8_t>(n);
}

// Entry i (1-based) of a node; the span runs to the end of the node so that shifts can use it.
inline std::span<std::uint8_t> entry_at(const IndexFile& ix, std::span<std::uint8_t> node, int i) {
    return node.subspan(ixfmt::entry_offset(i, ix.entry_size));
}
inline std::span<const std::uint8_t> entry_at(const IndexFile& ix, std::span<const std::uint8_t> node,
                                              int i) {
    return node.subspan(ixfmt::entry_offset(i, ix.entry_size));
}

inline bool is_internal(const IndexFile& ix, std::span<const std::uint8_t> node) {
    return ixfmt::entry_child(entry_at(ix, node, 1)) != 0;
}

// The comparison of the index's key type: 0 stored < search, 1 equal, 2 greater.
int compare_keys(const IndexFile& ix, const std::uint8_t* stored, const std::uint8_t* search);

// The first of entries 1..m of `node` whose key is not smaller than `key` (m + 1 when there is none),
// exactly as a scan from entry 1 would find it. Keys in a node stand in ascending order, so for byte
// and user keys it is found by halving; keys of type 'N' are scanned one by one, as a NaN key is not
// ordered against the others. `outcome` receives the comparison with that entry (0 when there is none).
int first_not_smaller(const IndexFile& ix, std::span<const std::uint8_t> node, int m, const std::uint8_t* key,
                      int& outcome);

// Writes an entry: child page, record number, then the key bytes.
void ix_make_entry(std::span<std::uint8_t> destination, std::uint32_t child, std::int32_t record,
                   const std::uint8_t* key, int key_length);

}  // namespace ix
