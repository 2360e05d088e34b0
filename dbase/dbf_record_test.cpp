// The record window: reading, rewriting, appending and flushing.
#include <gtest/gtest.h>

#include <vector>

#include "common/db_error.h"
#include "dbase/dbf.h"
#include "dbase/dbf_slot.h"
#include "dbase/dbf_test_util.h"
#include "platform/fault.h"
#include "tests/support/test_support.h"

using namespace dbftest;
using testsupport::read_file;
using testsupport::TempDir;
using testsupport::write_file;

namespace {

// Runs the record operations on small files in a temporary directory and compares statuses,
// db_error, write-call counts and the bytes on disk. The usual path builds a file of lettered
// records, opens it, lets reads, rewrites and appends move the slot's one window, then closes and
// reads the file back raw. Statuses and error codes are given as plain numbers, so a renumbered
// constant shows up as a failure. Faults are set for a call number counted from the calls already
// made.
constexpr int kWidth = 138;  // the descriptor table's record: 14 records per window
// The 32-byte file header, two 32-byte descriptors and two closing bytes make 98, which is also
// the offset of record 1.
constexpr std::size_t kHeader = 32 * 3 + 2;  // two fields

std::vector<std::uint8_t> data_of(char c) { return std::vector<std::uint8_t>(kWidth, static_cast<std::uint8_t>(c)); }

// The stored form, 139 bytes with the mark in front; data_of gives the 138 bytes that callers pass
// in and get back.
std::string record_of(char mark, char c) { return std::string(1, mark) + std::string(kWidth, c); }

class DbfRecordTest : public dbftest::DbfTest {
protected:
    // A file of `n` live records 'a', 'b', ... and an open handle on it.
    void open_with(int n) {
        std::vector<std::string> records;
        // Record r holds 'a' + r - 1, so record 16 reads as 'p'; later checks count on this.
        for (int i = 0; i < n; ++i) records.push_back(record_of(' ', static_cast<char>('a' + i)));
        write_file(path, make_dbf(defs, records));
        ASSERT_EQ(dbf_open(path, h), 0);
    }
    std::uint32_t count() {
        std::uint32_t c = 0;
        // Includes appended records still in the window, which h->record_count leaves out until
        // they are flushed.
        EXPECT_EQ(dbf_record_count(h, c), 0);
        return c;
    }
    // For reads that must succeed; expected failures call dbf_read directly. A read can move the
    // window and so write pending records.
    std::vector<std::uint8_t> read(std::uint32_t r, bool* deleted = nullptr) {
        std::vector<std::uint8_t> out(kWidth);
        bool d = false;
        EXPECT_EQ(dbf_read(h, r, out, d), 0) << r;
        if (deleted) *deleted = d;
        return out;
    }
    TempDir dir;
    // Built from dir, which therefore has to be declared first.
    std::string path = dir.file("T.DBF");
    std::vector<FieldDef> defs = {field("A", 'C', 100), field("B", 'C', 38)};
    DbfFile h = nullptr;
};

TEST_F(DbfRecordTest, ReadOutsideTheCountIsRefused) {
    open_with(3);
    std::vector<std::uint8_t> out(kWidth, 'z');
    bool deleted = false;
    for (std::uint32_t r : {0u, 4u}) {
        db_error = 0;
        EXPECT_EQ(dbf_read(h, r, out, deleted), 3);
        EXPECT_EQ(db_error, 401);
    }
    EXPECT_EQ(out, data_of('z'));
    std::vector<std::uint8_t> small(kWidth - 1);
    // One byte short of the data: the size check comes before the range check and gives the same
    // status 3.
    EXPECT_EQ(dbf_read(h, 1, small, deleted), 3);
}

TEST_F(DbfRecordTest, AppendsStayInMemoryUntilTheWindowFills) {
    open_with(10);
    std::string before = read_file(path);
    for (char c : {'x', 'y', 'z'}) ASSERT_EQ(dbf_append(h, data_of(c)), 0);
    EXPECT_EQ(count(), 13u);
    // The window starts at record 11, so 12 is its second record and comes from memory.
    EXPECT_EQ(read(12), data_of('y'));
    EXPECT_EQ(read_file(path), before);
}

TEST_F(DbfRecordTest, FourteenAppendsGoOutInOneWrite) {
    open_with(0);
    unsigned writes = plat::fault::calls(plat::Op::write);
    for (int i = 0; i < 13; ++i) ASSERT_EQ(dbf_append(h, data_of(static_cast<char>('A' + i))), 0);
    EXPECT_EQ(plat::fault::calls(plat::Op::write), writes);
    // The fourteenth record fills the window, so this append flushes 14 records and the end mark
    // in a single write.
    ASSERT_EQ(dbf_append(h, data_of('N')), 0);
    EXPECT_EQ(plat::fault::calls(plat::Op::write), writes + 1);
    ASSERT_EQ(dbf_append(h, data_of('O')), 0);
    EXPECT_EQ(plat::fault::calls(plat::Op::write), writes + 1);
    EXPECT_EQ(h->record_count, 14u);
    EXPECT_EQ(count(), 15u);
    // Acts on the file object, not on the window: record 15 stays in memory, as the size of 14
    // records plus the mark shows.
    ASSERT_EQ(h->file.flush(), true);
    std::string bytes = read_file(path);
    EXPECT_EQ(bytes.size(), kHeader + 14 * 139 + 1);
    EXPECT_EQ(bytes.back(), '\x1A');
    ASSERT_EQ(dbf_close(h), 0);
    bytes = read_file(path);
    EXPECT_EQ(bytes.size(), kHeader + 15 * 139 + 1);
    EXPECT_EQ(get32(bytes, 4), 15u);
    // Record 15 begins at 98 + 14 * 139 = 2044, where the earlier end mark stood, and so replaces
    // it.
    EXPECT_EQ(bytes.substr(kHeader + 14 * 139), record_of(' ', 'O') + "\x1A");
}

TEST_F(DbfRecordTest, RewriteOfAPendingAppendIsWrittenOnce) {
    open_with(2);
    ASSERT_EQ(dbf_append(h, data_of('x')), 0);
    ASSERT_EQ(dbf_rewrite(h, 3, data_of('w')), 0);
    // The state must stay append: a flush in the dirty state would write the record without adding
    // it to record_count.
    EXPECT_EQ(h->state, WINDOW_APPEND);
    unsigned writes = plat::fault::calls(plat::Op::write);
    ASSERT_EQ(dbf_flush(h), 0);
    EXPECT_EQ(plat::fault::calls(plat::Op::write), writes + 1);
    ASSERT_EQ(dbf_close(h), 0);
    std::string bytes = read_file(path);
    EXPECT_EQ(bytes.substr(kHeader + 2 * 139), record_of(' ', 'w') + "\x1A");
    EXPECT_EQ(get32(bytes, 4), 3u);
}

TEST_F(DbfRecordTest, ReadingElsewhereWritesPendingRecordsFirst) {
    open_with(20);
    ASSERT_EQ(dbf_append(h, data_of('x')), 0);
    EXPECT_EQ(read(1), data_of('a'));
    EXPECT_EQ(h->state, WINDOW_CLEAN);
    EXPECT_EQ(h->record_count, 21u);
    // A rewrite outside the window flushes the dirty one first; both changes reach the file.
    ASSERT_EQ(dbf_rewrite(h, 2, data_of('B')), 0);
    EXPECT_EQ(h->state, WINDOW_DIRTY);
    // The window loaded by read(1) covers 1 to 14, so record 20 needs a new load, which finds just
    // 20 and 21.
    ASSERT_EQ(dbf_rewrite(h, 20, data_of('T')), 0);
    EXPECT_EQ(read(2), data_of('B'));
    EXPECT_EQ(read(20), data_of('T'));
    EXPECT_EQ(read(21), data_of('x'));
    ASSERT_EQ(dbf_close(h), 0);
    std::string bytes = read_file(path);
    EXPECT_EQ(bytes.substr(kHeader + 139, 139), record_of(' ', 'B'));
    EXPECT_EQ(bytes.substr(kHeader + 19 * 139), record_of(' ', 'T') + record_of(' ', 'x') + "\x1A");
}

TEST_F(DbfRecordTest, DeletedRecordsReadWithTheirMarkAndRewriteLive) {
    write_file(path, make_dbf(defs, {record_of(' ', 'a'), record_of('*', 'b')}));
    ASSERT_EQ(dbf_open(path, h), 0);
    bool deleted = false;
    EXPECT_EQ(read(2, &deleted), data_of('b'));
    EXPECT_TRUE(deleted);
    read(1, &deleted);
    EXPECT_FALSE(deleted);
    // A rewrite sets the live mark along with the data, so it also undeletes the record.
    ASSERT_EQ(dbf_rewrite(h, 2, data_of('c')), 0);
    read(2, &deleted);
    EXPECT_FALSE(deleted);
    ASSERT_EQ(dbf_close(h), 0);
    EXPECT_EQ(read_file(path).substr(kHeader + 139, 140), record_of(' ', 'c') + "\x1A");
}

TEST_F(DbfRecordTest, AnyAppendSequenceLeavesAWellFormedFile) {
    ASSERT_EQ(dbf_create(path, defs), 0);
    // Sizes around the window of 14: one below, exact, one above, and one past two windows.
    for (int n : {1, 13, 14, 15, 29, 40}) {
        ASSERT_EQ(dbf_create(path, defs), 0);
        ASSERT_EQ(dbf_open(path, h), 0);
        for (int i = 0; i < n; ++i) {
            ASSERT_EQ(dbf_append(h, data_of(static_cast<char>('0' + i % 40))), 0);
            // At i = 4 record 1 is itself in the pending window, so nothing is flushed. The
            // fourteenth append empties the window before the read at i = 13; the reads at 22 and
            // 31 push out nine records each.
            if (i % 9 == 4) read(1);  // interleaved reads flush what is pending
        }
        ASSERT_EQ(dbf_close(h), 0);
        std::string bytes = read_file(path);
        ASSERT_EQ(bytes.size(), kHeader + n * 139 + 1) << n;
        EXPECT_EQ(bytes.back(), '\x1A');
        EXPECT_EQ(get32(bytes, 4), static_cast<std::uint32_t>(n));
        for (int i = 0; i < n; ++i) {
            EXPECT_EQ(bytes.substr(kHeader + i * 139, 139), record_of(' ', static_cast<char>('0' + i % 40))) << n << " " << i;
        }
    }
}

TEST_F(DbfRecordTest, RecordsTheFileDoesNotHoldAreReadFailures) {
    // The header counts 5 records; the file holds 2 and a half.
    std::string bytes = make_dbf(defs, {record_of(' ', 'a'), record_of(' ', 'b')});
    put32(bytes, 4, 5);
    // Without the end mark the 60 extra bytes follow record 2 directly: 98 + 278 + 60 = 436 bytes
    // in all.
    bytes.pop_back();
    bytes += std::string(60, 'c');
    write_file(path, bytes);
    ASSERT_EQ(dbf_open(path, h), 0);
    // The load gets 199 bytes from here, one whole record and a part that is not counted.
    EXPECT_EQ(read(2), data_of('b'));
    std::vector<std::uint8_t> out(kWidth, 'z');
    bool deleted = false;
    EXPECT_EQ(dbf_read(h, 3, out, deleted), 1);
    EXPECT_EQ(db_error, 403);
    EXPECT_EQ(out, data_of('z'));
    db_error = 0;
    // The failed read dropped the window, so this rewrite takes the branch that allocates and
    // loads first, hence 702.
    EXPECT_EQ(dbf_rewrite(h, 4, data_of('d')), 1);
    EXPECT_EQ(db_error, 702);
    // Appending behind a count that runs past the end would leave a gap: refused at once, so that
    // nothing (an index entry) is made to name the record.
    EXPECT_EQ(dbf_append(h, data_of('e')), 1);
    // Five records would end at 98 + 5 * 139 = 793, past the 436 bytes held.
    EXPECT_EQ(db_error, 1202);
    EXPECT_EQ(count(), 5u);
    EXPECT_EQ(dbf_flush(h), 0);
    EXPECT_EQ(dbf_close(h), 0);
    EXPECT_EQ(read_file(path), bytes);
}

TEST_F(DbfRecordTest, ACountFarBeyondTheFileFailsCleanly) {
    std::string bytes = make_dbf(defs, {record_of(' ', 'a')});
    put32(bytes, 4, 0xFFFFFFFFu);
    write_file(path, bytes);
    ASSERT_EQ(dbf_open(path, h), 0);
    EXPECT_EQ(count(), 0xFFFFFFFFu);
    std::vector<std::uint8_t> out(kWidth);
    bool deleted = false;
    // The offset of this record exceeds DBF_MAX_OFFSET, so the load fails before any read, as a
    // seek error.
    EXPECT_EQ(dbf_read(h, 0xFFFFFFFFu, out, deleted), 1);
    EXPECT_EQ(db_error, 402);
    // Record 1000 would start at 138959, an offset that can be sought but has no bytes behind it.
    EXPECT_EQ(dbf_read(h, 1000, out, deleted), 1);
    EXPECT_EQ(db_error, 403);
    EXPECT_EQ(read(1), data_of('a'));
    // An append would take record number 0: refused, the count as it was.
    EXPECT_EQ(dbf_append(h, data_of('b')), 1);
    EXPECT_EQ(db_error, 1202);
    EXPECT_EQ(count(), 0xFFFFFFFFu);
    EXPECT_EQ(dbf_close(h), 0);
    EXPECT_EQ(read_file(path), bytes);
}

TEST_F(DbfRecordTest, AFailedFlushDropsThePendingRecords) {
    open_with(1);
    for (int i = 0; i < 13; ++i) ASSERT_EQ(dbf_append(h, data_of('x')), 0);
    // Fails the next write, the one the fourteenth pending record sets off.
    plat::fault::fail_at(plat::Op::write, plat::fault::calls(plat::Op::write) + 1);
    EXPECT_EQ(dbf_append(h, data_of('y')), 4);
    EXPECT_EQ(db_error, 1206);
    // All 14 pending records are gone; record_count grows only after a successful write.
    EXPECT_EQ(count(), 1u);
    EXPECT_EQ(h->window, nullptr);
    // The next append allocates a new window and starts behind the records written.
    ASSERT_EQ(dbf_append(h, data_of('z')), 0);
    EXPECT_EQ(count(), 2u);
    dbf_close(h);
}

TEST_F(DbfRecordTest, FailedReadsAndSeeksReportTheirCodes) {
    open_with(20);
    struct Case {
        plat::Op op;
        std::uint16_t code;
        std::uint32_t r;  // outside the window the case before left
    };
    for (Case c : {Case{plat::Op::seek, 402, 16}, Case{plat::Op::read, 403, 1}}) {
        plat::fault::fail_at(c.op, plat::fault::calls(c.op) + 1);
        std::vector<std::uint8_t> out(kWidth);
        bool deleted = false;
        EXPECT_EQ(dbf_read(h, c.r, out, deleted), 1);
        EXPECT_EQ(db_error, c.code);
        // The fault hits one call, so the same read now succeeds and leaves the window at 16 to
        // 20, then at 1 to 14.
        EXPECT_EQ(read(c.r), data_of(static_cast<char>('a' + c.r - 1)));
    }
    // A dirty window whose write-back fails: status 4 from the operation that needed the flush.
    ASSERT_EQ(dbf_rewrite(h, 1, data_of('Q')), 0);
    plat::fault::fail_at(plat::Op::seek, plat::fault::calls(plat::Op::seek) + 1);
    std::vector<std::uint8_t> out(kWidth);
    bool deleted = false;
    // dbf_flush returns 1 for the failed seek; flush_pending turns that into 4, and db_error keeps
    // the flush's code.
    EXPECT_EQ(dbf_read(h, 18, out, deleted), 4);
    EXPECT_EQ(db_error, 1203);
    // The rewrite went with the dropped window, so the file's own 'a' comes back.
    EXPECT_EQ(read(1), data_of('a'));
}

}  // namespace
