// The page cache: whatever its budget, an index file ends up with the bytes that writing each change
// through at once gives; a cache that holds the whole tree reads each page once and writes each
// changed page once, at the close, in page order and consecutive pages in one write.
#include <cstdio>

#include "btree/test_helpers.h"

using namespace ixtest;
using ixcheck::cache_pages;
using ixcheck::CacheBudget;
using testsupport::read_file;

namespace {

class PageCacheTest : public IndexTest {
protected:
    void TearDown() override {
        ix_compare_user = saved_order_;
        IndexTest::TearDown();
    }
    IxCompareFn saved_order_ = ix_compare_user;
};

// Key i of n distinct keys of the given length, in an order that jumps about the key space.
std::string shuffled_key(int i, int n, int length) {
    char text[16];
    std::snprintf(text, sizeof text, "%06d", static_cast<int>((static_cast<long long>(i) * 7919) % n));
    return key(text, length);
}

// What the programs do: each key searched for and inserted when absent; then, reopened, some pairs
// deleted and others added, so that pages are changed again after they have been written.
void build(const std::string& path, int key_length, char type, int n) {
    IndexFile* h = create_open(path, key_length, type);
    std::int32_t found = 0;
    for (int i = 0; i < n; ++i) {
        const std::string k = shuffled_key(i, n, key_length);
        ASSERT_NE(ix_find(h, bytes(k), found), 0);
        ASSERT_EQ(ix_insert(h, bytes(k), i + 1), 0);
    }
    ASSERT_EQ(ix_close(h), 0);
    ASSERT_EQ(ix_open(path, h), 0);
    for (int i = 0; i < n; i += 5) ASSERT_EQ(ix_delete(h, bytes(shuffled_key(i, n, key_length)), i + 1), 0);
    for (int i = 0; i < n; i += 3) ASSERT_EQ(ix_insert(h, bytes(shuffled_key(i, n, key_length)), n + i + 1), 0);
    ASSERT_EQ(ix_close(h), 0);
}

TEST_F(PageCacheTest, TheFileIsTheSameWhateverTheBudget) {
    // Help-file keys (18 bytes, compared as bytes) and descriptor keys (6 bytes, an order of the
    // program's own: here the bytes from the last one).
    ix_compare_user = [](const std::uint8_t* a, const std::uint8_t* b, int n) {
        for (int i = n - 1; i >= 0; --i)
            if (a[i] != b[i]) return a[i] < b[i] ? 0 : 2;
        return 1;
    };
    struct Shape {
        const char* name;
        int key_length;
        char type;
    } shapes[] = {{"help keys", 18, 'C'}, {"addresses", 6, 'U'}};
    const int n = 12000;
    for (const Shape& shape : shapes) {
        SCOPED_TRACE(shape.name);
        std::string through;
        {
            CacheBudget none(0);
            build(dir.file("through.ndx"), shape.key_length, shape.type, n);
            through = read_file(dir.file("through.ndx"));
        }
        ixcheck::Report report = ixcheck::check_index(dir.file("through.ndx"));
        ASSERT_TRUE(report.ok()) << report.problem;
        ASSERT_GT(report.nodes, 500);
        for (std::size_t budget : {cache_pages(1), cache_pages(4), cache_pages(100), IX_CACHE_BYTES}) {
            SCOPED_TRACE(budget);
            CacheBudget set(budget);
            build(dir.file("cached.ndx"), shape.key_length, shape.type, n);
            EXPECT_TRUE(read_file(dir.file("cached.ndx")) == through);
        }
    }
}

TEST_F(PageCacheTest, AWholeTreeIsReadOnceAndWrittenAtTheCloseInRuns) {
    const int n = 20000;
    IndexFile* h = create_open("a.ndx", 18);
    std::int32_t found = 0;
    plat::fault::reset();
    for (int i = 0; i < n; ++i) {
        const std::string k = shuffled_key(i, n, 18);
        ASSERT_NE(ix_find(h, bytes(k), found), 0);
        ASSERT_EQ(ix_insert(h, bytes(k), i + 1), 0);
    }
    EXPECT_EQ(plat::fault::calls(plat::Op::write), 0u);
    EXPECT_EQ(plat::fault::calls(plat::Op::read), 1u);  // the empty root leaf, once
    ASSERT_EQ(ix_close(h), 0);
    ixcheck::Report report = ixcheck::check_index(dir.file("a.ndx"));
    ASSERT_TRUE(report.ok()) << report.problem;
    // Pages 1 .. next free - 1 in runs of 128 pages, then the header.
    const unsigned runs = (report.next_free - 1 + 127) / 128;
    EXPECT_EQ(plat::fault::calls(plat::Op::write), runs + 1);

    // Reopened: every key found and every pair walked, each node page read once.
    h = reopen("a.ndx");
    plat::fault::reset();
    for (int i = 0; i < n; ++i) ASSERT_EQ(ix_find(h, bytes(shuffled_key(i, n, 18)), found), 0);
    std::uint8_t out[18];
    int walked = 0;
    ASSERT_EQ(ix_top(h), 0);
    while (ix_next(h, out, found) == 0) ++walked;
    EXPECT_EQ(walked, n);
    EXPECT_EQ(plat::fault::calls(plat::Op::read), static_cast<unsigned>(report.nodes));
    ASSERT_EQ(ix_close(h), 0);
    EXPECT_EQ(plat::fault::calls(plat::Op::write), 0u);
}

}  // namespace
