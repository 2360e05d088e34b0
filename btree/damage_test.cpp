// Damaged index files: every operation fails with a status, never reads outside a buffer and never
// descends without end.
#include <random>

#include "btree/test_helpers.h"

using namespace ixtest;
using testsupport::read_file;
using testsupport::write_file;

namespace {

// Builds an index file page by page.
class FileImage {
public:
    FileImage(int key_length, std::uint32_t pages) : kl_(key_length), es_(key_length + 8), bytes_(pages * IX_PAGE_SIZE, '\0') {
        bytes_[12] = static_cast<char>(key_length);
        bytes_[14] = static_cast<char>(504 / es_);
        bytes_[18] = static_cast<char>(es_);
        bytes_.replace(24, 4, "TEST");
        set_pages(1, pages);
    }
    void set_pages(std::uint32_t root, std::uint32_t next_free) {
        put(0, root);
        put(4, next_free);
    }
    void set_type(int code) { bytes_[16] = static_cast<char>(code); }
    struct E {
        std::uint32_t child;
        std::int32_t record;
        std::string key;
    };
    // A node: `count` is the stored count byte.
    void node(std::uint32_t page, int count, const std::vector<E>& entries) {
        std::size_t base = page * IX_PAGE_SIZE;
        bytes_[base] = static_cast<char>(count);
        for (std::size_t i = 0; i < entries.size(); ++i) {
            std::size_t at = base + 4 + i * static_cast<std::size_t>(es_);
            put(at, entries[i].child);
            put(at + 4, static_cast<std::uint32_t>(entries[i].record));
            bytes_.replace(at + 8, static_cast<std::size_t>(kl_), key(entries[i].key, kl_, '\0'));
        }
    }
    void write(const std::string& path) const { write_file(path, bytes_); }

private:
    void put(std::size_t at, std::uint32_t v) {
        for (int i = 0; i < 4; ++i) bytes_[at + static_cast<std::size_t>(i)] = static_cast<char>(v >> (8 * i));
    }
    int kl_, es_;
    std::string bytes_;
};

class DamageTest : public IndexTest {
protected:
    // Runs every operation on the file and checks that each fails with status 1 and `reason`.
    void expect_every_operation_fails(const std::string& name, int key_length, std::uint16_t reason) {
        IndexFile* h = reopen(name);
        ASSERT_NE(h, nullptr);
        std::string k = key("M", key_length, '\0');
        std::string out(static_cast<std::size_t>(key_length), '\0');
        auto* buf = reinterpret_cast<std::uint8_t*>(out.data());
        std::int32_t r = 0;
        EXPECT_EQ(ix_find(h, bytes(k), r), 1);
        EXPECT_EQ(db_error, reason);
        EXPECT_EQ(ix_current(h, buf, r), 11);  // the failure dropped the cache
        EXPECT_EQ(ix_insert(h, bytes(k), 5), 1);
        EXPECT_EQ(db_error, reason);
        EXPECT_EQ(ix_delete(h, bytes(k), 5), 1);
        EXPECT_EQ(db_error, reason);
        EXPECT_EQ(ix_bottom(h), 0);
        EXPECT_EQ(ix_prev(h, buf, r), 1);
        EXPECT_EQ(db_error, reason);
        EXPECT_EQ(ix_close(h), 0);
    }
};

TEST_F(DamageTest, CountAboveTheMaximum) {
    FileImage f(18, 2);
    f.node(1, 20, {});
    f.write(dir.file("a.ndx"));
    expect_every_operation_fails("a.ndx", 18, 2706);
    // An internal node of one entry only (stored count 0) is as damaged.
    FileImage g(18, 3);
    g.node(1, 0, {{2, 1, "A"}});
    g.node(2, 1, {{0, 1, "A"}});
    g.write(dir.file("b.ndx"));
    expect_every_operation_fails("b.ndx", 18, 2706);
}

TEST_F(DamageTest, ChildPagesOutOfRange) {
    struct Case {
        std::vector<FileImage::E> entries;
        int count;
    } cases[] = {
        {{{2, 1, "A"}, {3, 1, "Z"}}, 1},  // child 3 is the next free page
        {{{2, 1, "A"}, {0, 1, "Z"}}, 1},  // internal entry without a child
        {{{0, 1, "A"}, {2, 2, "Z"}}, 2},  // leaf entry with a child
    };
    for (const Case& c : cases) {
        FileImage f(18, 3);
        f.node(1, c.count, c.entries);
        f.node(2, 1, {{0, 1, "B"}});
        f.write(dir.file("a.ndx"));
        expect_every_operation_fails("a.ndx", 18, 2707);
    }
}

TEST_F(DamageTest, ChildPagesThatLeadBackUpThePath) {
    FileImage f(6, 4);
    f.set_pages(1, 4);
    f.node(1, 1, {{2, 1, "A"}, {3, 1, "Z"}});
    f.node(2, 1, {{0, 1, "A"}});
    f.node(3, 1, {{1, 1, "M"}, {1, 1, "Z"}});  // back to the root
    f.write(dir.file("a.ndx"));
    IndexFile* h = reopen("a.ndx");
    std::int32_t r = 0;
    EXPECT_EQ(ix_find(h, bytes(key("M", 6, '\0')), r), 1);
    EXPECT_EQ(db_error, 2708);
    EXPECT_EQ(ix_find(h, bytes(key("A", 6, '\0')), r), 0);  // the sound part still answers
    EXPECT_EQ(ix_insert(h, bytes(key("M", 6, '\0')), 3), 1);
    EXPECT_EQ(db_error, 2708);
    std::uint8_t out[6];
    EXPECT_EQ(ix_next(h, out, r), 0);
    EXPECT_EQ(ix_next(h, out, r), 1);
    EXPECT_EQ(db_error, 2708);
    EXPECT_EQ(ix_close(h), 0);
}

TEST_F(DamageTest, ChainsDeeperThanTheLevelTable) {
    const std::uint32_t depth = 40;
    FileImage f(6, depth + 2);
    for (std::uint32_t p = 1; p <= depth; ++p) f.node(p, 1, {{p + 1, 1, "M"}, {p + 1, 1, "Z"}});
    f.node(depth + 1, 1, {{0, 1, "A"}});
    f.write(dir.file("a.ndx"));
    expect_every_operation_fails("a.ndx", 6, 2709);
    IndexFile* h = reopen("a.ndx");
    std::uint8_t out[6];
    std::int32_t r = 0;
    EXPECT_EQ(ix_next(h, out, r), 1);
    EXPECT_EQ(db_error, 2709);
    EXPECT_EQ(ix_close(h), 0);
}

TEST_F(DamageTest, RootSplitNeedingA33rdLevelFails) {
    // 31 full internal nodes over a full leaf at level 31: inserting beyond every key splits every
    // node on the path, the root last.
    const int kl = 100;
    FileImage f(kl, 34);
    f.set_pages(1, 34);
    for (std::uint32_t p = 1; p <= 31; ++p) f.node(p, 3, {{33, 1, "A"}, {33, 2, "A"}, {33, 3, "A"}, {p + 1, 4, "B"}});
    f.node(32, 4, {{0, 1, "B"}, {0, 2, "B"}, {0, 3, "B"}, {0, 4, "B"}});
    f.node(33, 1, {{0, 1, "A"}});
    f.write(dir.file("deep.ndx"));
    const std::string before = read_file(dir.file("deep.ndx"));
    IndexFile* h = reopen("deep.ndx");
    std::int32_t r = 0;
    ASSERT_EQ(ix_find(h, bytes(key("B", kl, '\0')), r), 0);
    EXPECT_EQ(ix_insert(h, bytes(key("C", kl, '\0')), 1), 1);
    EXPECT_EQ(db_error, 1610);
    EXPECT_EQ(ix_close(h), 0);
    // Refused before anything was written.
    EXPECT_EQ(read_file(dir.file("deep.ndx")), before);
    // One key fewer in the leaf, and the same insertion fits.
    h = reopen("deep.ndx");
    ASSERT_EQ(ix_delete(h, bytes(key("B", kl, '\0')), 4), 0);
    EXPECT_EQ(ix_insert(h, bytes(key("C", kl, '\0')), 1), 0);
    EXPECT_EQ(ix_find(h, bytes(key("C", kl, '\0')), r), 0);
    EXPECT_EQ(ix_close(h), 0);
}

TEST_F(DamageTest, RootSplitAfterADeepLevelWasEmptiedKeepsTheLevelTableInBounds) {
    // A root whose last child is also the leaf at the end of a 32-level chain below its first
    // children: a find fills all 32 levels, then an insertion reaches that leaf at level 1 (its copy
    // moves up from level 31) and splits it and the root.
    const int kl = 100;
    FileImage f(kl, 33);
    f.set_pages(1, 33);
    f.node(1, 3, {{2, 1, "A"}, {2, 2, "A"}, {2, 3, "A"}, {32, 4, "B"}});
    for (std::uint32_t p = 2; p <= 31; ++p) f.node(p, 3, {{p + 1, 1, "A"}, {p + 1, 2, "A"}, {p + 1, 3, "A"}, {p + 1, 4, "B"}});
    f.node(32, 4, {{0, 1, "B"}, {0, 2, "B"}, {0, 3, "B"}, {0, 4, "B"}});
    f.write(dir.file("dag.ndx"));
    IndexFile* h = reopen("dag.ndx");
    std::int32_t r = 0;
    ASSERT_EQ(ix_find(h, bytes(key("A", kl, '\0')), r), 8);
    ASSERT_EQ(ix_insert(h, bytes(key("C", kl, '\0')), 1), 0);
    // The chain is now one level too deep: the find fails and drops every level.
    EXPECT_EQ(ix_find(h, bytes(key("A", kl, '\0')), r), 1);
    EXPECT_EQ(db_error, 2709);
    EXPECT_EQ(ix_find(h, bytes(key("C", kl, '\0')), r), 0);
    EXPECT_EQ(ix_close(h), 0);
}

// Walks over trees whose children lead back to pages already walked, or whose leaves do not follow
// each other in order: each walk gives no pair twice and ends with its reason.
TEST_F(DamageTest, WalksThatWouldGoRoundEndWithAFailure) {
    // An 8-byte NaN double: ordered against no key, so only the count of nodes entered ends the walk.
    const std::string nan("\0\0\0\0\0\0\xF8\x7F", 8);
    struct Case {
        const char* what;
        int key_type;
        std::vector<FileImage::E> root;
        std::vector<FileImage::E> leaf2, leaf3;
        std::vector<std::int32_t> forward, backward;  // the records walked before the failure
        std::uint16_t reason;
    } cases[] = {
        {"every child names one leaf", 0, {{2, 1, "A"}, {2, 2, "B"}, {2, 2, "B"}}, {{0, 1, "A"}, {0, 2, "B"}},
         {{0, 9, "Z"}}, {1, 2}, {2, 1}, 2710},
        {"leaves out of order", 0, {{2, 2, "N"}, {3, 4, "B"}}, {{0, 1, "M"}, {0, 2, "N"}}, {{0, 3, "A"}, {0, 4, "B"}},
         {1, 2}, {4, 3}, 2710},
        {"unordered keys under one leaf", 1, {{2, 1, nan}, {2, 1, nan}, {2, 1, nan}}, {{0, 1, nan}, {0, 2, nan}},
         {{0, 9, nan}}, {1, 2, 1, 2}, {2, 1, 2, 1}, 2711},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const int kl = c.key_type == 1 ? 8 : 6;
        FileImage f(kl, 4);
        f.set_type(c.key_type);
        f.node(1, static_cast<int>(c.root.size()) - 1, c.root);
        f.node(2, static_cast<int>(c.leaf2.size()), c.leaf2);
        f.node(3, static_cast<int>(c.leaf3.size()), c.leaf3);
        f.write(dir.file("w.ndx"));
        IndexFile* h = reopen("w.ndx");
        ASSERT_NE(h, nullptr);
        std::vector<std::uint8_t> out(static_cast<std::size_t>(kl));
        std::int32_t r = 0;
        for (bool forward : {true, false}) {
            std::vector<std::int32_t> walked;
            int st = 0;
            if (!forward) ix_bottom(h);
            while ((st = forward ? ix_next(h, out.data(), r) : ix_prev(h, out.data(), r)) == 0 && walked.size() < 100)
                walked.push_back(r);
            EXPECT_EQ(walked, forward ? c.forward : c.backward);
            EXPECT_EQ(st, 1);
            EXPECT_EQ(db_error, c.reason);
            // The failure dropped the position: the walk starts again from the first pair.
            EXPECT_EQ(ix_next(h, out.data(), r), 0);
            EXPECT_EQ(r, 1);
            ix_top(h);
        }
        EXPECT_EQ(ix_close(h), 0);
    }
}

TEST_F(DamageTest, DeletionsThatWouldSearchWithoutEndFail) {
    // A chain of 20 internal nodes whose 36 entries all carry the key K and name the next page:
    // a deletion of an absent pair with key K would search 36^20 paths.
    const int levels = 20;
    FileImage f(6, levels + 2);
    for (std::uint32_t p = 1; p <= levels; ++p) {
        std::vector<FileImage::E> entries(36, FileImage::E{p + 1, 1, "K"});
        f.node(p, 35, entries);
    }
    f.node(levels + 1, 1, {{0, 1, "K"}});
    f.write(dir.file("dag.ndx"));
    IndexFile* h = reopen("dag.ndx");
    std::int32_t r = 0;
    EXPECT_EQ(ix_find(h, bytes(key("K", 6, '\0')), r), 0);
    EXPECT_EQ(r, 1);
    EXPECT_EQ(ix_delete(h, bytes(key("K", 6, '\0')), 99), 1);
    EXPECT_EQ(db_error, 2711);
    // The pair that is there is found on the first path and removed.
    EXPECT_EQ(ix_delete(h, bytes(key("K", 6, '\0')), 1), 0);
    EXPECT_EQ(ix_close(h), 0);
}

TEST_F(DamageTest, RandomlyDamagedFilesNeverBreakTheLibrary) {
    IndexFile* h = create_open("good.ndx", 6);
    for (int i = 0; i < 500; ++i) ASSERT_EQ(ix_insert(h, bytes(key(std::to_string((i * 7919) % 1000), 6)), i + 1), 0);
    ASSERT_EQ(ix_close(h), 0);
    const std::string good = read_file(dir.file("good.ndx"));
    std::mt19937 rng(11);
    for (int round = 0; round < 300; ++round) {
        std::string bad = good;
        int flips = 1 + static_cast<int>(rng() % 6);
        for (int i = 0; i < flips; ++i) {
            std::size_t at = rng() % bad.size();
            if (round % 3 == 0) at = IX_PAGE_SIZE * (1 + rng() % (bad.size() / IX_PAGE_SIZE - 1)) + rng() % 16;
            bad[at] = static_cast<char>(rng());
        }
        write_file(dir.file("bad.ndx"), bad);
        IndexFile* b = nullptr;
        if (ix_open(dir.file("bad.ndx"), b) != 0) continue;
        std::uint8_t out[6];
        std::int32_t r = 0;
        for (int i = 0; i < 30; ++i) {
            std::string k = key(std::to_string(rng() % 1000), 6);
            ix_find(b, bytes(k), r);
            ix_insert(b, bytes(k), 1 + static_cast<std::int32_t>(rng() % 100));
            ix_delete(b, bytes(k), 1 + static_cast<std::int32_t>(rng() % 100));
        }
        ix_top(b);
        for (int i = 0; i < 3000 && ix_next(b, out, r) == 0; ++i) {
        }
        ix_bottom(b);
        for (int i = 0; i < 3000 && ix_prev(b, out, r) == 0; ++i) {
        }
        ix_close(b);
    }
}

}  // namespace
