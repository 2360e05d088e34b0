// Test helper: reads an index file as it stands on disk and checks the tree's invariants.
//
// Checked: the header's shape; every node page lies below the next free page and inside the file and
// is reached once; entry counts within the maximum (internal nodes at least 2 entries, nodes below the
// root not empty); leaves have no children, internal nodes a child in every entry; record numbers
// greater than 0; pairs in strictly ascending (key, record) order within and across leaves; every
// separator no smaller than the largest pair below it and smaller than every pair to its right.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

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
    int height = 0;           // levels on the longest root-to-leaf path
    int nodes = 0;            // node pages reached
    bool ok() const { return problem.empty(); }
};

// Walks the index file at `path`. Keys of type 'U' are compared with ix_compare_user.
Report check_index(const std::string& path);

}  // namespace ixcheck
