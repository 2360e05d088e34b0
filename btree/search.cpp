// Exact search by key: one descent from the root, one level per call.
#include <array>
#include <cstring>

#include "btree/node_cache.h"


namespace {

// Descends from `page` (at the current level) to the leftmost leaf that can hold `key`.
int ix_search_node(IndexFile& ix, std::uint32_t page, const std::uint8_t* key, std::int32_t& record) {
    if (int st = ix::ix_load_node(ix, page)) return st;
    IndexLevel& level = ix::current_level(ix);
    std::span<const std::uint8_t> node = ix::node_of(level);
    int n = ix::entry_count(node);
    if (n == 0) {
        level.position = 1;
        ix.position_level = ix.current;
        return fail(IX_EMPTY, IX_R_FIND_EMPTY);
    }
    bool internal = ix::is_internal(ix, node);
    int examined = internal ? n - 1 : n;  // the rightmost entry of an internal node has no separator
    int outcome = 0;
    int position = ix::first_not_smaller(ix, node, examined, key, outcome);
    level.position = position;
    level.found_at = position;
    std::span<const std::uint8_t> entry = ix::entry_at(ix, node, position);
    if (internal) {
        int here = ix.current;
        if (int st = ix::go_down(ix)) return st;
        int st = ix_search_node(ix, ixfmt::entry_child(entry), key, record);
        ix.current = here;
        return st;
    }
    if (outcome == 0) {
        ix.after_last = true;
        return fail(IX_AFTER_LAST, IX_R_FIND_AFTER_LAST);
    }
    record = ixfmt::entry_record(entry);
    ix.position_level = ix.current;
    return outcome == 1 ? 0 : fail(IX_GREATER, IX_R_FIND_GREATER);
}

}  // namespace

int ix_find(IndexFile* handle, const std::uint8_t* key, std::int32_t& record) {
    if (ix_check_handle(handle) != 0) return IX_FAILED;
    IndexFile& ix = *handle;
    ix.current = 0;
    ix.before_first = false;
    ix.after_last = false;
    ix.walk_nodes = 0;
    ix::forget_found(ix);
    std::memcpy(ix.found_key.data(), key, ix.key_length);
    int st = ix_search_node(ix, ix.root, key, record);
    if (st == IX_FAILED || st == IX_WRITE_FAILED) ix::ix_drop_cache(ix);
    return st;
}

int ix_lookup(IndexFile* handle, const std::uint8_t* key, std::int32_t& record) {
    if (ix_check_handle(handle) != 0) return IX_FAILED;
    IndexFile& ix = *handle;
    // The position: the page and entry of every level from the root down to the position level.
    struct Step {
        std::uint32_t page;
        int position;
    };
    std::array<Step, IX_MAX_LEVELS> path{};
    const int depth = ix.position_level;
    bool on_path = !ix.before_first && !ix.after_last;
    for (int j = 0; on_path && j <= depth; ++j) {
        const IndexLevel& level = ix.levels[static_cast<std::size_t>(j)];
        on_path = level.loaded;
        path[static_cast<std::size_t>(j)] = {level.page, level.position};
    }
    const bool before_first = ix.before_first || (!on_path && !ix.after_last);
    const bool after_last = ix.after_last;
    const std::uint32_t walk_nodes = ix.walk_nodes;

    int st = ix_find(handle, key, record);
    if (st == IX_FAILED || st == IX_WRITE_FAILED) return st;  // the cache is dropped

    // The pages of the path come back from the level buffers or the page cache, as the search found them.
    for (int j = 0; on_path && j <= depth; ++j) {
        ix.current = j;
        if (int again = ix::ix_load_node(ix, path[static_cast<std::size_t>(j)].page)) {
            ix::ix_drop_cache(ix);
            return again;
        }
        ix.levels[static_cast<std::size_t>(j)].position = path[static_cast<std::size_t>(j)].position;
    }
    ix.current = 0;
    ix.position_level = on_path ? depth : 0;
    ix.before_first = before_first;
    ix.after_last = after_last;
    ix.walk_nodes = walk_nodes;
    return st;
}
