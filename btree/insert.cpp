// Insertion: one descent from the root; a full node splits and hands the entry for its new right
// half to its parent, a full root grows the tree by one level.
#include <algorithm>
#include <cstring>
#include <new>

#include "btree/node_cache.h"


namespace {

enum class Outcome { exact, before, after_all };

struct Located {
    int position;
    Outcome outcome;
};

// Where the pair (key, record) belongs among entries 1..m of `node`. `start`, when not 0, is the first
// entry whose key is not smaller than `key`, as a search of the node found it.
Located ix_locate(const IndexFile& ix, std::span<const std::uint8_t> node, int m, const std::uint8_t* key,
                  std::int32_t record, int start) {
    // The entries before the first key not smaller than `key` are passed over by the scan below.
    int ignored = 0;
    if (start == 0) start = ix::first_not_smaller(ix, node, m, key, ignored);
    for (int i = start; i <= m; ++i) {
        std::span<const std::uint8_t> entry = ix::entry_at(ix, node, i);
        int c = ix::compare_keys(ix, ixfmt::entry_key(entry), key);
        if (c == 0) continue;
        if (c == 2) return {i, Outcome::before};
        std::int32_t stored = ixfmt::entry_record(entry);
        if (stored > record || stored == 0) return {i, Outcome::before};
        if (stored == record) return {i, Outcome::exact};
    }
    return {m + 1, Outcome::after_all};
}

// Puts `entry` at position i of a node of n entries, moving entries i..n (and the child field after
// them) one place towards the end when i <= n. The node then holds n + 1 entries.
void insert_at(const IndexFile& ix, std::span<std::uint8_t> node, int n, int i,
               std::span<const std::uint8_t> entry) {
    if (i <= n) {
        std::size_t from = ixfmt::entry_offset(i, ix.entry_size);
        std::size_t end = ixfmt::entry_offset(n + 1, ix.entry_size) + ixfmt::kEntryRecord;
        std::memmove(node.data() + from + ix.entry_size, node.data() + from, end - from);
    }
    std::memcpy(ix::entry_at(ix, node, i).data(), entry.data(), ix.entry_size);
    ix::set_entry_count(node, n + 1);
}

void copy_entry(const IndexFile& ix, std::span<std::uint8_t> to, std::span<const std::uint8_t> from) {
    std::memcpy(to.data(), from.data(), ix.entry_size);
}

// Fills the sibling entry buffer with the last leaf entry below `entry`'s child. Cached nodes are
// used as they are; others are read into the page work buffer.
int ix_subtree_last(IndexFile& ix, std::span<const std::uint8_t> entry) {
    std::uint32_t page = ixfmt::entry_child(entry);
    for (int depth = ix.current + 1;; ++depth) {
        if (depth >= IX_MAX_LEVELS) return fail(IX_FAILED, IX_R_TOO_DEEP);
        std::span<const std::uint8_t> node;
        int holder = ix::cached_level(ix, page);
        if (holder >= 0) {
            node = ix::node_of(ix.levels[static_cast<std::size_t>(holder)]);
        } else {
            if (page == 0 || page >= ix.next_free) return fail(IX_FAILED, IX_R_BAD_CHILD);
            std::span<std::uint8_t> buffer(ix::work().page);
            if (std::uint16_t reason = ix::read_node(ix, page, buffer.data(), IX_R_SUBTREE_READ))
                return fail(IX_FAILED, reason);
            ix::to_buffer_form(ix, buffer);
            node = buffer;
        }
        int n = ix::entry_count(node);
        if (n == 0) return fail(IX_FAILED, IX_R_BAD_COUNT);
        std::span<const std::uint8_t> last = ix::entry_at(ix, node, n);
        if (ixfmt::entry_child(last) == 0) {
            copy_entry(ix, ix::work().sibling, last);
            return 0;
        }
        page = ixfmt::entry_child(last);
    }
}

struct Report {
    bool replace = false;  // copy the replacement entry over the parent's entry for this node
    bool add = false;      // then insert the sibling entry after it
};

// Splits the full node of the current level (n entries) while placing `entry` at position i.
int split_node(IndexFile& ix, int n, int i, std::span<const std::uint8_t> entry, Report& report) {
    IndexLevel& level = ix::current_level(ix);
    std::span<std::uint8_t> left = ix::node_of(level);
    const std::uint32_t page = level.page;
    const bool root = page == ix.root;
    const bool internal = ix::is_internal(ix, left);
    if (root && ix.levels[IX_MAX_LEVELS - 1].loaded) return fail(IX_FAILED, IX_R_NO_LEVEL_LEFT);
    // The last level record becomes level 0 and takes the new root: its buffer is had before
    // anything is written, so that a failure leaves the file and the slot as they were.
    IndexLevel& spare = ix.levels[IX_MAX_LEVELS - 1];
    if (root && !spare.buffer) {
        spare.buffer.reset(new (std::nothrow) std::uint8_t[IX_PAGE_SIZE]);
        if (!spare.buffer) return fail(IX_FAILED, IX_R_ROOT_MEMORY);
    }

    const std::size_t split_size = root ? 2 * IX_PAGE_SIZE : IX_PAGE_SIZE;
    std::unique_ptr<std::uint8_t[]> split(new (std::nothrow) std::uint8_t[split_size]());
    if (!split) return fail(IX_FAILED, IX_R_SPLIT_MEMORY);
    std::span<std::uint8_t> right(split.get(), IX_PAGE_SIZE);

    int h = n / 2;
    if (i > h + 1 && n % 2 == 1) ++h;
    std::size_t from = ixfmt::entry_offset(h + 1, ix.entry_size);
    std::size_t end = ixfmt::entry_offset(n + 1, ix.entry_size) + ixfmt::kEntryRecord;
    std::memcpy(right.data() + ixfmt::kNodeEntries, left.data() + from, end - from);
    std::fill(left.begin(), left.begin() + ixfmt::kNodeEntries, std::uint8_t{0});
    ix::set_entry_count(left, h);
    ix::set_entry_count(right, n - h);

    const bool went_right = i > h;
    if (went_right) {
        insert_at(ix, right, n - h, i - h, entry);
    } else {
        insert_at(ix, left, h, i, entry);
    }
    std::span<const std::uint8_t> left_last = ix::entry_at(ix, left, ix::entry_count(left));
    std::span<const std::uint8_t> right_last = ix::entry_at(ix, right, ix::entry_count(right));
    const std::uint32_t right_page = ix.next_free;

    if (root) {
        std::span<std::uint8_t> new_root(split.get() + IX_PAGE_SIZE, IX_PAGE_SIZE);
        ix::set_entry_count(new_root, 1);
        copy_entry(ix, ix::entry_at(ix, new_root, 1), left_last);
        ixfmt::set_entry_child(ix::entry_at(ix, new_root, 1), page);
        copy_entry(ix, ix::entry_at(ix, new_root, 2), right_last);
        ixfmt::set_entry_child(ix::entry_at(ix, new_root, 2), right_page);
    } else {
        std::span<std::uint8_t> replacement(ix::work().replacement);
        copy_entry(ix, replacement, left_last);
        ixfmt::set_entry_child(replacement, page);
        if (!internal) {
            copy_entry(ix, ix::work().sibling, right_last);
        } else if (ix_subtree_last(ix, right_last) != 0) {
            return IX_FAILED;
        }
        ixfmt::set_entry_child(ix::work().sibling, right_page);
        report.replace = true;
        report.add = true;
    }

    // The right node (and a new root beside it) is written now, into the page cache.
    std::uint8_t right_count = right[ixfmt::kNodeCount];
    ix::to_stored_form(ix, right);
    bool written = ix::write_pages(ix, right_page, split.get(), split_size / IX_PAGE_SIZE);
    right[ixfmt::kNodeCount] = right_count;
    if (!written) return fail(IX_WRITE_FAILED, IX_R_RIGHT_WRITE);

    if (went_right) {
        if (!ix::write_node(ix, page, left)) return fail(IX_WRITE_FAILED, IX_R_LEFT_WRITE);
        std::memcpy(left.data(), right.data(), IX_PAGE_SIZE);
        level.page = right_page;
        level.position = 1;
        level.loaded = true;
        level.modified = false;
    } else {
        level.modified = true;
    }

    if (root) {
        // Every level moves one down; level 0 takes the new root.
        // The record that leaves the table's end holds no node (checked above).
        std::rotate(ix.levels.begin(), ix.levels.end() - 1, ix.levels.end());
        if (ix.deepest >= 0) ix.deepest = std::min(ix.deepest + 1, IX_MAX_LEVELS - 1);
        ++ix.next_free;
        ix.root = ix.next_free;
        IndexLevel& top = ix.levels[0];
        ix::clear_level(top);
        std::memcpy(top.buffer.get(), split.get() + IX_PAGE_SIZE, IX_PAGE_SIZE);
        ix::set_entry_count(ix::node_of(top), 2);
        top.page = ix.root;
        top.position = 1;
        top.loaded = true;
        if (ix.deepest < 0) ix.deepest = 0;
    }
    ++ix.next_free;
    return 0;
}

// `path_full`: every node above this one is full, so that a split here would run up to the root.
// `found`: the levels' found_at belong to this key.
int ix_insert_node(IndexFile& ix, std::uint32_t page, std::int32_t record, const std::uint8_t* key,
                   bool path_full, bool found, Report& report) {
    report = {};
    if (int st = ix::ix_load_node(ix, page)) return st;
    IndexLevel& here_level = ix::current_level(ix);
    std::span<std::uint8_t> node = ix::node_of(here_level);
    int n = ix::entry_count(node);
    const bool internal = ix::is_internal(ix, node);
    Located at = ix_locate(ix, node, internal ? n - 1 : n, key, record, found ? here_level.found_at : 0);
    if (!internal && at.outcome == Outcome::exact) return 0;
    path_full = path_full && n >= ix.max_entries;
    // A split of every node from a leaf at the last level up to the root would need one level more
    // than the table has: refuse before anything is written.
    if (!internal && path_full && ix.current == IX_MAX_LEVELS - 1) return fail(IX_FAILED, IX_R_NO_LEVEL_LEFT);

    // The entry this node takes: the new pair in a leaf, the entry handed up from below otherwise.
    std::array<std::uint8_t, ixfmt::kEntryBufferSize> placed{};
    if (!internal) ix::ix_make_entry(placed, 0, record, key, ix.key_length);
    int i = at.position;
    Outcome outcome = at.outcome;

    if (internal) {
        std::span<std::uint8_t> entry = ix::entry_at(ix, node, i);
        int here = ix.current;
        if (int st = ix::go_down(ix)) return st;
        Report below;
        int st = ix_insert_node(ix, ixfmt::entry_child(entry), record, key, path_full, found, below);
        ix.current = here;
        if (st != 0) return st;
        if (!below.replace) return 0;
        copy_entry(ix, entry, ix::work().replacement);
        if (!below.add) {
            ix::current_level(ix).modified = true;
            return 0;
        }
        copy_entry(ix, placed, ix::work().sibling);
        ++i;
        outcome = i > n ? Outcome::after_all : Outcome::before;
    }

    if (n >= ix.max_entries) return split_node(ix, n, i, placed, report);

    insert_at(ix, node, n, i, placed);
    IndexLevel& level = ix::current_level(ix);
    if (outcome == Outcome::after_all) {
        // The entry is the node's new last one: the parent's entry for this node follows it.
        std::span<std::uint8_t> replacement(ix::work().replacement);
        copy_entry(ix, replacement, ix::entry_at(ix, node, n + 1));
        ixfmt::set_entry_child(replacement, level.page);
        coding::put_u32le(node, ixfmt::entry_offset(n + 2, ix.entry_size), 0);
        report.replace = true;
    }
    level.modified = true;
    return 0;
}

}  // namespace

int ix_insert(IndexFile* handle, const std::uint8_t* key, std::int32_t record) {
    if (ix_check_handle(handle) != 0) return IX_FAILED;
    if (record <= 0) return fail(IX_BAD_ARGUMENT, IX_R_INSERT_RECORD);
    IndexFile& ix = *handle;
    ix.current = 0;
    ix.before_first = false;
    ix.after_last = false;
    Report report;
    const bool found = std::memcmp(ix.found_key.data(), key, ix.key_length) == 0;
    int st = ix_insert_node(ix, ix.root, record, key, true, found, report);
    ix::forget_found(ix);
    if (st != 0) ix::ix_drop_cache(ix);
    // A walk after an insertion starts from the first pair.
    ix.position_level = 0;
    ix.before_first = true;
    ix.after_last = false;
    return st;
}
