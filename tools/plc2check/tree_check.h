// Checks an index file (.AN2, .ndx) as it stands on disk, from its bytes alone (the format is
// described in btree/format.h).
//
// Checked: the header (key length, type, entry size and node capacity agree; a terminated title; the
// root and the next free page against the file's pages); every node reached from the root (inside the
// file and below the next free page, reached once, entry counts within the node's room, leaf entries
// without children and with record numbers above 0, internal entries each with a child); pairs
// (key, record number) ascending within and across leaves; every separator no smaller than the pairs
// below it and smaller than every pair to its right; every leaf at the same depth; pages given out but
// not in the tree.
//
// Memory: one page per tree level (at most 32) and a bit per page given out.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>

#include "tools/plc2check/report.h"
#include "tools/plc2check/source.h"

namespace p2check {

// What the index must be.
enum class IndexKind {
    any,         // an index on its own: checked in the order of its own key type
    descriptor,  // a descriptor database's: key length 6, type U (PLC-2 address order)
    help,        // a help file's: key length 18, type C
};

struct IndexHeader {
    std::uint32_t root = 0;
    std::uint32_t next_free = 0;
    int key_length = 0;
    int key_type = 0;  // 0 bytes (C), 1 doubles (N, D), 2 user (U)
    int max_entries = 0;
    int entry_size = 0;
};

// The order of an index's keys, from its key type and length.
class KeyOrder {
public:
    explicit KeyOrder(const IndexHeader& header);
    // False for keys of type U other than PLC-2 addresses: their order is the writer's own.
    bool known() const { return known_; }
    // -1, 0 or 1 as a is less than, equal to or greater than b (key-length bytes each).
    int compare(const std::uint8_t* a, const std::uint8_t* b) const;
    // The key as text for a message: an address, a quoted text or a number.
    std::string text(const std::uint8_t* key) const;

private:
    int type_, length_;
    bool known_;
};

// Told of every leaf entry the walk meets, in walking order.
class EntryVisitor {
public:
    virtual ~EntryVisitor() = default;
    // `entry` is the entry's 1-based place in leaf `page`; `key` holds key-length bytes.
    virtual void visit(std::uint32_t page, int entry, const std::uint8_t* key, std::int32_t record) = 0;
};

struct TreeResult {
    bool header_usable = false;  // the header describes nodes that can be walked
    bool kind_matches = false;   // the key length and type are those the kind asks for
    bool order_known = false;
    IndexHeader header;
    std::uint64_t pages = 0;     // whole pages the file holds
    std::uint64_t nodes = 0;     // nodes reached from the root
    std::uint64_t entries = 0;   // leaf entries reached
    int depth = 0;               // levels from the root to the first leaf
    bool damaged = false;        // any problem of the header or the tree
};

// Checks the index in `source`. `visitor`, when given, is told of each leaf entry reached when the
// header is of the kind asked for. A failed read leaves source.failed() set and the result incomplete.
TreeResult check_tree(Source& source, FileReport& report, IndexKind kind, EntryVisitor* visitor);

std::string tree_counts(const TreeResult& result);

// Searches a sound tree: finds the record number of the first entry with `key`, as the index
// library's search does. Keeps one page per level between searches.
class TreeSearch {
public:
    TreeSearch(Source& source, const IndexHeader& header) : src_(source), header_(header), order_(header) {}
    // True with `record` and the entry's place (leaf page, 1-based entry) when the key is stored;
    // false when it is not or a page cannot be read.
    bool find(const std::uint8_t* key, std::int32_t& record, std::uint32_t& page, int& entry);

private:
    bool load(int level, std::uint32_t page);
    Source& src_;
    IndexHeader header_;
    KeyOrder order_;
    struct Level {
        std::uint32_t page = 0;
        std::array<std::uint8_t, 512> bytes{};
    };
    std::array<Level, 32> levels_{};
};

}  // namespace p2check
