// Sequential access: the position is the path from the root to the current entry, one level record
// per node; a step climbs that path as far as it must and descends the next subtree's edge.
//
// On a damaged tree a walk could go round for ever (children that name pages already walked), so
// every step checks that the pair it reaches lies beyond the pair it left, in the walk's direction,
// and a walk that enters more nodes than the file has node pages ends: both fail with status 1.
#include <array>
#include <cstring>

#include "btree/node_cache.h"


namespace {

void copy_out(const IndexFile& ix, std::span<const std::uint8_t> entry, std::uint8_t* key_out,
              std::int32_t& record) {
    std::memcpy(key_out, ixfmt::entry_key(entry), ix.key_length);
    record = ixfmt::entry_record(entry);
}

int loaded_count(IndexLevel& level) { return level.loaded ? ix::entry_count(ix::node_of(level)) : 0; }

// The pair a step starts from.
struct HeldPair {
    bool valid = false;
    std::array<std::uint8_t, IX_MAX_KEY_LENGTH> key{};
    std::int32_t record = 0;
};

// The leaf pair at the position, when the position is on one.
HeldPair pair_at_position(IndexFile& ix) {
    HeldPair held;
    IndexLevel& level = ix.levels[static_cast<std::size_t>(ix.position_level)];
    if (level.position < 1 || level.position > loaded_count(level)) return held;
    std::span<const std::uint8_t> entry = ix::entry_at(ix, ix::node_of(level), level.position);
    if (ixfmt::entry_child(entry) != 0) return held;
    std::memcpy(held.key.data(), ixfmt::entry_key(entry), ix.key_length);
    held.record = ixfmt::entry_record(entry);
    held.valid = true;
    return held;
}

// 0 when the pair reached lies beyond `from` in the walk's direction; pairs whose keys are not
// ordered against each other (NaN doubles) pass. Else 1 with 2710.
int check_order(const IndexFile& ix, bool forward, const HeldPair& from, const std::uint8_t* key,
                std::int32_t record) {
    if (!from.valid) return 0;
    int c = ix::compare_keys(ix, key, from.key.data());  // the new pair against the old one
    bool beyond = forward ? c == 2 || (c == 1 && record > from.record) : c == 0 || (c == 1 && record < from.record);
    if (beyond) return 0;
    if (c == 0 && ix::compare_keys(ix, from.key.data(), key) == 0) return 0;  // unordered keys
    return fail(IX_FAILED, IX_R_OUT_OF_ORDER);
}

// Descends from `page` (at the current level) along first entries (first) or last entries (!first)
// to a leaf and copies that leaf's first or last pair out.
int edge_below(IndexFile& ix, std::uint32_t page, bool first, std::uint8_t* key_out, std::int32_t& record) {
    if (int st = ix::ix_load_node(ix, page)) return st;
    if (++ix.walk_nodes >= ix.next_free) return fail(IX_FAILED, IX_R_TOO_MANY_NODES);
    IndexLevel& level = ix::current_level(ix);
    std::span<const std::uint8_t> node = ix::node_of(level);
    int n = ix::entry_count(node);
    if (n == 0) return fail(IX_EMPTY, first ? IX_R_NEXT_EMPTY : IX_R_PREV_EMPTY);
    level.position = first ? 1 : n;
    std::span<const std::uint8_t> entry = ix::entry_at(ix, node, level.position);
    if (std::uint32_t child = ixfmt::entry_child(entry)) {
        if (int st = ix::go_down(ix)) return st;
        int st = edge_below(ix, child, first, key_out, record);
        return st == IX_EMPTY ? IX_FAILED : st;
    }
    copy_out(ix, entry, key_out, record);
    ix.before_first = false;
    ix.after_last = false;
    ix.position_level = ix.current;
    return 0;
}

// One step forwards (+1) or backwards (-1) from the position.
int step(IndexFile& ix, bool forward, std::uint8_t* key_out, std::int32_t& record) {
    const bool from_edge = forward ? ix.before_first : ix.after_last;
    const bool at_end = forward ? ix.after_last : ix.before_first;
    if (from_edge || forward != ix.walk_forward) {
        ix.walk_nodes = 0;
        ix.walk_forward = forward;
    }
    if (from_edge) {
        ix.current = 0;
        return edge_below(ix, ix.root, forward, key_out, record);
    }
    if (!at_end) {
        const HeldPair from = pair_at_position(ix);
        int level_no = ix.position_level;
        while (true) {
            IndexLevel& level = ix.levels[static_cast<std::size_t>(level_no)];
            int n = loaded_count(level);
            if (level.position > n + 1) level.position = n + 1;
            if (forward) {
                if (level.position <= n) ++level.position;
            } else if (level.position != 0) {
                --level.position;
            }
            if (level.position < 1 || level.position > n) {
                if (level_no == 0) break;
                --level_no;
                continue;
            }
            std::span<const std::uint8_t> entry = ix::entry_at(ix, ix::node_of(level), level.position);
            ix.current = level_no;
            std::uint32_t child = ixfmt::entry_child(entry);
            if (child == 0) {
                copy_out(ix, entry, key_out, record);
                ix.position_level = level_no;
                return check_order(ix, forward, from, key_out, record);
            }
            if (int st = ix::go_down(ix)) return st;
            if (int st = edge_below(ix, child, forward, key_out, record)) return st;
            return check_order(ix, forward, from, key_out, record);
        }
        // The walk passed the last (first) entry.
        if (forward) {
            ix.after_last = true;
        } else {
            ix.before_first = true;
        }
    }
    ix.current = 0;
    return forward ? fail(IX_AFTER_LAST, IX_R_NEXT_AFTER_LAST) : fail(IX_BEFORE_FIRST, IX_R_PREV_BEFORE_FIRST);
}

int checked_step(IndexFile* handle, bool forward, std::uint8_t* key_out, std::int32_t& record) {
    if (ix_check_handle(handle) != 0) return IX_FAILED;
    int st = step(*handle, forward, key_out, record);
    if (st == IX_FAILED || st == IX_WRITE_FAILED) ix::ix_drop_cache(*handle);
    return st;
}

}  // namespace

int ix_next(IndexFile* handle, std::uint8_t* key_out, std::int32_t& record) {
    return checked_step(handle, true, key_out, record);
}

int ix_prev(IndexFile* handle, std::uint8_t* key_out, std::int32_t& record) {
    return checked_step(handle, false, key_out, record);
}

int ix_top(IndexFile* handle) {
    if (ix_check_handle(handle) != 0) return IX_FAILED;
    handle->current = 0;
    handle->before_first = true;
    handle->after_last = false;
    return 0;
}

int ix_bottom(IndexFile* handle) {
    if (ix_check_handle(handle) != 0) return IX_FAILED;
    handle->current = 0;
    handle->before_first = false;
    handle->after_last = true;
    return 0;
}

int ix_current(IndexFile* handle, std::uint8_t* key_out, std::int32_t& record) {
    if (ix_check_handle(handle) != 0) return IX_FAILED;
    IndexFile& ix = *handle;
    if (ix.before_first) return fail(IX_BEFORE_FIRST, IX_R_CURRENT_BEFORE);
    if (ix.after_last) return fail(IX_AFTER_LAST, IX_R_CURRENT_AFTER);
    IndexLevel& level = ix.levels[static_cast<std::size_t>(ix.position_level)];
    int n = loaded_count(level);
    // No entry stands at the position (the last find met an empty index): as before the first.
    if (level.position < 1 || level.position > n) return fail(IX_BEFORE_FIRST, IX_R_CURRENT_BEFORE);
    std::span<const std::uint8_t> entry = ix::entry_at(ix, ix::node_of(level), level.position);
    if (ixfmt::entry_child(entry) != 0) return fail(IX_BEFORE_FIRST, IX_R_CURRENT_BEFORE);
    copy_out(ix, entry, key_out, record);
    return 0;
}
