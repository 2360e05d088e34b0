// plc2check on index files on their own: trees built byte by byte in the test, one damage per check.
#include <gtest/gtest.h>

#include <bit>
#include <cstring>
#include <functional>

#include "tools/plc2check/plc2check_test_util.h"

namespace {

using p2test::expect_problems;
using p2test::Folder;

// One slot of a node. `Index::bytes` looks at the child of a node's first entry to decide whether
// the whole node is internal; child 0 there makes it a leaf.
struct Entry {
    std::uint32_t child = 0;
    std::int32_t record = 0;
    std::string key;  // padded with zero bytes to the key length
};

// Writes the lowest `width` bytes of `value`, low byte first, over bytes that must already exist,
// as the string is not grown: put(b, 4, 4, 0x0102) leaves 02 01 00 00 at offsets 4 to 7.
void put(std::string& bytes, std::size_t at, int width, std::uint64_t value) {
    for (int i = 0; i < width; ++i) bytes[at + static_cast<std::size_t>(i)] = static_cast<char>(value >> (8 * i));
}

// An index file: header page and nodes, each node a list of entries (an internal node's last entry
// carries its rightmost child). `count` overrides a node's count byte when not -1.
struct Index {
    int key_length = 4;
    int key_type = 0;
    std::uint32_t root = 1;
    std::uint32_t next_free = 0;  // 0: one past the last node
    std::vector<std::vector<Entry>> nodes;  // page 1, 2, ...
    std::vector<int> counts;                // per node, -1 for the entries' own count

    // Lays the header into page 0 and nodes[p] into page p + 1. Entry size and room are derived
    // from the key length (4 gives 4 + 8 = 12 bytes and 504 / 12 = 42 entries), so a header where
    // they disagree can only be made by patching the returned bytes.
    std::string bytes() const {
        const int entry_size = key_length + 8;
        std::string out(512 * (nodes.size() + 1), '\0');
        put(out, 0, 4, root);
        // Three nodes give next free page 4, as page 0 is the header. A damage that adds a node
        // thereby also gives its page out, unless it sets `next_free` itself.
        put(out, 4, 4, next_free != 0 ? next_free : nodes.size() + 1);
        out[12] = static_cast<char>(key_length);
        out[14] = static_cast<char>(504 / entry_size);
        out[16] = static_cast<char>(key_type);
        out[18] = static_cast<char>(entry_size);
        std::memcpy(&out[24], "TEST INDEX", 10);
        for (std::size_t p = 0; p < nodes.size(); ++p) {
            const std::size_t page = 512 * (p + 1);
            const auto& entries = nodes[p];
            // A changed child in a later entry leaves the node's kind alone, so the damages to a
            // single child are made at index 1.
            const bool internal = !entries.empty() && entries[0].child != 0;
            // The entry with the rightmost child is left out of an internal node's count: the root
            // of `two_leaves` has two entries and count 1.
            int count = static_cast<int>(entries.size()) - (internal ? 1 : 0);
            if (p < counts.size() && counts[p] != -1) count = counts[p];
            out[page] = static_cast<char>(count);
            for (std::size_t i = 0; i < entries.size(); ++i) {
                const std::size_t at = page + 4 + i * static_cast<std::size_t>(entry_size);
                put(out, at, 4, entries[i].child);
                put(out, at + 4, 4, static_cast<std::uint32_t>(entries[i].record));
                // A longer key is cut so that it cannot run into the next entry; a shorter one
                // keeps the zero bytes the page was filled with.
                std::memcpy(&out[at + 8], entries[i].key.data(), std::min<std::size_t>(entries[i].key.size(), static_cast<std::size_t>(key_length)));
            }
        }
        return out;
    }
};

// Root page 1 over two leaves: pages 2 (aaaa 1, bbbb 3) and 3 (cccc 2, dddd 4).
Index two_leaves() {
    // The root's first entry repeats the largest pair on its left, bbbb 3: a separator may equal a
    // pair below it, but has to be smaller than the pairs to its right.
    Index ix;
    ix.nodes = {{{2, 3, "bbbb"}, {3, 4, "dddd"}}, {{0, 1, "aaaa"}, {0, 3, "bbbb"}}, {{0, 2, "cccc"}, {0, 4, "dddd"}}};
    return ix;
}

// The key of type N for `d`: its bit pattern, low byte first. Such keys have to be compared as
// numbers: 2.0 ends in the bytes 00 40 and -1.0 in F0 BF after six equal zero bytes, so an
// unsigned byte comparison would put -1 above 2 and miss the "numeric order" damage below.
std::string double_key(double d) {
    std::string key(8, '\0');
    put(key, 0, 8, std::bit_cast<std::uint64_t>(d));
    return key;
}

TEST(TreeCheck, ASoundTreeOnItsOwn) {
    Folder f;
    f.write("T.ndx", two_leaves().bytes());
    auto r = f.plc2check({"T.ndx"});
    EXPECT_EQ(r.status, 0) << r.out;
    EXPECT_EQ(r.out, "T.ndx: sound: 4 entries in 3 nodes, 2 levels\n");
    EXPECT_EQ(r.err, "");
}

// Each case damages a fresh copy of the sound tree. Where the damage cuts off a subtree, the lost
// pages make a second expected line: sending entry 2 of the root to page 2 leaves page 3
// unreached.
TEST(TreeCheck, EachDamageIsReportedWhereItLies) {
    struct Case {
        const char* label;
        std::function<void(Index&)> change;        // on the sound two-leaf tree
        std::function<void(std::string&)> bytes;   // then on its bytes
        std::vector<std::string> lines;            // exactly the problems reported
    };
    auto none = [](std::string&) {};
    // Some expected numbers: ten bytes added to four pages give length 4 * 512 + 10 = 2058, and
    // 488 title bytes from offset 24 fill the header page to its end at 512. Count 43 in a leaf
    // and count 42 in the root both mean 43 entries, one above the room, because the rightmost
    // child takes a slot too.
    const std::vector<Case> cases = {
        {"entry size", [](Index&) {}, [](std::string& b) { b[18] = 13; },
         {"T.ndx: header: entry size 13 does not fit key length 4 (it is 12)"}},
        {"room per node", [](Index&) {}, [](std::string& b) { b[14] = 50; },
         {"T.ndx: header: room for 50 entries per node does not fit key length 4 (it is 42)"}},
        {"key length", [](Index&) {}, [](std::string& b) { b[12] = 0; }, {"T.ndx: header: key length 0 lies outside 1 to 100"}},
        {"key type", [](Index&) {}, [](std::string& b) { b[16] = 5; },
         {"T.ndx: header: key type code 5 names no key type (0 C, 1 N, 2 U)"}},
        {"numeric key length",
         [](Index& ix) {
             ix.key_type = 1;
             ix.key_length = 6;
         },
         none, {"T.ndx: header: key type N with key length 6: numeric keys are 8 bytes long"}},
        {"title without end", [](Index&) {}, [](std::string& b) { std::memset(&b[24], 'x', 488); },
         {"T.ndx: header: the title has no terminating zero byte within 450 bytes"}},
        {"empty title", [](Index&) {}, [](std::string& b) { b[24] = 0; }, {"T.ndx: header: the title is empty"}},
        {"length", [](Index&) {}, [](std::string& b) { b += "0123456789"; },
         {"T.ndx: file: its length 2058 is not a whole number of 512-byte pages"}},
        {"root", [](Index& ix) { ix.root = 7; }, none,
         {"T.ndx: header: root page 7 is not a node page given out (next free page 4, 4 pages in the file)"}},
        {"next free page beyond the file", [](Index& ix) { ix.next_free = 9; }, none,
         {"T.ndx: header: next free page 9 lies beyond the file's 4 pages: pages 4 to 8 are given out but missing"}},
        {"pages past the next free page", [](Index& ix) { ix.nodes.push_back({}); ix.next_free = 4; }, none,
         {"T.ndx: page 4: past the pages given out (next free page 4): the next new node overwrites it"}},
        {"child reached twice", [](Index& ix) { ix.nodes[0][1].child = 2; }, none,
         {"T.ndx: page 1, entry 2: child page 2 is reached a second time", "T.ndx: page 3: given out, but not in the tree"}},
        {"child at the next free page", [](Index& ix) { ix.nodes[0][1].child = 4; }, none,
         {"T.ndx: page 1, entry 2: child page 4 lies at or past the next free page 4", "T.ndx: page 3: given out, but not in the tree"}},
        {"child without a page",
         [](Index& ix) {
             // Page 6 has to count as given out, or the child would be reported as lying past the
             // next free page and not as beyond the end of the file.
             ix.nodes[0][1].child = 6;
             ix.next_free = 7;
         },
         none,
         {"T.ndx: header: next free page 7 lies beyond the file's 4 pages: pages 4 to 6 are given out but missing",
          "T.ndx: page 1, entry 2: child page 6 lies beyond the end of the file", "T.ndx: page 3: given out, but not in the tree"}},
        {"internal entry without a child", [](Index& ix) { ix.nodes[0][1].child = 0; }, none,
         {"T.ndx: page 1, entry 2: no child page in an internal node", "T.ndx: page 3: given out, but not in the tree"}},
        {"leaf entry with a child", [](Index& ix) { ix.nodes[1][1].child = 3; }, none,
         {"T.ndx: page 2, entry 2: a leaf entry that names child page 3"}},
        {"record number", [](Index& ix) { ix.nodes[2][0].record = 0; }, none,
         {"T.ndx: page 3, entry 1: record number 0 is not above 0"}},
        {"pairs out of order in a leaf", [](Index& ix) { ix.nodes[1][0].key = "bbbc"; }, none,
         {"T.ndx: page 2, entry 2: the pair \"bbbb\" (record 3) is not greater than the pair \"bbbc\" (record 1) before it"}},
        {"equal pairs", [](Index& ix) { ix.nodes[1][0] = {0, 3, "bbbb"}; }, none,
         {"T.ndx: page 2, entry 2: the pair \"bbbb\" (record 3) is not greater than the pair \"bbbb\" (record 3) before it"}},
        {"separator below its subtree", [](Index& ix) { ix.nodes[0][0].key = "aaaz"; }, none,
         {"T.ndx: page 1, entry 1: separator \"aaaz\" (record 3) is smaller than the pair \"bbbb\" (record 3) below it"}},
        {"pair right of its separator",
         [](Index& ix) {
             // The left leaf's last pair, bbbb 3, stays below the new separator cccc 1, so only
             // the right side is wrong, and equality is enough for that.
             ix.nodes[2][0] = {0, 1, "cccc"};
             ix.nodes[0][0] = {2, 1, "cccc"};
         },
         none, {"T.ndx: page 1, entry 1: separator \"cccc\" (record 1) is not smaller than the pair \"cccc\" (record 1) to its right"}},
        {"empty leaf below the root", [](Index& ix) { ix.counts = {-1, -1, 0}; }, none,
         {"T.ndx: page 3: an empty leaf below the root"}},
        {"leaf above its room", [](Index& ix) { ix.counts = {-1, 43, -1}; }, none,
         {"T.ndx: page 2: the leaf holds 43 entries, more than its room for 42; they are not checked"}},
        {"internal node above its room", [](Index& ix) { ix.counts = {42, -1, -1}; }, none,
         {"T.ndx: page 1: the node holds 43 entries, more than its room for 42; they are not checked",
          "T.ndx: pages 2 to 3: given out, but not in the tree"}},
        {"leaves at two depths",
         [](Index& ix) {
             ix.nodes[0][1].child = 3;
             // Page 3 turns from a leaf into an internal node over pages 4 and 5. Page 2 is still
             // the first leaf and sets the depth of 2 that both new leaves miss.
             ix.nodes[2] = {{4, 2, "cccc"}, {5, 4, "dddd"}};
             ix.nodes.push_back({{0, 2, "cccc"}});
             ix.nodes.push_back({{0, 4, "dddd"}});
         },
         none,
         {"T.ndx: page 4: a leaf at depth 3, while the first leaf lies at depth 2",
          "T.ndx: page 5: a leaf at depth 3, while the first leaf lies at depth 2"}},
        {"page given out but not in the tree", [](Index& ix) { ix.nodes.push_back({{0, 9, "zzzz"}}); }, none,
         {"T.ndx: page 4: given out, but not in the tree"}},
        {"numeric order",
         [](Index& ix) {
             ix.key_type = 1;
             ix.key_length = 8;
             ix.nodes = {{{0, 1, double_key(2.0)}, {0, 2, double_key(-1.0)}}};
         },
         none, {"T.ndx: page 1, entry 2: the pair -1 (record 2) is not greater than the pair 2 (record 1) before it"}},
    };
    for (const Case& c : cases) {
        Folder f;
        Index ix = two_leaves();
        // The tree is changed before it becomes bytes and the bytes are patched after, since
        // `bytes` derives the header fields afresh.
        c.change(ix);
        std::string bytes = ix.bytes();
        c.bytes(bytes);
        f.write("T.ndx", bytes);
        expect_problems(f, {"T.ndx"}, c.lines, true, c.label);
    }
}

TEST(TreeCheck, ATreeDeeperThanTheLevelTable) {
    // Pages 1 to 33 are internal nodes, each over the next one and a leaf.
    Index ix;
    // One more than the 32 levels allowed: page p lies at depth p, so page 33 is the first one too
    // deep.
    const std::uint32_t internals = 33;
    for (std::uint32_t p = 1; p <= internals; ++p) {
        const std::uint32_t leaf = internals + p;
        // Page 1 names leaf 34 and page 2, page 2 names leaf 35 and page 3, and so on. Page 33 has
        // no successor and names leaf 66 twice.
        ix.nodes.push_back({{leaf, 1, std::string(4, 'a')}, {p + 1 <= internals ? p + 1 : leaf, 1, ""}});
    }
    for (std::uint32_t p = 1; p <= internals; ++p) ix.nodes.push_back({{0, static_cast<std::int32_t>(p), std::string(4, 'a')}});
    Folder f;
    f.write("T.ndx", ix.bytes());
    auto r = f.plc2check({"-q", "T.ndx"});
    EXPECT_EQ(r.status, 1);
    // The leaves lie at differing depths, a problem of its own, so the test looks for this one
    // line and does not compare the whole report.
    EXPECT_NE(r.out.find("T.ndx: page 33: the tree is deeper than 32 levels\n"), std::string::npos) << r.out;
}

TEST(TreeCheck, UserKeysOfAnotherLengthAreNotOrdered) {
    Folder f;
    Index ix;
    ix.key_type = 2;
    ix.key_length = 10;
    // The pairs stand in falling order, which a comparison of the keys as text would report at
    // entry 2.
    ix.nodes = {{{0, 1, "zzzz"}, {0, 2, "aaaa"}}};
    f.write("T.ndx", ix.bytes());
    auto r = f.plc2check({"T.ndx"});
    EXPECT_EQ(r.status, 0) << r.out;
    EXPECT_EQ(r.out, "T.ndx: sound: 2 entries in 1 node, 1 level; key order of type U with key length 10 not known, not checked\n");
}

}  // namespace
