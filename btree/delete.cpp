// Deletion: nodes are never merged. An emptied node is unlinked from its parent, an internal node
// left with one child is bypassed (its parent points to that child), a root left with one child is
// replaced by it, and removing the last pair resets the index to an empty root leaf at page 1.
#include <cstring>

#include "btree/node_cache.h"


namespace {

// How a node's deletion affects its parent's entry for it. `changed` comes with the deletion work
// entry: (child page, pair) for the parent's entry. `keep_pair` asks the parent to take the child page
// only: the pair carried up is not known to bound the subtree, and the parent's own separator does.
struct Report {
    bool emptied = false;
    bool changed = false;
    bool keep_pair = false;
};

// Every page but page 1 is abandoned and page numbers from 2 on will be given out again: no level
// may keep a copy of any of them.
void reset_to_empty(IndexFile& ix) {
    for (int j = 0; j <= ix.deepest; ++j) {
        if (j != ix.current) ix::clear_level(ix.levels[static_cast<std::size_t>(j)]);
    }
    ix.deepest = ix.current;
    ix.root = 1;
    ix.next_free = 2;
    IndexLevel& level = ix::current_level(ix);
    std::memset(level.buffer.get(), 0, 16);
    level.page = 1;
    level.position = 1;
    level.loaded = true;
    level.modified = true;
}

// Removes entry i of the current level's node.
int remove_entry(IndexFile& ix, int i, Report& report) {
    IndexLevel& level = ix::current_level(ix);
    std::span<std::uint8_t> node = ix::node_of(level);
    const int n = ix::entry_count(node);
    const bool is_root = level.page == ix.root;
    if (n == 1) {
        if (is_root) {
            reset_to_empty(ix);
        } else {
            level.modified = false;  // abandoned: never written again
            report.emptied = true;
        }
        return 0;
    }
    if (i < n) {
        std::size_t to = ixfmt::entry_offset(i, ix.entry_size);
        std::size_t from = to + ix.entry_size;
        std::size_t end = ixfmt::entry_offset(n + 1, ix.entry_size) + ixfmt::kEntryRecord;
        std::memmove(node.data() + to, node.data() + from, end - from);
    }
    const bool bypass = ix::is_internal(ix, node) && n == 2;
    if (!bypass && i < n) {
        ix::set_entry_count(node, n - 1);
        level.modified = true;
        return 0;
    }
    std::span<const std::uint8_t> last = ix::entry_at(ix, node, n - 1);
    if (bypass && is_root) {
        ix.root = ixfmt::entry_child(last);
        level.modified = false;
        if (int st = ix::ix_load_node(ix, ix.root)) return st;
        ix::current_level(ix).modified = true;
        return 0;
    }
    std::span<std::uint8_t> deletion(ix::work().deletion);
    std::memcpy(deletion.data(), last.data(), ix.entry_size);
    if (!bypass) ixfmt::set_entry_child(deletion, level.page);
    report.changed = true;
    if (bypass) {
        // The remaining entry was the node's last one when entry 1 went: its pair is not kept up to
        // date below the node, so the parent keeps its separator.
        report.keep_pair = i == 1;
        level.modified = false;  // abandoned: never written again
        return 0;
    }
    ix::set_entry_count(node, n - 1);
    level.modified = true;
    return 0;
}

// Entry i of the current level's node follows its child's change.
void follow_child(IndexFile& ix, int i, const Report& below, Report& report) {
    IndexLevel& level = ix::current_level(ix);
    std::span<std::uint8_t> node = ix::node_of(level);
    const int n = ix::entry_count(node);
    std::span<std::uint8_t> entry = ix::entry_at(ix, node, i);
    std::span<std::uint8_t> deletion(ix::work().deletion);
    std::uint32_t child = ixfmt::entry_child(deletion);
    if (i < n && !below.keep_pair) {
        std::memcpy(entry.data(), deletion.data(), ix.entry_size);
        level.modified = true;
    } else if (child != ixfmt::entry_child(entry)) {
        ixfmt::set_entry_child(entry, child);
        level.modified = true;
    }
    ixfmt::set_entry_child(deletion, level.page);
    if (i == n) {
        report.changed = true;
        report.keep_pair = below.keep_pair;
    }
}

// `visits` counts the nodes this deletion has entered: a sound tree has each below one parent, so
// a deletion that enters more than the file's node pages goes round a damaged one.
int ix_delete_node(IndexFile& ix, std::uint32_t page, std::int32_t record, const std::uint8_t* key,
                   std::uint32_t& visits, Report& report) {
    report = {};
    if (int st = ix::ix_load_node(ix, page)) return st;
    if (++visits >= ix.next_free) return fail(IX_FAILED, IX_R_TOO_MANY_NODES);
    std::span<const std::uint8_t> node = ix::node_of(ix::current_level(ix));
    const int n = ix::entry_count(node);
    if (n == 0) return fail(IX_EMPTY, IX_R_DELETE_EMPTY);
    const bool internal = ix::is_internal(ix, node);
    for (int i = 1; i <= n; ++i) {
        std::span<const std::uint8_t> entry = ix::entry_at(ix, node, i);
        int c = ix::compare_keys(ix, ixfmt::entry_key(entry), key);
        if (c == 0 && i < n) continue;
        if (!internal) {
            if (c != 1) break;
            if (ixfmt::entry_record(entry) == record) return remove_entry(ix, i, report);
            continue;
        }
        int here = ix.current;
        if (int st = ix::go_down(ix)) return st;
        Report below;
        int st = ix_delete_node(ix, ixfmt::entry_child(entry), record, key, visits, below);
        ix.current = here;
        if (st != 0) {
            // Equal keys may span subtrees: the pair may lie under a later entry. Only a plain
            // "not there" goes on; a failed read or write ends the deletion.
            if (st == IX_EMPTY && c == 1) continue;
            return st;
        }
        if (below.emptied) return remove_entry(ix, i, report);
        if (below.changed) follow_child(ix, i, below, report);
        return 0;
    }
    return fail(IX_EMPTY, IX_R_DELETE_ABSENT);
}

}  // namespace

int ix_delete(IndexFile* handle, const std::uint8_t* key, std::int32_t record) {
    if (ix_check_handle(handle) != 0) return IX_FAILED;
    IndexFile& ix = *handle;
    ix.current = 0;
    ix::forget_found(ix);
    ix.before_first = false;
    ix.after_last = false;
    Report report;
    std::uint32_t visits = 0;
    int st = ix_delete_node(ix, ix.root, record, key, visits, report);
    if (st == IX_FAILED || st == IX_WRITE_FAILED) ix::ix_drop_cache(ix);
    ix.position_level = 0;
    ix.before_first = true;
    ix.after_last = false;
    return st;
}
