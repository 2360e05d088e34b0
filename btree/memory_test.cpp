// Allocations that fail: the library's buffers come from new (std::nothrow), which this test
// program replaces so that a chosen size can be refused.
#include <new>

#include "btree/test_helpers.h"

using namespace ixtest;
using testsupport::read_file;

namespace {

std::size_t refused_size = 0;  // nothrow array allocations of this many bytes fail; 0: none

}  // namespace

void* operator new[](std::size_t n, const std::nothrow_t&) noexcept {
    if (refused_size != 0 && n == refused_size) return nullptr;
    try {
        return ::operator new[](n);
    } catch (...) {
        return nullptr;
    }
}

namespace {

class MemoryTest : public IndexTest {
protected:
    void TearDown() override {
        refused_size = 0;
        IndexTest::TearDown();
    }
};

TEST_F(MemoryTest, RootSplitWithoutMemoryForTheNewRootChangesNothing) {
    IndexFile* h = create_open("a.ndx", 18);
    for (int i = 0; i < 19; ++i) ASSERT_EQ(ix_insert(h, bytes(key(numbered("K", 10 + i), 18)), 100 + i), 0);
    ASSERT_EQ(ix_close(h), 0);
    const std::string before = read_file(dir.file("a.ndx"));

    h = reopen("a.ndx");
    std::int32_t r = 0;
    ASSERT_EQ(ix_find(h, bytes(key("K10", 18)), r), 0);  // the root leaf has its level buffer
    refused_size = IX_PAGE_SIZE;
    EXPECT_EQ(ix_insert(h, bytes(key("K29", 18)), 119), 1);
    EXPECT_EQ(db_error, 1609);
    refused_size = 0;
    EXPECT_EQ(ix_find(h, bytes(key("K28", 18)), r), 0);
    ASSERT_EQ(ix_close(h), 0);
    EXPECT_EQ(read_file(dir.file("a.ndx")), before);

    // The same insertion succeeds once the memory is there.
    h = reopen("a.ndx");
    ASSERT_EQ(ix_insert(h, bytes(key("K29", 18)), 119), 0);
    ASSERT_EQ(ix_close(h), 0);
    ixcheck::Report rep = ixcheck::check_index(dir.file("a.ndx"));
    ASSERT_TRUE(rep.ok()) << rep.problem;
    EXPECT_EQ(rep.root, 3u);
    EXPECT_EQ(rep.pairs.size(), 20u);
}

}  // namespace
