// The test reader of index files: reads an index as it stands on disk, checks the tree's invariants
// and gives its header fields and pairs; and accessors on the pages of a file image, for tests that
// look at single bytes.
//
// Checked: the header's shape (keys of doubles 8 bytes long); the next free page within the file;
// every node page lies below the next free page and inside the file and
// is reached once; entry counts within the maximum (internal nodes at least 2 entries, nodes below the
// root not empty); leaves have no children, internal nodes a child in every entry; record numbers
// greater than 0; pairs in strictly ascending (key, record) order within and across leaves; every
// separator no smaller than the largest pair below it and smaller than every pair to its right.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "btree/format.h"
#include "btree/index.h"

namespace ixcheck {

struct Pair {
    std::string key;  // key-length bytes
    std::int32_t record = 0;
    bool operator==(const Pair&) const = default;
};

struct Report {
    std::string problem;      // empty when the file is sound
    std::vector<Pair> pairs;  // every pair in walking order
    std::uint32_t root = 0;
    std::uint32_t next_free = 0;
    int key_length = 0;
    int key_type = 0;         // the header's type code: 0 bytes, 1 doubles, 2 user
    std::string title;        // up to its zero byte
    int height = 0;           // levels on the longest root-to-leaf path
    int nodes = 0;            // node pages reached
    bool tight = true;        // every separator is the largest pair below it, as the library keeps
                              // them; a larger one can make a find stop in a leaf before its key
    bool ok() const { return problem.empty(); }
};

// Walks the index file at `path`. Keys of type 'U' are compared with ix_compare_user.
Report check_index(const std::string& path);

// Accessors on a file image (the whole file as bytes). The caller makes sure that the page lies
// within the image.
inline std::span<const std::uint8_t> page(const std::string& image, std::uint32_t n) {
    return {reinterpret_cast<const std::uint8_t*>(image.data()) + std::size_t{n} * IX_PAGE_SIZE, IX_PAGE_SIZE};
}
// The 32-bit value at byte `at` of the image.
inline std::uint32_t u32(const std::string& image, std::size_t at) {
    return coding::get_u32le(std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(image.data()),
                                                           image.size()),
                             at);
}
// Entry i (1-based) of page n, for an index of the given entry size.
inline std::span<const std::uint8_t> entry(const std::string& image, std::uint32_t n, int i, int entry_size) {
    return page(image, n).subspan(ixfmt::entry_offset(i, entry_size), static_cast<std::size_t>(entry_size));
}
// The key of an entry, as key-length bytes.
inline std::string entry_key(std::span<const std::uint8_t> e, int key_length) {
    return std::string(reinterpret_cast<const char*>(ixfmt::entry_key(e)), static_cast<std::size_t>(key_length));
}

}  // namespace ixcheck
