// Creating, opening and closing data files; damaged headers; memo files.
#include <gtest/gtest.h>

#include <vector>

#include "common/db_error.h"
#include "dbase/dbf.h"
#include "dbase/dbf_slot.h"
#include "dbase/dbf_test_util.h"
#include "platform/clock.h"
#include "platform/fault.h"
#include "tests/support/test_support.h"

using namespace dbftest;
using testsupport::read_file;
using testsupport::TempDir;
using testsupport::write_file;

namespace {

class DbfFileTest : public dbftest::DbfTest {
protected:
    // `dir` must stay declared before `path`, whose initialiser uses it.
    TempDir dir;
    std::string path = dir.file("T.DBF");
};

// One row of definitions with the status dbf_create must return and the reason it must leave in
// db_error; a code of 0 means that no reason was set.
struct CreateCase {
    const char* what;
    std::vector<FieldDef> defs;
    std::uint16_t status;
    std::uint16_t code;
};

// Limits are tried from both sides: 128 and 129 fields, 10 and 11 characters, widths 254 and 255,
// sums 4000 and 4001.
TEST_F(DbfFileTest, CreateChecksTheDefinitions) {
    std::vector<FieldDef> sum4000 = char_fields(15, 254);
    // 15 x 254 = 3810, so the last field is 190 wide and the sum is exactly the limit.
    sum4000.push_back(field("LAST", 'C', 4000 - 15 * 254));
    std::vector<FieldDef> sum4001 = sum4000;
    // One byte more in the last field, 191, still a legal width, so only the sum can be refused.
    sum4001.back().width++;
    const CreateCase cases[] = {
        {"no fields", {}, 1, 101},
        {"129 fields", char_fields(129, 1), 1, 102},
        {"128 fields", char_fields(128, 1), 0, 0},
        {"10-character name", {field("ABCDEFGHIJ", 'C', 1)}, 0, 0},
        {"11-character name", {field("ABCDEFGHIJK", 'C', 1)}, 1, 103},
        {"unknown type", {field("A", 'X', 1)}, 1, 104},
        {"width 0", {field("A", 'C', 0)}, 1, 105},
        {"width 254", {field("A", 'C', 254)}, 0, 0},
        {"width 255", {field("A", 'N', 255)}, 1, 105},
        {"sum 4000", sum4000, 0, 0},
        {"sum 4001", sum4001, 1, 106},
    };
    for (const CreateCase& c : cases) {
        // Cleared for each row, since a reason left by the previous refusal would otherwise show
        // up in a row that succeeds.
        db_error = 0;
        EXPECT_EQ(dbf_create(path, c.defs), c.status) << c.what;
        EXPECT_EQ(db_error, c.code) << c.what;
    }
}

// The definitions are deliberately untidy: lower-case letters, wrong widths for D, L and M, and
// decimals on a C field. The expected bytes show what create makes of them.
TEST_F(DbfFileTest, CreateWritesTheExactEmptyFile) {
    std::vector<FieldDef> defs = {field("NAME", 'c', 5), field("WHEN", 'd', 3), field("OK", 'l', 9),
                                  field("NOTE", 'm', 0), field("QTY", 'n', 6, 2), field("ID", 'C', 4, 7)};
    {
        testsupport::FixedClock clock(1741356309);  // Fri Mar  7 14:05:09 2025 UTC
        ASSERT_EQ(dbf_create(path, defs), 0);
    }
    std::string bytes = read_file(path);
    // 32 bytes of header, six descriptors of 32 and three closing bytes: 227.
    ASSERT_EQ(bytes.size(), 32u * 6 + 35);

    // Starts as 227 zeros, so the bytes not set below are checked to be zero as well.
    std::string expected(32 * 7 + 3, '\0');
    expected[0] = '\x83';
    expected[1] = 125;  // 2025, counted from 1900
    expected[2] = 3;
    expected[3] = 7;
    put16(expected, 8, 32 * 7 + 2);
    // The deleted mark plus the stored widths gives 35; the widths passed in for WHEN, OK and NOTE
    // do not count.
    put16(expected, 10, 1 + 5 + 8 + 1 + 10 + 6 + 4);
    const char* names[] = {"NAME", "WHEN", "OK", "NOTE", "QTY", "ID"};
    const char types[] = {'C', 'D', 'L', 'M', 'N', 'C'};
    const int widths[] = {5, 8, 1, 10, 6, 4};
    for (int i = 0; i < 6; ++i) {
        std::size_t at = 32 + 32 * i;
        expected.replace(at, std::strlen(names[i]), names[i]);
        expected[at + 11] = types[i];
        expected[at + 16] = static_cast<char>(widths[i]);
    }
    // Index 4 is QTY. The 7 decimals given for ID are expected to be dropped.
    expected[32 + 32 * 4 + 17] = 2;  // decimals of the N field only
    expected[32 * 7] = 0x0D;
    expected[32 * 7 + 2] = 0x1A;
    EXPECT_EQ(bytes, expected);

    // Without a memo field the version is 0x03; the new file opens with 0 records.
    ASSERT_EQ(dbf_create(path, std::vector{field("A", 'C', 3)}), 0);
    EXPECT_EQ(read_file(path)[0], '\x03');
    DbfFile h = nullptr;
    ASSERT_EQ(dbf_open(path, h), 0);
    // Starts at a value other than the expected 0, so the check proves that the call wrote it.
    std::uint32_t count = 99;
    EXPECT_EQ(dbf_record_count(h, count), 0);
    EXPECT_EQ(count, 0u);
    EXPECT_EQ(dbf_close(h), 0);
}

TEST_F(DbfFileTest, CreateReportsFileFailures) {
    // The directory does not exist, so the file cannot be created and the reason is 107 rather
    // than the 108 of a failed write.
    EXPECT_EQ(dbf_create(dir.file("missing/T.DBF"), std::vector{field("A", 'C', 1)}), 1);
    EXPECT_EQ(db_error, 107);
    // Whether the write, the flush or the close fails, the caller sees the same result: a file
    // whose close failed does not count as written.
    for (plat::Op op : {plat::Op::write, plat::Op::close, plat::Op::flush}) {
        // Drops the fault and counts of the previous round, so that each round fails at its own
        // operation.
        plat::fault::reset();
        plat::fault::fail_at(op, 1);
        db_error = 0;
        EXPECT_EQ(dbf_create(path, std::vector{field("A", 'C', 1)}), 4);
        EXPECT_EQ(db_error, 108);
    }
    plat::fault::reset();
    plat::fault::fail_at(plat::Op::write, 1);
    EXPECT_EQ(dbt_create(dir.file("T.DBT")), 4);
    EXPECT_EQ(db_error, 4002);
    EXPECT_EQ(dbt_create(dir.file("missing/T.DBT")), 1);
    EXPECT_EQ(db_error, 4001);
}

TEST_F(DbfFileTest, MemoFileIsOneEmptyBlock) {
    ASSERT_EQ(dbt_create(dir.file("T.DBT")), 0);
    std::string expected(512, '\0');
    // The next free block number 1, low byte first; the other 511 bytes are zero.
    expected[0] = 1;
    EXPECT_EQ(read_file(dir.file("T.DBT")), expected);
}

TEST_F(DbfFileTest, OpenAcceptsTheVersionBytesAndKeepsTheHeader) {
    std::vector<FieldDef> defs = {field("A", 'C', 3), field("B", 'N', 4, 1)};
    for (std::uint8_t version : {0x03, 0x83, 0x8B}) {
        write_file(path, make_dbf(defs, {" abc1234"}, version));
        DbfFile h = nullptr;
        ASSERT_EQ(dbf_open(path, h), 0) << int(version);
        std::uint16_t length;
        std::uint8_t month, day, year, count;
        std::vector<FieldDef> got(DBF_MAX_FIELDS);
        ASSERT_EQ(dbf_structure(h, length, month, day, year, count, got), 0);
        // Widths 3 + 4, without the deleted mark. The date expected below, 18 December 1989, is
        // the one make_dbf puts in the header.
        EXPECT_EQ(length, 7);
        EXPECT_EQ(month, 12);
        EXPECT_EQ(day, 18);
        EXPECT_EQ(year, 89);
        ASSERT_EQ(count, 2);
        // Comparing whole structures works because FieldDef consists of single-byte members, with
        // no padding between them, and dbf_open zero-fills the names.
        EXPECT_EQ(std::memcmp(&got[0], &defs[0], sizeof(FieldDef)), 0);
        EXPECT_EQ(std::memcmp(&got[1], &defs[1], sizeof(FieldDef)), 0);
        EXPECT_EQ(dbf_close(h), 0);
    }
    // An unlisted version byte is refused, and the handle stays null.
    write_file(path, make_dbf(defs, {}, 0x04));
    DbfFile h = nullptr;
    EXPECT_EQ(dbf_open(path, h), 2);
    EXPECT_EQ(db_error, 204);
    EXPECT_EQ(h, nullptr);
}

// Reading alone leaves nothing to flush and no stamp to write, so the file must stay identical
// down to its date.
TEST_F(DbfFileTest, OpenReadCloseLeavesTheFileAsItWas) {
    std::vector<FieldDef> defs = {field("A", 'C', 3)};
    std::string bytes = make_dbf(defs, {" abc", "*def", " ghi"});
    write_file(path, bytes);
    DbfFile h = nullptr;
    ASSERT_EQ(dbf_open(path, h), 0);
    std::array<std::uint8_t, 3> out{};
    bool deleted = false;
    // Going back to record 1 after record 3 covers a read out of file order; record 2 is marked
    // deleted and must still be readable.
    for (std::uint32_t r : {1u, 2u, 3u, 1u}) EXPECT_EQ(dbf_read(h, r, out, deleted), 0);
    EXPECT_EQ(dbf_close(h), 0);
    EXPECT_EQ(read_file(path), bytes);
}

// Each case spoils one thing in a good file and repairs whatever depends on it, so that the
// intended check is the one that refuses.
TEST_F(DbfFileTest, DamagedHeadersAreRefused) {
    std::vector<FieldDef> defs = {field("A", 'C', 3), field("B", 'C', 2)};
    std::string good = make_dbf(defs, {" abcde"});
    struct Damage {
        const char* what;
        std::string bytes;
        std::uint16_t status;
        std::uint16_t code;
    };
    std::vector<Damage> cases;
    cases.push_back({"shorter than 67 bytes", good.substr(0, 66), 1, 203});
    std::string s = good;
    // The fields make a record of 1 + 3 + 2 = 6 bytes; the header now says 7.
    put16(s, 10, 7);
    cases.push_back({"record length too long", s, 2, 205});
    s = good;
    s[32 + 16] = 0;
    // 1 + 0 + 2: the record length agrees with the remaining width, leaving the zero width as the
    // only fault.
    put16(s, 10, 3);
    cases.push_back({"width 0", s, 2, 206});
    s = good;
    // With two fields the header length must be at least 97.
    put16(s, 8, 64);  // inside the second descriptor
    cases.push_back({"header length inside the descriptors", s, 2, 207});
    s = good;
    put16(s, 8, 0);
    cases.push_back({"header length 0", s, 2, 207});
    s = good;
    // Offset 96 is now taken as the start of a third descriptor, which would need bytes up to 128.
    s[96] = 'X';  // the terminator is gone and the bytes end inside the next descriptor
    cases.push_back({"no terminator", s, 2, 207});
    s = good;
    s[32] = 0x0D;  // no descriptor before the terminator
    // A sum of 0 gives a record length of 1, so the length agrees and the missing field is what
    // counts.
    put16(s, 10, 1);
    cases.push_back({"no field", s, 2, 207});
    s = good;
    // One more than the largest value accepted: a header length equal to the file size is valid
    // and means that the file holds no records.
    put16(s, 8, static_cast<unsigned>(good.size() + 1));
    cases.push_back({"header length beyond the end of the file", s, 2, 208});
    for (const Damage& c : cases) {
        write_file(path, c.bytes);
        db_error = 0;
        DbfFile h = nullptr;
        EXPECT_EQ(dbf_open(path, h), c.status) << c.what;
        EXPECT_EQ(db_error, c.code) << c.what;
        EXPECT_EQ(h, nullptr) << c.what;
    }
    // The slots are all free again.
    for (const DbfSlot& slot : dbf_slots) EXPECT_EQ(slot.state, WINDOW_FREE);
}

TEST_F(DbfFileTest, RecordsWiderThanTheLargestWindowAreRefused) {
    // 64 fields of 254 bytes and one of 127: record length 16384, no room for the end mark.
    std::vector<FieldDef> defs = char_fields(64, 254);
    defs.push_back(field("LAST", 'C', 127));
    // The files are built by make_dbf because dbf_create refuses sums above 4000.
    write_file(path, make_dbf(defs, {}));
    DbfFile h = nullptr;
    EXPECT_EQ(dbf_open(path, h), 2);
    EXPECT_EQ(db_error, 205);
    // 64 x 254 + 126 + 1 = 16383, exactly what a window of 16384 leaves beside the end mark.
    defs.back().width = 126;  // 16383: one record and the mark fit
    write_file(path, make_dbf(defs, {}));
    EXPECT_EQ(dbf_open(path, h), 0);
    EXPECT_EQ(h->records_per_window, 1);
    EXPECT_EQ(dbf_close(h), 0);
}

// The sums lie at or near the steps of dbf_window_size. The count is (size - 1) / (sum + 1)
// rounded down: for 138 that is 2047 / 139 = 14, for 1024 it is 8191 / 1025 = 7.
TEST_F(DbfFileTest, WindowSizeFollowsTheRecordWidth) {
    struct Case {
        int sum;
        std::uint16_t size, per_window;
    };
    for (Case c : {Case{64, 512, 7}, Case{65, 1024, 15}, Case{138, 2048, 14}, Case{257, 4096, 15},
                   Case{1024, 8192, 7}, Case{1025, 16384, 15}}) {
        std::vector<FieldDef> defs;
        // Splits the sum into fields of at most 254 bytes: 257 becomes 254 and 3, and 1025 becomes
        // four fields of 254 and one of 9.
        for (int left = c.sum, i = 0; left > 0; left -= 254, ++i) {
            defs.push_back(field(numbered_name(i).data(), 'C', static_cast<std::uint8_t>(std::min(left, 254))));
        }
        ASSERT_EQ(dbf_create(path, defs), 0);
        DbfFile h = nullptr;
        ASSERT_EQ(dbf_open(path, h), 0);
        EXPECT_EQ(h->window_size, c.size) << c.sum;
        EXPECT_EQ(h->records_per_window, c.per_window) << c.sum;
        EXPECT_EQ(dbf_close(h), 0);
    }
}

TEST_F(DbfFileTest, TenSlotsThenRefusal) {
    ASSERT_EQ(dbf_create(path, std::vector{field("A", 'C', 1)}), 0);
    // The same file is opened ten times; each open takes a slot of its own.
    std::vector<DbfFile> open(DBF_MAX_OPEN);
    for (DbfFile& h : open) ASSERT_EQ(dbf_open(path, h), 0);
    DbfFile extra = nullptr;
    EXPECT_EQ(dbf_open(path, extra), 1);
    EXPECT_EQ(db_error, 201);
    std::uint32_t count = 1;
    // The handles already given out must still work after the refused eleventh open.
    for (DbfFile h : open) EXPECT_EQ(dbf_record_count(h, count), 0);
    for (DbfFile h : open) EXPECT_EQ(dbf_close(h), 0);
}

TEST_F(DbfFileTest, HandlesAreChecked) {
    EXPECT_EQ(dbf_check_handle(nullptr), 1);
    EXPECT_EQ(db_error, 390);
    // A slot outside the table is refused even though its state says it is in use: being in the
    // table is a condition of its own.
    DbfSlot foreign;
    foreign.state = WINDOW_CLEAN;
    EXPECT_EQ(dbf_close(&foreign), 1);
    EXPECT_EQ(db_error, 390);
    ASSERT_EQ(dbf_create(path, std::vector{field("A", 'C', 1)}), 0);
    DbfFile h = nullptr;
    ASSERT_EQ(dbf_open(path, h), 0);
    ASSERT_EQ(dbf_close(h), 0);
    std::uint32_t count;
    // The closed handle still points into the table, so the reason is 391, a free slot, and not
    // 390. A second close is refused in the same way.
    EXPECT_EQ(dbf_record_count(h, count), 1);
    EXPECT_EQ(db_error, 391);
    EXPECT_EQ(dbf_close(h), 1);
}

TEST_F(DbfFileTest, OpenFailuresReleaseTheSlot) {
    DbfFile h = nullptr;
    // Opening for update does not create a missing file.
    EXPECT_EQ(dbf_open(dir.file("NONE.DBF"), h), 1);
    EXPECT_EQ(db_error, 202);
    ASSERT_EQ(dbf_create(path, std::vector{field("A", 'C', 1)}), 0);
    // A failed read delivers too few bytes and is therefore reported as a short header, 203.
    plat::fault::fail_at(plat::Op::read, 1);
    EXPECT_EQ(dbf_open(path, h), 1);
    EXPECT_EQ(db_error, 203);
    for (const DbfSlot& slot : dbf_slots) EXPECT_EQ(slot.state, WINDOW_FREE);
}

TEST_F(DbfFileTest, CloseStampsDateAndCountOnlyAfterWrites) {
    std::vector<FieldDef> defs = {field("A", 'C', 2)};
    write_file(path, make_dbf(defs, {" ab"}));
    DbfFile h = nullptr;
    ASSERT_EQ(dbf_open(path, h), 0);
    std::array<std::uint8_t, 2> data = {'c', 'd'};
    ASSERT_EQ(dbf_append(h, data), 0);
    {
        testsupport::FixedClock clock(1797898111);  // Tue Dec 22 00:08:31 2026 UTC
        ASSERT_EQ(dbf_close(h), 0);
    }
    std::string bytes = read_file(path);
    EXPECT_EQ(static_cast<std::uint8_t>(bytes[1]), 126);  // 2026, counted from 1900
    EXPECT_EQ(static_cast<std::uint8_t>(bytes[2]), 12);
    EXPECT_EQ(static_cast<std::uint8_t>(bytes[3]), 22);
    EXPECT_EQ(get32(bytes, 4), 2u);
    // The old record, the new one and one end mark: the appended record took the place of the
    // previous mark.
    EXPECT_EQ(bytes.substr(bytes.size() - 7), std::string(" ab cd\x1A"));

    // Without a write the file keeps its date (18 Dec 1989) and its bytes.
    const std::string unwritten = make_dbf(defs, {" ab"});
    write_file(path, unwritten);
    ASSERT_EQ(dbf_open(path, h), 0);
    {
        // The clock again differs from the date in the file, so a stamp written by mistake would
        // change the bytes.
        testsupport::FixedClock clock(1797898111);
        ASSERT_EQ(dbf_close(h), 0);
    }
    EXPECT_EQ(read_file(path), unwritten);
}

// One operation is made to fail per case. The close must return that failure's status and reason
// and still free the slot.
TEST_F(DbfFileTest, CloseReportsTheFirstFailure) {
    std::vector<FieldDef> defs = {field("A", 'C', 2)};
    std::array<std::uint8_t, 2> data = {'c', 'd'};
    struct Case {
        plat::Op op;
        unsigned n;
        std::uint16_t status, code;
    };
    // Counted from the open: the open's seek (size) comes first; the close flushes (seek 2, write 1),
    // then seeks to the header (seek 3) and writes it (write 2).
    for (Case c : {Case{plat::Op::seek, 2, 4, 1201}, Case{plat::Op::write, 1, 4, 1206},
                   Case{plat::Op::seek, 3, 1, 301}, Case{plat::Op::write, 2, 4, 302},
                   Case{plat::Op::close, 1, 1, 303}}) {
        write_file(path, make_dbf(defs, {" ab"}));
        // Reset before the open, since the counts of the cases start there.
        plat::fault::reset();
        DbfFile h = nullptr;
        ASSERT_EQ(dbf_open(path, h), 0);
        ASSERT_EQ(dbf_append(h, data), 0);
        // With the record flushed beforehand, the close has only the header stamp left to write,
        // so the failure must be reported as 302 and not as a flush error.
        if (c.op == plat::Op::write && c.n == 2) {
            ASSERT_EQ(dbf_flush(h), 0);
        }
        plat::fault::fail_at(c.op, c.n);
        db_error = 0;
        EXPECT_EQ(dbf_close(h), c.status) << int(c.op) << " " << c.n;
        EXPECT_EQ(db_error, c.code) << int(c.op) << " " << c.n;
        // Checked in each round, because the slot must become free whichever step failed.
        for (const DbfSlot& slot : dbf_slots) EXPECT_EQ(slot.state, WINDOW_FREE);
    }
}

}  // namespace
