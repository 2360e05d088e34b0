/*
 * Drives deletion through the public index calls, then inspects the result both through finds and
 * walks and in the bytes of the file. Most tests build a small tree by inserts, and the last
 * writes its pages by hand to get an exact shape. The file is read only after a close, because
 * changed nodes may sit in the cache until then and the header's root and next free page are
 * rewritten by the close. Key length sets how soon nodes split: 6 bytes allow 36 entries per node,
 * 18 allow 19, and 100 allow only 4, which gives deep trees from few pairs.
 */
#include <algorithm>
#include <random>
#include <set>

#include "btree/test_helpers.h"

using namespace ixtest;
using testsupport::read_file;

namespace {

class DeleteTest : public IndexTest {
protected:
    // Twenty keys of length 18, "K10".."K29" under records 100..119: root 3 over leaves 1 and 2.
    IndexFile* twenty() {
        IndexFile* h = create_open("d.ndx", 18);
        // EXPECT rather than ASSERT, since a fatal assertion can't be used in a function that
        // returns a value. An entry takes 26 bytes, so a node holds 504 / 26 = 19 of them and the
        // twentieth insert splits the first leaf.
        for (int i = 0; i < 20; ++i) EXPECT_EQ(ix_insert(h, bytes(k(i)), 100 + i), 0);
        return h;
    }
    // Two-digit numbers keep byte order equal to numeric order, so i must stay within 0..89.
    static std::string k(int i) { return key(numbered("K", 10 + i), 18); }
};

TEST_F(DeleteTest, DeletingTheOnlyPairEmptiesTheIndex) {
    IndexFile* h = create_open("d.ndx", 6);
    ASSERT_EQ(ix_insert(h, bytes("ABCDEF"), 4), 0);
    EXPECT_EQ(ix_delete(h, bytes("ABCDEF"), 4), 0);
    std::int32_t r = 0;
    EXPECT_EQ(ix_find(h, bytes("ABCDEF"), r), 7);
    // The root leaf now has count 0, so this ends with the reason for an empty index, before any
    // key is compared.
    EXPECT_EQ(ix_delete(h, bytes("ABCDEF"), 4), 7);
    EXPECT_EQ(db_error, 1701);
    ASSERT_EQ(ix_close(h), 0);
    std::string f = read_file(dir.file("d.ndx"));
    // The reset puts the root back at page 1 and the next free page at 2, and clears the first 16
    // bytes of the root leaf.
    EXPECT_EQ(u32(f, 0), 1u);
    EXPECT_EQ(u32(f, 4), 2u);
    EXPECT_EQ(f.substr(512, 16), std::string(16, '\0'));
}

TEST_F(DeleteTest, DeletingAnAbsentPairChangesNothing) {
    IndexFile* h = twenty();
    ASSERT_EQ(ix_close(h), 0);
    const std::string before = read_file(dir.file("d.ndx"));
    h = reopen("d.ndx");
    // The key exists under record 105, so the leaf search passes the equal key and stops at the
    // next greater one. The two deletions below use keys before the first pair and after the last.
    EXPECT_EQ(ix_delete(h, bytes(k(5)), 999), 7);
    EXPECT_EQ(db_error, 1702);
    EXPECT_EQ(ix_delete(h, bytes(key("K", 18)), 1), 7);
    EXPECT_EQ(ix_delete(h, bytes(key("Z", 18)), 1), 7);
    ASSERT_EQ(ix_close(h), 0);
    // A search that removes nothing must mark no node as modified, so the file stays identical
    // byte for byte.
    EXPECT_EQ(read_file(dir.file("d.ndx")), before);
}

TEST_F(DeleteTest, EqualKeysAcrossLeavesAreFoundInTheLaterLeaf) {
    IndexFile* h = create_open("d.ndx", 6);
    for (int i = 0; i < 16; ++i) ASSERT_EQ(ix_insert(h, bytes(key(numbered("a", 10 + i), 6)), 1), 0);
    // 16 + 18 = 34 pairs, so the first two "m" pairs fill the leaf to its 36 entries and the third
    // splits it.
    for (int i = 0; i < 18; ++i) ASSERT_EQ(ix_insert(h, bytes(key(numbered("z", 10 + i), 6)), 1), 0);
    ASSERT_EQ(ix_insert(h, bytes(key("m", 6)), 5), 0);
    ASSERT_EQ(ix_insert(h, bytes(key("m", 6)), 3), 0);
    ASSERT_EQ(ix_insert(h, bytes(key("m", 6)), 9), 0);  // splits: (m,3), (m,5) left, (m,9) right
    h = close_check_reopen(h, "d.ndx");
    std::string f = read_file(dir.file("d.ndx"));
    ASSERT_EQ(entry_key(entry(f, 3, 1, 14), 6), key("m", 6));
    ASSERT_EQ(entry_key(entry(f, 2, 1, 14), 6), key("m", 6));
    // The root's separator is (m,5), so the descent enters the left leaf first. Record 9 isn't
    // there, and the "not there" status under an equal separator sends the search on to the right
    // leaf.
    EXPECT_EQ(ix_delete(h, bytes(key("m", 6)), 9), 0);
    EXPECT_EQ(ix_delete(h, bytes(key("m", 6)), 9), 7);
    EXPECT_EQ(ix_delete(h, bytes(key("m", 6)), 3), 0);
    std::int32_t r = 0;
    EXPECT_EQ(ix_find(h, bytes(key("m", 6)), r), 0);
    EXPECT_EQ(r, 5);
    ASSERT_EQ(ix_close(h), 0);
    ixcheck::Report rep = ixcheck::check_index(dir.file("d.ndx"));
    EXPECT_TRUE(rep.ok()) << rep.problem;
    // 37 pairs were inserted and two deleted.
    EXPECT_EQ(rep.pairs.size(), 35u);
}

TEST_F(DeleteTest, EmptyingOneOfTwoLeavesMakesTheOtherTheRoot) {
    IndexFile* h = twenty();
    for (int i = 0; i < 10; ++i) ASSERT_EQ(ix_delete(h, bytes(k(i)), 100 + i), 0);
    ASSERT_EQ(ix_close(h), 0);
    std::string f = read_file(dir.file("d.ndx"));
    // The last of the ten deletions empties leaf 1, and the root, left with one child, gives way
    // to leaf 2. Pages 1 and 3 are abandoned but not given out again, so the next free page stays
    // 4.
    EXPECT_EQ(u32(f, 0), 2u);
    EXPECT_EQ(u32(f, 4), 4u);
    ixcheck::Report rep = ixcheck::check_index(dir.file("d.ndx"));
    ASSERT_TRUE(rep.ok()) << rep.problem;
    EXPECT_EQ(rep.pairs.size(), 10u);
    EXPECT_EQ(rep.height, 1);
}

TEST_F(DeleteTest, DeletingALeafsLastPairLowersItsSeparator) {
    IndexFile* h = twenty();
    ASSERT_EQ(ix_delete(h, bytes(k(9)), 109), 0);
    ASSERT_EQ(ix_close(h), 0);
    std::string f = read_file(dir.file("d.ndx"));
    // Leaf 1 ended with (K19, 109). Its new last pair, (K18, 108), travels up in the deletion work
    // entry and replaces the root's separator, record included.
    EXPECT_EQ(entry_key(entry(f, 3, 1, 26), 18), k(8));
    EXPECT_EQ(ixfmt::entry_record(entry(f, 3, 1, 26)), 108);
    EXPECT_TRUE(ixcheck::check_index(dir.file("d.ndx")).ok());
}

TEST_F(DeleteTest, ResetAfterRootReplacementForgetsAbandonedCopies) {
    IndexFile* h = twenty();
    // Emptying leaf 1 leaves its last state cached; the root becomes leaf 2, then the index empties
    // and page 1 is the root again.
    for (int i = 0; i < 20; ++i) ASSERT_EQ(ix_delete(h, bytes(k(i)), 100 + i), 0);
    // Enough pairs to split again, so pages 2 and 3, both used before the reset, are given out
    // anew.
    for (int i = 0; i < 40; ++i) ASSERT_EQ(ix_insert(h, bytes(k(i + 40)), 200 + i), 0);
    std::int32_t r = 0;
    // K19 was the last pair in leaf 1 before it was abandoned. It must be gone: the find reports 8
    // and gives the record of the next greater key, K50.
    EXPECT_EQ(ix_find(h, bytes(k(9)), r), 8);
    EXPECT_EQ(r, 200);
    ASSERT_EQ(ix_close(h), 0);
    ixcheck::Report rep = ixcheck::check_index(dir.file("d.ndx"));
    ASSERT_TRUE(rep.ok()) << rep.problem;
    ASSERT_EQ(rep.pairs.size(), 40u);
    EXPECT_EQ(rep.pairs.front().record, 200);
}

TEST_F(DeleteTest, ResetToEmptyReusesPagesWithoutStaleCachedNodes) {
    // A deep tree of long keys, emptied in random order, then rebuilt over the same page numbers.
    std::mt19937 rng(7);
    IndexFile* h = create_open("d.ndx", 100);
    auto long_key = [](int v) { return key(numbered("L", 10000 + v), 100, '\0'); };
    std::vector<int> values(150);
    for (int round = 0; round < 3; ++round) {
        // Steps of 7 plus the round number give each round keys that no other round uses, so a
        // pair surviving from an earlier tree would show up as a stranger.
        for (int i = 0; i < 150; ++i) values[static_cast<std::size_t>(i)] = i * 7 + round;
        std::shuffle(values.begin(), values.end(), rng);
        // Record v + 1, because records in leaves must be greater than 0 and v can be 0.
        for (int v : values) ASSERT_EQ(ix_insert(h, bytes(long_key(v)), v + 1), 0);
        std::shuffle(values.begin(), values.end(), rng);
        std::set<int> left(values.begin(), values.end());
        for (int v : values) {
            ASSERT_EQ(ix_delete(h, bytes(long_key(v)), v + 1), 0) << v;
            left.erase(v);
            // The checks below dereference left.begin(), which needs a remaining pair.
            if (left.empty()) break;
            // The smallest remaining pair is still found and walked to.
            std::int32_t r = 0;
            ASSERT_EQ(ix_find(h, bytes(long_key(*left.begin())), r), 0);
            std::uint8_t out[100];
            // The find leaves the position on the smallest pair, so the next step gives the second
            // smallest, or 9 when there is none.
            ASSERT_EQ(ix_next(h, out, r), left.size() > 1 ? 0 : 9);
            if (left.size() > 1) {
                ASSERT_EQ(r, *std::next(left.begin()) + 1);
            }
            ASSERT_EQ(ix_top(h), 0);
            ASSERT_EQ(ix_next(h, out, r), 0);
            ASSERT_EQ(r, *left.begin() + 1);
        }
        std::int32_t r = 0;
        EXPECT_EQ(ix_find(h, bytes(long_key(1)), r), 7);
        h = close_check_reopen(h, "d.ndx");
        std::string f = read_file(dir.file("d.ndx"));
        // Each round ends with the header of an empty index, so the next one hands out the same
        // page numbers from 2 on.
        EXPECT_EQ(u32(f, 0), 1u);
        EXPECT_EQ(u32(f, 4), 2u);
    }
    // Rebuilt once more and left standing: every pair is there.
    for (int v = 0; v < 150; ++v) ASSERT_EQ(ix_insert(h, bytes(long_key(v)), v + 1), 0);
    ASSERT_EQ(ix_close(h), 0);
    ixcheck::Report rep = ixcheck::check_index(dir.file("d.ndx"));
    ASSERT_TRUE(rep.ok()) << rep.problem;
    EXPECT_EQ(rep.pairs.size(), 150u);
}

TEST_F(DeleteTest, BypassesKeepSeparatorsAndCachedNodesCurrent) {
    // Deleting from the left keeps bypassing nodes whose remaining child is their last one.
    IndexFile* h = create_open("d.ndx", 100);
    auto long_key = [](int v) { return key(numbered("B", 1000 + v), 100, '\0'); };
    for (int v = 0; v < 300; ++v) ASSERT_EQ(ix_insert(h, bytes(long_key(v)), v + 1), 0);
    for (int v = 0; v < 290; ++v) {
        ASSERT_EQ(ix_delete(h, bytes(long_key(v)), v + 1), 0) << v;
        if (v % 10 == 0) {
            // Reopening every tenth step makes the following deletions start from nodes read from
            // the file; the steps between work on cached ones.
            h = close_check_reopen(h, "d.ndx");
        }
        std::int32_t r = 0;
        // The largest key descends along the right edge, and v + 1, now the smallest, along the
        // left edge that the deletion just changed.
        ASSERT_EQ(ix_find(h, bytes(long_key(299)), r), 0);
        ASSERT_EQ(ix_find(h, bytes(long_key(v + 1)), r), 0);
        // Putting the smallest key back and removing it again sends an insert and a second
        // deletion through the left edge, where nodes have been bypassed.
        ASSERT_EQ(ix_insert(h, bytes(long_key(v)), 5000 + v), 0);
        ASSERT_EQ(ix_delete(h, bytes(long_key(v)), 5000 + v), 0);
    }
    ASSERT_EQ(ix_close(h), 0);
    ixcheck::Report rep = ixcheck::check_index(dir.file("d.ndx"));
    ASSERT_TRUE(rep.ok()) << rep.problem;
    EXPECT_EQ(rep.pairs.size(), 10u);
}

}  // namespace

namespace {

TEST_F(DeleteTest, ABypassedNodeIsNotWrittenAgain) {
    // Root 1 over node 2 (leaves 4, 5) and leaf 3; keys of 6 bytes, so entries of 14.
    struct E {
        std::uint32_t child;
        std::int32_t record;
        const char* key;
    };
    // The header page and five nodes, so the next free page below is 6.
    std::string image(6 * IX_PAGE_SIZE, '\0');
    auto put = [&](std::size_t at, std::uint32_t v) {
        for (int i = 0; i < 4; ++i) image[at + static_cast<std::size_t>(i)] = static_cast<char>(v >> (8 * i));
    };
    // The count is the one stored on disk: an internal node is given one less than its entries, a
    // leaf exactly as many.
    auto node = [&](std::uint32_t page, int count, std::initializer_list<E> entries) {
        std::size_t at = page * IX_PAGE_SIZE;
        image[at] = static_cast<char>(count);
        at += ixfmt::kNodeEntries;
        for (const E& e : entries) {
            put(at, e.child);
            put(at + 4, static_cast<std::uint32_t>(e.record));
            image.replace(at + 8, 6, key(e.key, 6));
            at += 14;
        }
    };
    put(0, 1);
    put(4, 6);
    image[12] = 6;
    image[14] = 36;
    image[18] = 14;
    image.replace(24, 4, "TEST");
    node(1, 1, {{2, 3, "M"}, {3, 4, "Z"}});
    node(2, 1, {{4, 2, "C"}, {5, 3, "M"}});
    node(3, 1, {{0, 4, "Z"}});
    node(4, 2, {{0, 1, "A"}, {0, 2, "C"}});
    node(5, 1, {{0, 3, "M"}});
    testsupport::write_file(dir.file("b.ndx"), image);

    IndexFile* h = reopen("b.ndx");
    // Node 2 takes ("A", 1) as its first separator (a change still in the cache), then loses its
    // first child and is bypassed: the root points to leaf 5 and keeps its separator.
    ASSERT_EQ(ix_delete(h, bytes(key("C", 6)), 2), 0);
    // Leaf 4 empties, leaving node 2 with only its entry for leaf 5. As entry 1 was the one
    // removed, the pair carried up isn't used: the root takes child 5 and keeps "M".
    ASSERT_EQ(ix_delete(h, bytes(key("A", 6)), 1), 0);
    ASSERT_EQ(ix_close(h), 0);
    const std::string f = read_file(dir.file("b.ndx"));
    // The first deletion changed both pages in the cache, and the second abandoned them, which
    // clears their modified marks. Neither change may reach the file, so both still match the
    // image.
    EXPECT_EQ(f.substr(2 * IX_PAGE_SIZE, IX_PAGE_SIZE), image.substr(2 * IX_PAGE_SIZE, IX_PAGE_SIZE));
    EXPECT_EQ(f.substr(4 * IX_PAGE_SIZE, IX_PAGE_SIZE), image.substr(4 * IX_PAGE_SIZE, IX_PAGE_SIZE));
    EXPECT_EQ(ixfmt::entry_child(entry(f, 1, 1, 14)), 5u);
    EXPECT_EQ(entry_key(entry(f, 1, 1, 14), 6), key("M", 6));
    ixcheck::Report rep = ixcheck::check_index(dir.file("b.ndx"));
    ASSERT_TRUE(rep.ok()) << rep.problem;
    EXPECT_EQ(rep.pairs.size(), 2u);
}

}  // namespace
