/*
 * Fills one buffer per tree level and writes changed nodes back through ix.cache. A descent steps
 * ix.current with go_down, then ix_load_node fills that level from a deeper level's buffer or
 * through read_node. Buffers count an internal node's entries in full while pages store one less,
 * so nodes are converted as they are read and written. ix_flush hands modified buffers to the page
 * cache; ix_drop_cache discards them.
 */
#include "btree/node_cache.h"

#include <cstring>
#include <new>
#include <utility>

namespace ix {

void clear_level(IndexLevel& level) {
    level.page = 0;
    level.position = 0;
    level.loaded = false;
    level.modified = false;
    level.found_at = 0;
}

int cached_level(const IndexFile& ix, std::uint32_t page) {
    for (int j = 0; j <= ix.deepest; ++j) {
        const IndexLevel& level = ix.levels[static_cast<std::size_t>(j)];
        if (level.loaded && level.page == page) return j;
    }
    return -1;
}

std::uint16_t read_node(IndexFile& ix, std::uint32_t page, std::uint8_t* data, std::uint16_t short_read) {
    if (ix.cache.copy_out(page, data)) return 0;
    if (ix.file.read_at(page_offset(page), data, IX_PAGE_SIZE) != IX_PAGE_SIZE) return short_read;
    if (std::uint16_t reason = check_node(ix, {data, IX_PAGE_SIZE})) return reason;
    ix.cache.keep(page, data);
    return 0;
}

bool write_pages(IndexFile& ix, std::uint32_t first, const std::uint8_t* data, std::size_t count) {
    // True can mean that the bytes are only held dirty in the page cache, to reach the file at an
    // eviction or at write_back.
    return ix.cache.write(ix.file, first, data, count);
}

void to_buffer_form(const IndexFile& ix, std::span<std::uint8_t> node) {
    if (is_internal(ix, node) && entry_count(node) != 0) set_entry_count(node, entry_count(node) + 1);
}

void to_stored_form(const IndexFile& ix, std::span<std::uint8_t> node) {
    if (is_internal(ix, node) && entry_count(node) > 1) set_entry_count(node, entry_count(node) - 1);
}

bool write_node(IndexFile& ix, std::uint32_t page, std::span<std::uint8_t> node) {
    std::uint8_t count = node[ixfmt::kNodeCount];
    to_stored_form(ix, node);
    bool written = write_pages(ix, page, node.data(), 1);
    // The conversion changed the live buffer, so the count is put back even when the write failed;
    // otherwise a cached internal node would lose its last entry.
    node[ixfmt::kNodeCount] = count;
    return written;
}

std::uint16_t check_node(const IndexFile& ix, std::span<const std::uint8_t> node) {
    int count = entry_count(node);
    bool internal = is_internal(ix, node);
    int entries = internal ? count + 1 : count;
    if (entries > ix.max_entries || (internal && count == 0)) return IX_R_BAD_COUNT;
    // Every child of a leaf is 0; every child of an internal node lies in 1 .. next free - 1, that is
    // child - 1 (unsigned, so 0 wraps round) lies below next free - 1. No early exit: the loop is
    // short and runs without branches.
    if (internal && ix.next_free == 0) return IX_R_BAD_CHILD;
    // With next free 10, limit is 9 and shift 1: children 1 and 9 give 0 and 8 and pass, while 10
    // gives 9 and 0 gives 4294967295, which fail. In a leaf, limit 1 and shift 0 let only 0
    // through.
    const std::uint32_t limit = internal ? ix.next_free - 1u : 1u;
    const std::uint32_t shift = internal ? 1u : 0u;
    bool bad = false;
    for (int i = 1; i <= entries; ++i) {
        std::uint32_t child = ixfmt::entry_child(entry_at(ix, node, i));
        bad |= child - shift >= limit;
    }
    return bad ? IX_R_BAD_CHILD : 0;
}

int go_down(IndexFile& ix) {
    if (ix.current + 1 >= IX_MAX_LEVELS) return fail(IX_FAILED, IX_R_TOO_DEEP);
    ++ix.current;
    return 0;
}

int ix_load_node(IndexFile& ix, std::uint32_t page) {
    IndexLevel& level = current_level(ix);
    if (level.loaded && level.page == page) return 0;
    if (page == 0 || page >= ix.next_free) return fail(IX_FAILED, IX_R_BAD_CHILD);
    int holder = cached_level(ix, page);
    // A page already loaded nearer the root would be its own descendant, and a descent could go
    // round for ever.
    if (holder >= 0 && holder < ix.current) return fail(IX_FAILED, IX_R_CYCLE);

    // The old node must go out before its buffer is reused; if that fails, the level still holds
    // it, marked modified.
    if (level.loaded && level.modified) {
        if (!write_node(ix, level.page, node_of(level))) return fail(IX_WRITE_FAILED, IX_R_LOAD_WRITE);
        level.modified = false;
    }
    // Cleared before the read, so that a failed read or check leaves the level empty.
    clear_level(level);

    if (holder > ix.current) {
        // The page moved up the tree: take the deeper level's copy, which may be newer than the file.
        IndexLevel& deeper = ix.levels[static_cast<std::size_t>(holder)];
        // The node is in buffer form already, so it skips the conversion below; the deeper level
        // gets this level's old buffer for reuse.
        std::swap(level.buffer, deeper.buffer);
        level.modified = deeper.modified;
        clear_level(deeper);
    } else {
        if (!level.buffer) {
            level.buffer.reset(new (std::nothrow) std::uint8_t[IX_PAGE_SIZE]);
            if (!level.buffer) return fail(IX_FAILED, IX_R_LOAD_MEMORY);
        }
        std::span<std::uint8_t> node = node_of(level);
        if (std::uint16_t reason = read_node(ix, page, node.data(), IX_R_LOAD_READ)) return fail(IX_FAILED, reason);
        to_buffer_form(ix, node);
    }
    level.page = page;
    level.position = 1;
    level.loaded = true;
    if (ix.current == 0) {
        ix.before_first = false;
        ix.after_last = false;
    }
    // cached_level, ix_flush and ix_drop_cache scan only as far as deepest, so they would miss a
    // loaded level beyond it.
    if (ix.current > ix.deepest) ix.deepest = ix.current;
    return 0;
}

int ix_flush(IndexFile& ix) {
    int result = 0;
    for (int j = ix.deepest; j >= 0; --j) {
        IndexLevel& level = ix.levels[static_cast<std::size_t>(j)];
        if (!level.modified) continue;
        level.modified = false;
        if (result != 0 || !level.loaded) continue;
        if (!write_node(ix, level.page, node_of(level))) result = fail(IX_WRITE_FAILED, IX_R_FLUSH_WRITE);
    }
    return result;
}

void ix_drop_cache(IndexFile& ix) {
    for (int j = ix.deepest; j >= 0; --j) {
        IndexLevel& level = ix.levels[static_cast<std::size_t>(j)];
        clear_level(level);
        level.buffer.reset();
    }
    // At -1 the level scans run zero times, so this has to follow the loop above.
    ix.deepest = -1;
    ix.current = 0;
    ix.position_level = 0;
    ix.before_first = true;
    ix.after_last = false;
}

}  // namespace ix
