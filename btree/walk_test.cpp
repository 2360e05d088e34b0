/*
 * Checks sequential steps over real index files: complete walks both ways, the states before the
 * first and after the last pair, and steps that follow a find, a lookup, an insertion or a
 * deletion. Most tests build an index of known pairs, check and reopen it, then compare each step
 * with the pair worked out from the key's number. The plain numbers are the library's statuses: 7
 * for an empty index, 8 for a find that stopped on a greater key, 9 for after the last pair and 11
 * for before the first.
 */
#include <vector>

#include "btree/test_helpers.h"

using namespace ixtest;

namespace {

// Six-byte keys make 14-byte entries, at most 36 to a node, so the 302 pairs of build(300) need at
// least nine leaves and a full walk has to cross between them.
class WalkTest : public IndexTest {
protected:
    // An index of 6-byte keys "100".."(100+n-1)", key i under record i + 1, and for key "110" also
    // records 2000 and 3000; deep enough to need several leaves.
    IndexFile* build(int n) {
        IndexFile* h = create_open("w.ndx", 6);
        // Keys go in from the highest down, and record 3000 before 2000, so a walk in ascending
        // order cannot merely repeat the order of insertion.
        for (int i = n - 1; i >= 0; --i) EXPECT_EQ(ix_insert(h, bytes(key(std::to_string(100 + i), 6)), i + 1), 0);
        EXPECT_EQ(ix_insert(h, bytes(key("110", 6)), 3000), 0);
        EXPECT_EQ(ix_insert(h, bytes(key("110", 6)), 2000), 0);
        // The reopened handle stands before the first pair, so a test can call next at once.
        return close_check_reopen(h, "w.ndx");
    }
    struct Got {
        std::string key;
        std::int32_t record;
    };
    // The record starts at 0, which no stored pair has, so a step that delivers nothing can be
    // told by it.
    static Got next(IndexFile* h, int expected_status = 0) {
        std::uint8_t k[6] = {};
        Got g{"", 0};
        EXPECT_EQ(ix_next(h, k, g.record), expected_status);
        g.key.assign(reinterpret_cast<char*>(k), 6);
        return g;
    }
    static Got prev(IndexFile* h, int expected_status = 0) {
        std::uint8_t k[6] = {};
        Got g{"", 0};
        EXPECT_EQ(ix_prev(h, k, g.record), expected_status);
        g.key.assign(reinterpret_cast<char*>(k), 6);
        return g;
    }
};

TEST_F(WalkTest, ForwardAndBackwardWalksGiveEveryPairInOrder) {
    IndexFile* h = build(300);
    std::vector<std::pair<std::string, std::int32_t>> forward, backward;
    std::uint8_t k[6];
    std::int32_t r = 0;
    while (ix_next(h, k, r) == 0) forward.emplace_back(std::string(reinterpret_cast<char*>(k), 6), r);
    EXPECT_EQ(db_error, 2010);
    // A further step at the end fails in the same way and does not move the position.
    EXPECT_EQ(ix_next(h, k, r), 9);
    ASSERT_EQ(forward.size(), 302u);
    EXPECT_EQ(forward.front(), std::make_pair(key("100", 6), 1));
    // Keys 100 to 109 fill places 0 to 9 and ("110", 11) place 10, so the two added records of
    // "110" follow at 11 and 12.
    EXPECT_EQ(forward[11], std::make_pair(key("110", 6), 2000));
    EXPECT_EQ(forward[12], std::make_pair(key("110", 6), 3000));
    EXPECT_EQ(forward.back(), std::make_pair(key("399", 6), 300));
    for (std::size_t i = 1; i < forward.size(); ++i) EXPECT_LT(forward[i - 1], forward[i]);

    // After the end, prev gives the last pair and walks back to the first.
    while (ix_prev(h, k, r) == 0) backward.emplace_back(std::string(reinterpret_cast<char*>(k), 6), r);
    EXPECT_EQ(db_error, 1810);
    std::reverse(backward.begin(), backward.end());
    EXPECT_EQ(backward, forward);
    EXPECT_EQ(ix_prev(h, k, r), 11);
    EXPECT_EQ(next(h).record, 1);
}

TEST_F(WalkTest, StartStatesAndEmptyIndex) {
    IndexFile* h = create_open("e.ndx", 6);
    std::uint8_t k[6];
    std::int32_t r = 0;
    // A new handle is already before the first pair, so a step back ends there without looking at
    // the tree; only the step forward finds the index empty.
    EXPECT_EQ(ix_prev(h, k, r), 11);
    EXPECT_EQ(db_error, 1810);
    EXPECT_EQ(ix_next(h, k, r), 7);
    EXPECT_EQ(db_error, 2020);
    EXPECT_EQ(ix_bottom(h), 0);
    EXPECT_EQ(ix_prev(h, k, r), 7);
    EXPECT_EQ(db_error, 1820);
    // This find clears both edge states yet leaves no entry to stand on. The current pair is then
    // reported as before the first, while a step forward runs past the end and gives 9.
    EXPECT_EQ(ix_find(h, bytes("ABCDEF"), r), 7);
    EXPECT_EQ(ix_current(h, k, r), 11);
    EXPECT_EQ(ix_next(h, k, r), 9);

    h = build(50);
    EXPECT_EQ(ix_current(h, k, r), 11);
    EXPECT_EQ(db_error, 1901);
    EXPECT_EQ(ix_bottom(h), 0);
    EXPECT_EQ(ix_current(h, k, r), 9);
    EXPECT_EQ(db_error, 1902);
    EXPECT_EQ(prev(h).key, key("149", 6));
    EXPECT_EQ(ix_top(h), 0);
    EXPECT_EQ(next(h).key, key("100", 6));
}

TEST_F(WalkTest, WalksContinueFromFind) {
    IndexFile* h = build(300);
    std::int32_t r = 0;
    ASSERT_EQ(ix_find(h, bytes(key("110", 6)), r), 0);
    // Of the three pairs with key "110" the find picks the one with the smallest record, so the
    // next steps give 2000 and 3000.
    EXPECT_EQ(r, 11);
    std::uint8_t k[6];
    std::int32_t cur = 0;
    ASSERT_EQ(ix_current(h, k, cur), 0);
    EXPECT_EQ(cur, 11);
    EXPECT_EQ(next(h).record, 2000);
    EXPECT_EQ(next(h).record, 3000);
    Got after = next(h);
    EXPECT_EQ(after.key, key("111", 6));

    // Absent key: the position is on the next greater pair.
    ASSERT_EQ(ix_find(h, bytes(key("2505", 6)), r), 8);
    // "2505" sorts after "250" filled with blanks and before "251", whose record is 151 + 1 = 152.
    // The step forward therefore gives "252" and, after a fresh find, the step back gives "250".
    EXPECT_EQ(r, 152);
    EXPECT_EQ(next(h).key, key("252", 6));
    ASSERT_EQ(ix_find(h, bytes(key("2505", 6)), r), 8);
    EXPECT_EQ(prev(h).key, key("250", 6));

    // Steps across leaf boundaries in both directions.
    ASSERT_EQ(ix_find(h, bytes(key("105", 6)), r), 0);
    for (int i = 106; i < 200; ++i) {
        Got g = next(h);
        EXPECT_EQ(g.key, key(std::to_string(i), 6));
        // Two extra steps pass the added records of "110", so that i and the key stay in step.
        if (i == 110) {
            EXPECT_EQ(next(h).record, 2000);
            EXPECT_EQ(next(h).record, 3000);
        }
    }
    // The walk stands on "199", so the first step back gives "198". The records of "110" now come
    // in falling order: 3000, 2000, 11.
    for (int i = 198; i >= 104; --i) {
        Got g = prev(h);
        if (i == 110) {
            EXPECT_EQ(g.record, 3000);
            EXPECT_EQ(prev(h).record, 2000);
            g = prev(h);
        }
        EXPECT_EQ(g.key, key(std::to_string(i), 6));
    }
}

TEST_F(WalkTest, AfterInsertionsAndDeletionsAWalkStartsFromTheFirstPair) {
    IndexFile* h = build(120);
    std::int32_t r = 0;
    ASSERT_EQ(ix_find(h, bytes(key("150", 6)), r), 0);
    ASSERT_EQ(ix_insert(h, bytes(key("0", 6)), 7), 0);
    // The insertion has put the walk back before the first pair; had the position from the find
    // been kept, the step would give "151".
    Got g = next(h);
    EXPECT_EQ(g.key, key("0", 6));
    ASSERT_EQ(ix_find(h, bytes(key("150", 6)), r), 0);
    ASSERT_EQ(ix_delete(h, bytes(key("0", 6)), 7), 0);
    EXPECT_EQ(next(h).key, key("100", 6));
    std::uint8_t out[6];
    // Shows that "100" was the first pair and that nothing is left of the deleted "0".
    EXPECT_EQ(ix_prev(h, out, r), 11);
}

TEST_F(WalkTest, LookupsBetweenStepsLeaveTheWalkWhereItWas) {
    // Key "110" under 80 record numbers spans three leaves; a lookup of it finds its first pair.
    IndexFile* h = build(200);
    for (int i = 0; i < 78; ++i) ASSERT_EQ(ix_insert(h, bytes(key("110", 6)), 4000 + i), 0);
    h = close_check_reopen(h, "w.ndx");
    std::vector<std::pair<std::string, std::int32_t>> plain, looked_up;
    std::uint8_t k[6];
    std::int32_t r = 0;
    while (ix_next(h, k, r) == 0) plain.emplace_back(std::string(reinterpret_cast<char*>(k), 6), r);
    // 200 keys, the 2 extra records from build and the 78 added here.
    ASSERT_EQ(plain.size(), 280u);
    for (bool forward : {true, false}) {
        forward ? ix_top(h) : ix_bottom(h);
        std::int32_t found = 0;
        // A lookup before the walk starts, of a key present and of one absent.
        ASSERT_EQ(ix_lookup(h, bytes(key("150", 6)), found), 0);
        // "1505" is absent and stops on "151". Neither lookup may disturb the edge state, or the
        // walk below would not start at its first or last pair.
        ASSERT_EQ(ix_lookup(h, bytes(key("1505", 6)), found), 8);
        looked_up.clear();
        while ((forward ? ix_next(h, k, r) : ix_prev(h, k, r)) == 0) {
            looked_up.emplace_back(std::string(reinterpret_cast<char*>(k), 6), r);
            ASSERT_EQ(ix_lookup(h, k, found), 0);
            // The lookup gives the first pair of a key, so anywhere in the run of "110" it answers
            // 11 while the walk is on another record, perhaps in another leaf.
            EXPECT_EQ(found, std::string(reinterpret_cast<char*>(k), 6) == key("110", 6) ? 11 : r);
            std::int32_t at = 0;
            ASSERT_EQ(ix_current(h, k, at), 0);
            // The current pair must still be the one the step gave, although the lookup went down
            // its own path through the same level buffers.
            EXPECT_EQ(at, r);
        }
        EXPECT_EQ(db_error, forward ? 2010 : 1810);
        if (!forward) std::reverse(looked_up.begin(), looked_up.end());
        EXPECT_EQ(looked_up, plain);
    }
    // A lookup after the end leaves the walk there: the step back gives the last pair.
    std::int32_t found = 0;
    ix_bottom(h);
    ASSERT_EQ(ix_lookup(h, bytes(key("100", 6)), found), 0);
    EXPECT_EQ(ix_next(h, k, r), 9);
    EXPECT_EQ(prev(h).key, key("299", 6));
}

TEST_F(WalkTest, FindBeyondEveryKeyThenPrevGivesTheLastPair) {
    IndexFile* h = build(120);
    std::int32_t r = 0;
    ASSERT_EQ(ix_find(h, bytes(key("ZZZ", 6)), r), 9);
    // The find has set the after-last state, so the step forward fails and leaves the record at 0.
    // The step back then enters from the right edge and gives the last key, 100 + 119 = 219.
    EXPECT_EQ(next(h, 9).record, 0);
    EXPECT_EQ(prev(h).key, key("219", 6));
}

}  // namespace
