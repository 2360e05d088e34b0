/*
 * Checks creating, opening and closing an index: the header bytes, the status returned together
 * with the reason left in db_error, and the state of the slot table afterwards. Damaged files are
 * made by changing a byte of a good one, and failing system calls by telling plat::fault which
 * call of an operation is to fail. Faults and call counts are global, so tests reset them right
 * before the step they measure. Handles point into a fixed table, which is why several tests
 * reopen or recheck slots after a failure.
 */
#include <array>

#include "btree/test_helpers.h"

using namespace ixtest;
using testsupport::exists;
using testsupport::read_file;
using testsupport::write_file;

namespace {

class LifecycleTest : public IndexTest {};

// Root and next free page are 4-byte numbers with the lowest byte first, so setting bytes 0 and 4
// is enough for 1 and 2. The second page is all zeros because an entry count of 0 is already a
// valid empty leaf.
TEST_F(LifecycleTest, CreateWritesHeaderAndEmptyRootLeaf) {
    ASSERT_EQ(ix_create(dir.file("a.ndx"), "VARNOK HELP FILE KEYS", 18, 'C'), 0);
    std::string f = read_file(dir.file("a.ndx"));
    ASSERT_EQ(f.size(), 1024u);
    std::string expected(512, '\0');
    expected[0] = 1;
    expected[4] = 2;
    expected[12] = 18;
    expected[14] = 19;
    expected[16] = 0;
    expected[18] = 26;
    expected.replace(24, 21, "VARNOK HELP FILE KEYS");
    EXPECT_EQ(f.substr(0, 512), expected);
    EXPECT_EQ(f.substr(512), std::string(512, '\0'));
}

TEST_F(LifecycleTest, CreateFoldsTypeLetterAndFixesNumericKeyLength) {
    // Lower-case letters are folded before the type is chosen. The length 30 only has to pass the
    // range check; numeric keys are then fixed at 8 bytes, which gives entries of 16 bytes, 31 to
    // a node.
    ASSERT_EQ(ix_create(dir.file("n.ndx"), "N", 30, 'n'), 0);
    std::string f = read_file(dir.file("n.ndx"));
    EXPECT_EQ(f[12], 8);
    EXPECT_EQ(f[14], 31);
    EXPECT_EQ(f[16], 1);
    EXPECT_EQ(f[18], 16);
    ASSERT_EQ(ix_create(dir.file("u.ndx"), "U", 6, 'u'), 0);
    f = read_file(dir.file("u.ndx"));
    EXPECT_EQ(f[12], 6);
    EXPECT_EQ(f[14], 36);
    EXPECT_EQ(f[16], 2);
    ASSERT_EQ(ix_create(dir.file("w.ndx"), "W", 100, 'C'), 0);
    EXPECT_EQ(read_file(dir.file("w.ndx"))[14], 4);
}

TEST_F(LifecycleTest, CreateRefusesBadArguments) {
    // The type is checked first, then the length, then the title. '{' is included because the
    // folding subtracts 32 from anything at or above 'a': it becomes '[' and must still be
    // refused. Length 0 fails for 'n' too, as the range is checked before the length is replaced
    // by 8. A title that starts with a zero byte counts as empty.
    struct Case {
        std::string title;
        int length;
        char type;
        int status;
        int reason;
    } cases[] = {
        {"T", 10, 'X', 1, 1301}, {"T", 10, '{', 1, 1301},  {"T", 0, 'C', 1, 1302},
        {"T", 0, 'n', 1, 1302},  {"T", 101, 'U', 1, 1302}, {"T", -1, 'C', 1, 1302},
        {"", 10, 'C', 6, 1304},  {std::string(450, 'x'), 10, 'C', 6, 1304},
        {std::string("\0abc", 4), 10, 'C', 6, 1304},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.reason);
        db_error = 0;
        EXPECT_EQ(ix_create(dir.file("bad.ndx"), c.title, c.length, c.type), c.status);
        EXPECT_EQ(db_error, c.reason);
        // All the arguments are checked before the file is created, so a refused call leaves
        // nothing on disk.
        EXPECT_FALSE(exists(dir.file("bad.ndx")));
    }
    EXPECT_EQ(ix_create(dir.file("ok.ndx"), std::string(449, 'x'), 10, 'C'), 0);
    // 449 characters is the longest title; the byte after it, at offset 473, is still zero and
    // ends it.
    EXPECT_EQ(read_file(dir.file("ok.ndx")).substr(24, 450), std::string(449, 'x') + '\0');
    EXPECT_EQ(ix_create(dir.file("no/such/dir.ndx"), "T", 10, 'C'), 1);
    EXPECT_EQ(db_error, 1305);
}

TEST_F(LifecycleTest, CreateReportsShortWriteAndFailedClose) {
    FaultGuard guard;
    plat::fault::fail_at(plat::Op::write, 1);
    EXPECT_EQ(ix_create(dir.file("a.ndx"), "T", 10, 'C'), 4);
    EXPECT_EQ(db_error, 1306);
    plat::fault::reset();
    // Here the write itself succeeds and the failure shows only when the file is closed. Both
    // cases give the same status and reason, because ix_create counts the file as written only if
    // write and close both succeed.
    plat::fault::fail_at(plat::Op::flush, 1);
    EXPECT_EQ(ix_create(dir.file("b.ndx"), "T", 10, 'C'), 4);
    EXPECT_EQ(db_error, 1306);
}

TEST_F(LifecycleTest, OpenFailsWhenAllSlotsAreTakenAndFreesSlotsOnFailure) {
    ASSERT_EQ(ix_create(dir.file("a.ndx"), "T", 10, 'C'), 0);
    write_file(dir.file("short.ndx"), std::string(511, '\0'));
    IndexFile* h = nullptr;
    EXPECT_EQ(ix_open(dir.file("short.ndx"), h), 1);
    EXPECT_EQ(db_error, 1404);
    EXPECT_EQ(ix_open(dir.file("missing.ndx"), h), 1);
    EXPECT_EQ(db_error, 1402);
    // ix_open assigns the handle only when everything has succeeded, so after a failure the
    // caller's pointer keeps its old value.
    EXPECT_EQ(h, nullptr);
    std::array<IndexFile*, IX_MAX_OPEN> open{};
    // The same file may be opened many times, one slot for each call. The loop fills the whole
    // table, which also proves that the two failed opens above kept no slot.
    for (IndexFile*& slot : open) {
        ASSERT_EQ(ix_open(dir.file("a.ndx"), slot), 0);
        track(slot);
    }
    IndexFile* eleventh = nullptr;
    // The search for a free slot comes before the file is touched.
    EXPECT_EQ(ix_open(dir.file("a.ndx"), eleventh), 1);
    EXPECT_EQ(db_error, 1401);
    EXPECT_EQ(eleventh, nullptr);
    for (IndexFile* slot : open) EXPECT_EQ(ix_close(slot), 0);
    EXPECT_EQ(read_file(dir.file("a.ndx")).size(), 1024u);
}

TEST_F(LifecycleTest, OpenRefusesDamagedHeaders) {
    ASSERT_EQ(ix_create(dir.file("good.ndx"), "T", 18, 'C'), 0);
    const std::string good = read_file(dir.file("good.ndx"));
    // Each case changes one byte of a good header, and the reason tells which check caught it.
    // Order matters for the doubles case: its key length is tested before the entry shape, so it
    // gives 1409. Page 3 as next free would need 3 * 512 = 1536 bytes, but the file has 1024. The
    // last case needs the product in 64 bits: in 32 bits, (2^31 + 2) * 512 would wrap to 1024,
    // just the file's size, and pass.
    struct Case {
        std::size_t at;
        std::uint8_t value;
        int reason;
    } cases[] = {
        {16, 3, 1405},    // type code
        {12, 0, 1406},    // key length 0
        {12, 101, 1406},  // key length above 100
        {18, 27, 1407},   // entry size
        {14, 20, 1407},   // maximum entries
        {12, 17, 1407},   // key length that does not match entry size and maximum
        {0, 0, 1408},     // root 0
        {0, 2, 1408},     // root at the next free page
        {4, 1, 1408},     // next free page at the root
        {16, 1, 1409},    // doubles with a key length of 18
        {4, 3, 1410},     // next free page 3 in a file of two pages
        {7, 0x80, 1410},  // next free page 2^31 + 2: a split would write 1 TiB into the file
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.reason);
        std::string bad = good;
        bad[c.at] = static_cast<char>(c.value);
        write_file(dir.file("bad.ndx"), bad);
        IndexFile* h = nullptr;
        EXPECT_EQ(ix_open(dir.file("bad.ndx"), h), 5);
        EXPECT_EQ(db_error, c.reason);
    }
    // All slots are free again.
    std::array<IndexFile*, IX_MAX_OPEN> open{};
    for (IndexFile*& slot : open) {
        ASSERT_EQ(ix_open(dir.file("good.ndx"), slot), 0);
        track(slot);
    }
    for (IndexFile* slot : open) EXPECT_EQ(ix_close(slot), 0);
}

TEST_F(LifecycleTest, HandlesAreChecked) {
    IndexFile* h = create_open("a.ndx", 10);
    ASSERT_EQ(ix_close(h), 0);
    std::uint8_t key[10] = {};
    std::int32_t record = 0;
    int outside = 0;
    // The check compares addresses with those of the table's slots and reads nothing through the
    // pointer until one matches, so even the address of an int can be passed.
    IndexFile* foreign = reinterpret_cast<IndexFile*>(&outside);
    for (IndexFile* bad : {h, foreign, static_cast<IndexFile*>(nullptr)}) {
        // A closed handle still points at a slot of the table, only a free one, and so gets a
        // reason of its own. Foreign and null pointers lie outside the table.
        int reason = bad == h ? 1591 : 1590;
        EXPECT_EQ(ix_check_handle(bad), 1);
        EXPECT_EQ(db_error, reason);
        EXPECT_EQ(ix_close(bad), 1);
        EXPECT_EQ(ix_find(bad, key, record), 1);
        EXPECT_EQ(ix_insert(bad, key, 1), 1);
        EXPECT_EQ(ix_delete(bad, key, 1), 1);
        EXPECT_EQ(ix_next(bad, key, record), 1);
        EXPECT_EQ(ix_prev(bad, key, record), 1);
        EXPECT_EQ(ix_current(bad, key, record), 1);
        EXPECT_EQ(ix_top(bad), 1);
        EXPECT_EQ(ix_bottom(bad), 1);
        EXPECT_EQ(db_error, reason);
    }
}

TEST_F(LifecycleTest, CloseRewritesHeaderOnlyWhenRootOrNextFreeChanged) {
    FaultGuard guard;
    IndexFile* h = create_open("a.ndx", 18);
    for (int i = 0; i < 20; ++i) ASSERT_EQ(ix_insert(h, bytes(key(std::to_string(100 + i), 18)), i + 1), 0);
    ASSERT_EQ(ix_close(h), 0);
    h = reopen("a.ndx");
    std::int32_t record = 0;
    EXPECT_EQ(ix_find(h, bytes(key("105", 18)), record), 0);
    EXPECT_EQ(record, 6);
    // The reset starts the count of writes again, so that only those made by ix_close are counted.
    plat::fault::reset();
    ASSERT_EQ(ix_close(h), 0);
    EXPECT_EQ(plat::fault::calls(plat::Op::write), 0u);  // only searched: nothing written

    std::string f = read_file(dir.file("a.ndx"));
    EXPECT_EQ(f.size(), 2048u);
    EXPECT_EQ(u32(f, 0), 3u);
    EXPECT_EQ(u32(f, 4), 4u);
}

TEST_F(LifecycleTest, CloseReportsEachWriteFailureAndFreesTheSlot) {
    FaultGuard guard;
    // The last field is the root number the header holds afterwards: 1 if the close stopped before
    // the header was written, 3 if it got through. The header goes last, so a failed node write
    // leaves the old root in place. Without a cache the close writes the changed leaf and the root
    // page, and the header is the third write. With a cache one write covers pages 1 to 3, and the
    // header is the second.
    struct Case {
        std::size_t budget;
        plat::Op op;
        unsigned at;
        int status;
        int reason;
        std::uint32_t root_on_disk;
    } cases[] = {
        {0, plat::Op::write, 1, 4, 2802, 1},  // without a cache: the first modified node
        {0, plat::Op::write, 3, 4, 1503, 1},  // the header after the two node writes
        {0, plat::Op::close, 1, 1, 1504, 3},
        {IX_CACHE_BYTES, plat::Op::write, 1, 4, 2802, 1},  // the cached pages 1..3, in one write
        {IX_CACHE_BYTES, plat::Op::write, 2, 4, 1503, 1},  // then the header
        {IX_CACHE_BYTES, plat::Op::close, 1, 1, 1504, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.reason);
        // The budget has to be set before the index is opened, because ix_open sizes the page
        // cache from it.
        ixcheck::CacheBudget budget(c.budget);
        plat::fault::reset();
        IndexFile* h = create_open("a.ndx", 18);
        // 21 keys: a root split, then a leaf and the root modified in the cache.
        for (int i = 0; i < 21; ++i) ASSERT_EQ(ix_insert(h, bytes(key(std::to_string(100 + i), 18)), i + 1), 0);
        // The count starts again here, so that "at" refers to calls made by ix_close and not by
        // the insertions.
        plat::fault::reset();
        plat::fault::fail_at(c.op, c.at);
        EXPECT_EQ(ix_close(h), c.status);
        EXPECT_EQ(db_error, c.reason);
        // The slot is freed even when the close fails, so the handle must not be used or closed
        // again.
        EXPECT_EQ(ix_check_handle(h), 1);
        plat::fault::reset();
        EXPECT_EQ(u32(read_file(dir.file("a.ndx")), 0), c.root_on_disk);
    }
}

TEST_F(LifecycleTest, Comparisons) {
    // 0x80 is greater than 0x7F only if bytes are compared as unsigned. The second byte decides,
    // so the larger third byte of b has no effect.
    const std::uint8_t a[3] = {1, 0x80, 3}, b[3] = {1, 0x7F, 9};
    EXPECT_EQ(ix_compare_bytes(a, b, 3), 2);
    EXPECT_EQ(ix_compare_bytes(b, a, 3), 0);
    EXPECT_EQ(ix_compare_bytes(a, a, 3), 1);
    EXPECT_EQ(ix_compare_bytes(a, b, 1), 1);
    // Builds the stored form of a double: its 8 bytes, lowest first, written as two 32-bit halves.
    auto dbl = [](double d) {
        std::array<std::uint8_t, 8> out{};
        std::uint64_t bits = std::bit_cast<std::uint64_t>(d);
        coding::put_u32le(out, 0, static_cast<std::uint32_t>(bits));
        coding::put_u32le(out, 4, static_cast<std::uint32_t>(bits >> 32));
        return out;
    };
    auto m = dbl(-2.5), p = dbl(1.0), z = dbl(0.0), nz = dbl(-0.0);
    // The lengths 0, 99 and 8 show that the length argument is ignored for doubles. 0.0 and -0.0
    // differ in their sign bit yet come out equal, so values are compared and not bytes.
    EXPECT_EQ(ix_compare_doubles(m.data(), p.data(), 0), 0);
    EXPECT_EQ(ix_compare_doubles(p.data(), m.data(), 99), 2);
    EXPECT_EQ(ix_compare_doubles(z.data(), nz.data(), 8), 1);
    EXPECT_STREQ(IX_VERSION, "1.06C3 ");
}

}  // namespace
