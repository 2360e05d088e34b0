/*
 * Inserts pairs through an open handle, closes it, and then compares the file's bytes with the
 * expected page layout or has ixcheck::check_index walk the whole tree. The close has to come
 * first, because changed nodes may stay in memory until then. Page 0 is the header and page 1 the
 * first root, so the first split of a root leaf leaves pages 1 and 2 as leaves below a new root on
 * page 3. The NodeSearch test at the end needs no file: it builds single nodes in memory and
 * searches them.
 */
#include <array>

#include "btree/slot.h"
#include "btree/test_helpers.h"

using namespace ixtest;
using testsupport::read_file;

namespace {

class InsertTest : public IndexTest {};

// A new index already holds the header and an empty root leaf, so the first entry fits without the
// file growing past 1024 bytes. The search before it reports 7, the status of an empty index. In
// the node, byte 512 is the entry count, the record stands at 520 with its lowest byte first, and
// the key follows at 524.
TEST_F(InsertTest, FirstInsertionMakesRootLeafOfOneEntry) {
    IndexFile* h = create_open("a.ndx", 6);
    std::int32_t record = -5;
    EXPECT_EQ(ix_find(h, bytes("ABCDEF"), record), 7);
    EXPECT_EQ(db_error, 2601);
    ASSERT_EQ(ix_insert(h, bytes("ABCDEF"), 0x01020304), 0);
    ASSERT_EQ(ix_close(h), 0);
    std::string f = read_file(dir.file("a.ndx"));
    ASSERT_EQ(f.size(), 1024u);
    EXPECT_EQ(f.substr(512, 20), std::string("\x01\0\0\0\0\0\0\0\x04\x03\x02\x01" "ABCDEF\0\0", 20));
    EXPECT_EQ(u32(f, 0), 1u);  // header untouched
    EXPECT_EQ(u32(f, 4), 2u);
}

TEST_F(InsertTest, EqualKeysKeepRecordOrderAndRepeatedPairsChangeNothing) {
    IndexFile* h = create_open("a.ndx", 6);
    // The records arrive as 5, 3, 9 but are stored as 3, 5, 9: the record number orders entries
    // whose keys are equal. A search for the key alone therefore stops at the lowest record, 3.
    for (std::int32_t r : {5, 3, 9}) ASSERT_EQ(ix_insert(h, bytes("KEYKEY"), r), 0);
    std::int32_t record = 0;
    EXPECT_EQ(ix_find(h, bytes("KEYKEY"), record), 0);
    EXPECT_EQ(record, 3);
    ASSERT_EQ(ix_close(h), 0);
    const std::string before = read_file(dir.file("a.ndx"));
    const std::int32_t stored[] = {3, 5, 9};
    for (int i = 1; i <= 3; ++i) EXPECT_EQ(ixfmt::entry_record(entry(before, 1, i, 14)), stored[i - 1]);

    h = reopen("a.ndx");
    db_error = 0;
    // A pair that is already there is accepted with status 0 and leaves the file as it was. Record
    // numbers must be positive, so 0 and -1 are refused with 3, also without a change to the file.
    EXPECT_EQ(ix_insert(h, bytes("KEYKEY"), 5), 0);
    EXPECT_EQ(ix_insert(h, bytes("KEYKEY"), 0), 3);
    EXPECT_EQ(db_error, 1601);
    EXPECT_EQ(ix_insert(h, bytes("KEYKEY"), -1), 3);
    EXPECT_EQ(ix_close(h), 0);
    EXPECT_EQ(read_file(dir.file("a.ndx")), before);
}

// A node holds 19 entries of this key length, so K29, the twentieth key, overflows the root leaf.
TEST_F(InsertTest, TwentiethKeyOfLength18SplitsRootLeafTenAndTen) {
    IndexFile* h = create_open("a.ndx", 18);
    for (int i = 0; i < 20; ++i) ASSERT_EQ(ix_insert(h, bytes(key(numbered("K", 10 + i), 18)), 100 + i), 0);
    ASSERT_EQ(ix_close(h), 0);
    std::string f = read_file(dir.file("a.ndx"));
    ASSERT_EQ(f.size(), 2048u);
    EXPECT_EQ(u32(f, 0), 3u);
    EXPECT_EQ(u32(f, 4), 4u);
    EXPECT_EQ(page(f, 3)[0], 1);  // one key
    EXPECT_EQ(page(f, 1)[0], 10);
    EXPECT_EQ(page(f, 2)[0], 10);
    // An entry in the parent carries the highest pair of its child. The left leaf holds K10 to K19
    // with records 100 to 109, so its entry reads K19 and 109.
    EXPECT_EQ(ixfmt::entry_child(entry(f, 3, 1, 26)), 1u);
    EXPECT_EQ(entry_key(entry(f, 3, 1, 26), 18), key("K19", 18));
    EXPECT_EQ(ixfmt::entry_record(entry(f, 3, 1, 26)), 109);
    EXPECT_EQ(ixfmt::entry_child(entry(f, 3, 2, 26)), 2u);
    EXPECT_EQ(entry_key(entry(f, 3, 2, 26), 18), key("K29", 18));
    EXPECT_TRUE(ixcheck::check_index(dir.file("a.ndx")).ok());
}

TEST_F(InsertTest, NewKeyAtPositionTenOfFullLeafSplitsNineAndEleven) {
    IndexFile* h = create_open("a.ndx", 18);
    for (int i = 0; i < 20; ++i) {
        // K19 is left out, so the other 19 keys fill the leaf exactly and the insertion after the
        // loop is the one that splits it, at position 10.
        if (i == 9) continue;
        ASSERT_EQ(ix_insert(h, bytes(key(numbered("K", 10 + i), 18)), 1), 0);
    }
    ASSERT_EQ(ix_insert(h, bytes(key("K19", 18)), 1), 0);
    ASSERT_EQ(ix_close(h), 0);
    std::string f = read_file(dir.file("a.ndx"));
    EXPECT_EQ(page(f, 1)[0], 9);
    EXPECT_EQ(page(f, 2)[0], 11);
    // The new key opens the right leaf: 9 old entries stay on the left, and K19 joins the other 10
    // on the right.
    EXPECT_EQ(entry_key(entry(f, 2, 1, 26), 18), key("K19", 18));
    EXPECT_TRUE(ixcheck::check_index(dir.file("a.ndx")).ok());
}

// The 36 old entries are halved 18 and 18, and the new key is added to the half it belongs to. At
// position 18 it still goes left, giving 19 and 18; at position 19 it goes right, giving 18 and
// 19.
TEST_F(InsertTest, FullLeafOfSixByteKeysSplitsByNewKeysPosition) {
    struct Case {
        int position;  // 1-based place of the new key among the 37
        int left, right;
    } cases[] = {{1, 19, 18}, {18, 19, 18}, {19, 18, 19}, {37, 18, 19}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.position);
        IndexFile* h = create_open("a.ndx", 6);
        for (int i = 1; i <= 37; ++i) {
            // The keys run from "101" to "137", all three digits long, so their byte order is
            // their numeric order and i is the key's place in the leaf.
            if (i == c.position) continue;
            ASSERT_EQ(ix_insert(h, bytes(key(std::to_string(100 + i), 6)), i), 0);
        }
        ASSERT_EQ(ix_insert(h, bytes(key(std::to_string(100 + c.position), 6)), c.position), 0);
        ASSERT_EQ(ix_close(h), 0);
        std::string f = read_file(dir.file("a.ndx"));
        EXPECT_EQ(page(f, 1)[0], c.left);
        EXPECT_EQ(page(f, 2)[0], c.right);
        ixcheck::Report r = ixcheck::check_index(dir.file("a.ndx"));
        EXPECT_TRUE(r.ok()) << r.problem;
        EXPECT_EQ(r.pairs.size(), 37u);
    }
}

TEST_F(InsertTest, AppendingBeyondEveryKeyUpdatesTheLeafsEntryInItsParent) {
    IndexFile* h = create_open("a.ndx", 6);
    for (int i = 1; i <= 40; ++i) ASSERT_EQ(ix_insert(h, bytes(key(std::to_string(100 + i * 2), 6)), i), 0);
    // A key inside the left leaf's range, then one beyond all.
    ASSERT_EQ(ix_insert(h, bytes(key("103", 6)), 77), 0);
    // By now the leaves hold "102" to "136" and "138" to "180". "999" goes into the right one and
    // becomes its highest pair, so the second entry of the root has to change along with the leaf.
    ASSERT_EQ(ix_insert(h, bytes(key("999", 6)), 78), 0);
    ASSERT_EQ(ix_close(h), 0);
    std::string f = read_file(dir.file("a.ndx"));
    ASSERT_EQ(u32(f, 0), 3u);
    EXPECT_EQ(entry_key(entry(f, 3, 2, 14), 6), key("999", 6));
    EXPECT_EQ(ixfmt::entry_record(entry(f, 3, 2, 14)), 78);
    EXPECT_TRUE(ixcheck::check_index(dir.file("a.ndx")).ok());

    h = reopen("a.ndx");
    std::int32_t record = 0;
    // 'A' sorts after the digits, so no stored key is as large. The search then leaves no current
    // pair, and ix_current fails with 9 as well.
    EXPECT_EQ(ix_find(h, bytes(key("A", 6)), record), 9);
    EXPECT_EQ(db_error, 2603);
    std::uint8_t out[6];
    EXPECT_EQ(ix_current(h, out, record), 9);
    EXPECT_EQ(db_error, 1902);
    EXPECT_EQ(ix_find(h, bytes(key("103", 6)), record), 0);
    EXPECT_EQ(record, 77);
    // "1035" lies between "103" and "104". Status 8 means the key is absent but the index now
    // stands on the next larger pair, whose record is returned.
    EXPECT_EQ(ix_find(h, bytes(key("1035", 6)), record), 8);
    EXPECT_EQ(db_error, 2602);
    EXPECT_EQ(record, 2);  // "104"
}

TEST_F(InsertTest, DeepTreesOfLongKeysStayConsistent) {
    // Key length 100: four entries per node, so a few hundred keys build a tree of many levels.
    IndexFile* h = create_open("a.ndx", 100);
    std::vector<int> order;
    // 173 and 400 share no factor, so this visits every number from 0 to 399 once, in scattered
    // order: 0, 173, 346, 119 and so on. Inserts thus land all over the tree and not just at its
    // right edge.
    for (int i = 0; i < 400; ++i) order.push_back((i * 173) % 400);
    for (int v : order) ASSERT_EQ(ix_insert(h, bytes(key(std::to_string(1000 + v), 100, '\0')), v + 1), 0);
    for (int v : order) {
        std::int32_t record = 0;
        ASSERT_EQ(ix_find(h, bytes(key(std::to_string(1000 + v), 100, '\0')), record), 0);
        EXPECT_EQ(record, v + 1);
    }
    ASSERT_EQ(ix_close(h), 0);
    ixcheck::Report r = ixcheck::check_index(dir.file("a.ndx"));
    ASSERT_TRUE(r.ok()) << r.problem;
    EXPECT_EQ(r.pairs.size(), 400u);
    // Four levels of four entries reach at most 4 * 4 * 4 * 4 = 256 pairs, so 400 pairs need a
    // fifth.
    EXPECT_GE(r.height, 5);
}

TEST_F(InsertTest, UserKeysUseTheProgramsComparison) {
    // Reverse byte order: the walk must come out descending by bytes.
    IxCompareFn saved = ix_compare_user;
    // A comparison yields 0 for less, 1 for equal and 2 for greater. Subtracting from 2 swaps less
    // and greater and leaves equal alone.
    ix_compare_user = [](const std::uint8_t* a, const std::uint8_t* b, int n) { return 2 - ix_compare_bytes(a, b, n); };
    IndexFile* h = create_open("u.ndx", 2, 'U');
    // Only 97 different keys occur, but i + 1 gives each insertion its own record, so all 200
    // pairs are kept. The filler '-' sorts below the digits, which makes "0-" the smallest key by
    // bytes and thus the last one in this order.
    for (int i = 0; i < 200; ++i) ASSERT_EQ(ix_insert(h, bytes(key(std::to_string(i % 97), 2, '-')), i + 1), 0);
    ASSERT_EQ(ix_close(h), 0);
    ixcheck::Report r = ixcheck::check_index(dir.file("u.ndx"));
    EXPECT_TRUE(r.ok()) << r.problem;
    ASSERT_EQ(r.pairs.size(), 200u);
    EXPECT_EQ(r.pairs.front().key, "96");
    EXPECT_EQ(r.pairs.back().key, "0-");
    ix_compare_user = saved;
}

}  // namespace

// The halving search of a node finds the entry, and the comparison with it, that a scan from the
// first entry finds: every node size, keys with repeats, byte keys and a user order.
TEST(NodeSearch, HalvingFindsWhatTheScanFinds) {
    IxCompareFn saved = ix_compare_user;
    ix_compare_user = [](const std::uint8_t* a, const std::uint8_t* b, int n) { return 2 - ix_compare_bytes(a, b, n); };
    for (std::uint8_t type : {ixfmt::kTypeBytes, ixfmt::kTypeUser}) {
        // Only the fields that describe the node's shape and key type are set; no file is opened.
        // The variable does not hide the namespace of the same name, since a name before "::" is
        // never looked up as a variable.
        IndexFile ix;
        ix.key_length = 2;
        ix.entry_size = ixfmt::entry_size_for(2);
        ix.max_entries = ixfmt::max_entries_for(2);
        ix.key_type = type;
        std::array<std::uint8_t, IX_PAGE_SIZE> node{};
        unsigned seed = 7;
        for (int m = 0; m <= ix.max_entries; ++m) {
            // m ascending keys (descending bytes for the user order), with repeats.
            std::uint8_t value = type == ixfmt::kTypeBytes ? 1 : 200;
            // Steps of at most 2 keep the byte from wrapping: even 56 entries would only take it
            // from 1 to 113, or from 200 down to 88. A wrap would break the order the search
            // relies on.
            for (int i = 1; i <= m; ++i) {
                seed = seed * 1103515245u + 12345u;
                // A step of 0 repeats the previous key. The upper bits of the seed are used
                // because the low bits of such a generator repeat after short periods.
                int step = static_cast<int>((seed >> 16) % 3);
                value = static_cast<std::uint8_t>(type == ixfmt::kTypeBytes ? value + step : value - step);
                std::uint8_t* key = node.data() + ixfmt::entry_offset(i, ix.entry_size) + ixfmt::kEntryKey;
                key[0] = value;
                key[1] = 0;
            }
            for (int v = 0; v < 256; ++v) {
                const std::uint8_t search[2] = {static_cast<std::uint8_t>(v), 0};
                // This is the answer when every entry is smaller than the search key, and for an
                // empty node. With bytes 3, 5, 5 the scan gives position 2 and outcome 1 for 5,
                // position 2 and outcome 2 for 4, and position 4 and outcome 0 for 6.
                int expected = m + 1, expected_outcome = 0;
                for (int i = 1; i <= m; ++i) {
                    int c = ix::compare_keys(ix, node.data() + ixfmt::entry_offset(i, ix.entry_size) + ixfmt::kEntryKey,
                                             search);
                    if (c != 0) {
                        expected = i;
                        expected_outcome = c;
                        break;
                    }
                }
                // No comparison yields -1, so the check below also shows that the search sets the
                // outcome in every case, even for an empty node.
                int outcome = -1;
                ASSERT_EQ(ix::first_not_smaller(ix, node, m, search, outcome), expected) << m << " " << v;
                ASSERT_EQ(outcome, expected_outcome) << m << " " << v;
            }
        }
    }
    ix_compare_user = saved;
}
