// The descriptor table: the new file set, keyed fetch and store, and closing.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "btree/testing/index_check.h"
#include "common/db_error.h"
#include "dbase/dbf_slot.h"
#include "dbase/dbf_test_util.h"
#include "dbase/descriptor.h"
#include "platform/fault.h"
#include "platform/file_system.h"
#include "plc2/address.h"
#include "tests/support/test_support.h"

using testsupport::read_file;
using testsupport::TempDir;

namespace {

// The parser moves a cursor through writable text, hence the copy; -1 is its result for a good
// address. Different spellings of one address, such as "010/07" and "10/7", give the same six
// bytes.
std::array<std::uint8_t, 6> key_of(const char* text) {
    std::string copy = text;
    char* cursor = copy.data();
    Plc2Address a;
    EXPECT_EQ(parse_plc2_address(cursor, a), -1) << text;
    std::array<std::uint8_t, 6> key{};
    store_plc2_address(a, key);
    return key;
}

// Builds the expected record with the texts copied without their end zero, so the spaces after
// them remain. The address must fit in 15 bytes and the tag in 13, or they would run into the next
// column.
DescriptorRecord record_of(const char* address, const char* tag) {
    DescriptorRecord r;
    r.fill(' ');
    std::fill_n(r.begin() + kColMemos, kColMemosWidth, 0);
    std::memcpy(r.data() + kColAddress, address, std::strlen(address));
    std::memcpy(r.data() + kColTagname, tag, std::strlen(tag));
    return r;
}

class DescriptorTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Fault settings outlive a test, so one left armed could otherwise strike while the files
        // are being created.
        plat::fault::reset();
        ASSERT_EQ(desc_create(base), 0);
        ASSERT_EQ(desc_open(base, data, index), 0);
    }
    void TearDown() override {
        plat::fault::reset();
        // A test that has closed the database itself leaves both handles empty, and nothing is
        // closed twice.
        if (data != nullptr && index != nullptr) desc_close(data, index);
    }
    // A failed ASSERT here leaves only this helper; the calling test is marked as failed but goes
    // on.
    void store(const char* address, const char* tag) {
        ASSERT_EQ(dbf_store_keyed(data, index, key_of(address).data(), record_of(address, tag)), 0) << address;
    }
    // Must stay declared before base, whose initializer uses it: members are initialized in the
    // order of declaration.
    TempDir dir;
    std::string base = dir.file("PLANT");
    DbfFile data = nullptr;
    IndexFile* index = nullptr;
};

TEST_F(DescriptorTest, ANewDatabaseIsThreeEmptyFiles) {
    // Closed first, so that what is read below is the finished files and not a state with writes
    // still pending.
    ASSERT_EQ(desc_close(data, index), 0);
    std::string dbf = read_file(base + ".DBF");
    // 32 bytes of header, 13 * 32 = 416 of field descriptors, two bytes that end the header (450
    // so far) and the end mark make 451.
    ASSERT_EQ(dbf.size(), 451u);
    EXPECT_EQ(dbf[0], '\x83');
    EXPECT_EQ(dbftest::get16(dbf, 8), 450u);
    // 138 bytes of data and the deleted mark in front of them.
    EXPECT_EQ(dbftest::get16(dbf, 10), 139u);
    EXPECT_EQ(dbftest::get32(dbf, 4), 0u);
    EXPECT_EQ(dbf.substr(448), std::string("\x0D\x00\x1A", 3));
    for (std::size_t i = 0; i < DESCRIPTOR_FIELD_COUNT; ++i) {
        // Descriptor i starts at 32 + 32 * i. All 11 name bytes are compared, so the zero padding
        // that def leaves counts too.
        EXPECT_EQ(std::memcmp(&dbf[32 + 32 * i], DESCRIPTOR_FIELDS[i].name, 11), 0) << i;
        EXPECT_EQ(dbf[32 + 32 * i + 16], static_cast<char>(DESCRIPTOR_FIELDS[i].width)) << i;
    }
    ASSERT_EQ(read_file(base + ".AN2").size(), 1024u);
    ixcheck::Report an2 = ixcheck::check_index(base + ".AN2");
    EXPECT_TRUE(an2.ok()) << an2.problem;
    EXPECT_EQ(an2.key_length, 6);
    EXPECT_EQ(an2.key_type, 2);  // user-defined key type
    EXPECT_EQ(an2.title, "PLC-2 DBF INDEX FILE");
    EXPECT_TRUE(an2.pairs.empty());
    std::string dbt = read_file(base + ".DBT");
    ASSERT_EQ(dbt.size(), 512u);
    // A memo file starts with the number of its next free block; the header takes block 0, so an
    // empty file says 1.
    EXPECT_EQ(dbftest::get32(dbt, 0), 1u);
    EXPECT_EQ(descriptor_column(12), 128u);
    EXPECT_EQ(descriptor_column(7), kColCrossref);
}

TEST_F(DescriptorTest, StoringUnderAKeyTwiceRewritesItsRecord) {
    store("010/07", "FIRST");
    // This spelling parses to the key already stored, so the store takes the rewrite path. The
    // record holds the address text as given, and the fetch below therefore expects "10/7".
    store("10/7", "SECOND");
    std::uint32_t count = 0;
    ASSERT_EQ(dbf_record_count(data, count), 0);
    EXPECT_EQ(count, 1u);
    DescriptorRecord out;
    // Starts as true, so the false expected below must have been set by the fetch.
    bool deleted = true;
    ASSERT_EQ(dbf_fetch_keyed(data, index, key_of("010/07").data(), out, deleted), 0);
    EXPECT_EQ(out, record_of("10/7", "SECOND"));
    EXPECT_FALSE(deleted);
    ASSERT_EQ(desc_close(data, index), 0);
    EXPECT_EQ(data, nullptr);
    EXPECT_EQ(index, nullptr);
    // One record of 139 bytes was added and not two, which shows that the second store did not
    // append.
    EXPECT_EQ(read_file(base + ".DBF").size(), 451u + 139);
}

TEST_F(DescriptorTest, RecordsArriveInOrderAndTheIndexWalksByAddress) {
    const char* arrival[] = {"T030", "010", "010/07", "L07", "#030/12", "001/17", "C005", "030:1", "#030"};
    // The place in this list is also the record number: "T030" becomes record 1 and "#030" record
    // 9.
    for (const char* a : arrival) store(a, a);
    std::vector<std::string> walked;
    std::array<std::uint8_t, 6> key{};
    std::int32_t r = 0;
    while (ix_next(index, key.data(), r) == IX_OK) {
        DescriptorRecord out;
        bool deleted = false;
        ASSERT_EQ(dbf_read(data, static_cast<std::uint32_t>(r), out, deleted), 0);
        // Seven bytes are enough for the longest tag, "#030/12". Shorter ones bring padding spaces
        // along, which the next line strips.
        walked.emplace_back(reinterpret_cast<const char*>(out.data() + kColTagname),
                            strnlen(reinterpret_cast<const char*>(out.data() + kColTagname), 7));
        while (!walked.back().empty() && walked.back().back() == ' ') walked.back().pop_back();
    }
    // This is address order, not text order: as text, "010" would come before "010/07", and "#030"
    // before "001/17".
    std::vector<std::string> expected = {"001/17", "010/07", "010", "#030", "T030", "C005", "030:1", "#030/12", "L07"};
    EXPECT_EQ(walked, expected);
    // The data file keeps the arrival order.
    DescriptorRecord out;
    bool deleted = false;
    // "T030" is fifth in the walk but was stored first, so it is record 1.
    ASSERT_EQ(dbf_read(data, 1, out, deleted), 0);
    EXPECT_EQ(out, record_of("T030", "T030"));
}

TEST_F(DescriptorTest, FetchesDuringAWalkLeaveItWhereItWas) {
    // Two pairs of one key: the fetch gives the record of its first pair both times, and the walk
    // goes on to the next key.
    for (const char* a : {"001", "002", "003"}) store(a, a);
    // Goes straight to the index, because dbf_store_keyed would rewrite record 2 and add no second
    // pair. The index now holds 001 to 1, 002 to 2, 002 to 3 and 003 to 3.
    ASSERT_EQ(ix_insert(index, key_of("002").data(), 3), 0);
    std::vector<std::int32_t> walked;
    std::vector<std::string> fetched;
    std::array<std::uint8_t, 6> key{};
    std::int32_t r = 0;
    int step = 0;
    // The limit of 10 ends the loop if a fetch should set the walk back again and again; step
    // would then still be IX_OK and the check below would fail.
    while ((step = ix_next(index, key.data(), r)) == IX_OK && walked.size() < 10) {
        walked.push_back(r);
        DescriptorRecord out;
        bool deleted = false;
        ASSERT_EQ(dbf_fetch_keyed(data, index, key.data(), out, deleted), 0);
        fetched.emplace_back(reinterpret_cast<const char*>(out.data() + kColTagname), 3);
    }
    EXPECT_EQ(step, IX_AFTER_LAST);
    EXPECT_EQ(walked, (std::vector<std::int32_t>{1, 2, 3, 3}));
    // The walk meets record 3 under key 002, yet the fetch returns record 2 again, since it goes
    // by the key's first pair.
    EXPECT_EQ(fetched, (std::vector<std::string>{"001", "002", "002", "003"}));
}

TEST_F(DescriptorTest, FetchOfAnAbsentKeyLeavesTheBuffer) {
    DescriptorRecord out;
    // A filler that no stored record contains, so any byte written by a failed fetch would show.
    out.fill('z');
    bool deleted = false;
    // The three fetches cover an empty index, a key below the only entry and a key above it.
    EXPECT_EQ(dbf_fetch_keyed(data, index, key_of("010").data(), out, deleted), 7);
    store("011", "X");
    EXPECT_EQ(dbf_fetch_keyed(data, index, key_of("010").data(), out, deleted), 7);
    EXPECT_EQ(dbf_fetch_keyed(data, index, key_of("012").data(), out, deleted), 7);
    DescriptorRecord z;
    z.fill('z');
    EXPECT_EQ(out, z);
}

TEST_F(DescriptorTest, AnEntryBeyondTheDataFileGives10) {
    store("010", "X");
    // The data file holds one record, so record 5 does not exist.
    ASSERT_EQ(ix_insert(index, key_of("020").data(), 5), 0);
    DescriptorRecord out;
    bool deleted = false;
    EXPECT_EQ(dbf_fetch_keyed(data, index, key_of("020").data(), out, deleted), 10);
    // Cleared so that the 2403 below can only come from the store.
    db_error = 0;
    EXPECT_EQ(dbf_store_keyed(data, index, key_of("020").data(), record_of("020", "Y")), 10);
    EXPECT_EQ(db_error, 2403);
}

TEST_F(DescriptorTest, HandlesMustBeOpen) {
    DescriptorRecord out;
    bool deleted = false;
    // The handles are checked before the key or the buffer is used, so the unfilled record is
    // never read.
    EXPECT_EQ(dbf_fetch_keyed(nullptr, index, key_of("010").data(), out, deleted), 1);
    EXPECT_EQ(db_error, 2201);
    EXPECT_EQ(dbf_fetch_keyed(data, nullptr, key_of("010").data(), out, deleted), 1);
    EXPECT_EQ(db_error, 2202);
    EXPECT_EQ(dbf_store_keyed(nullptr, index, key_of("010").data(), out), 1);
    EXPECT_EQ(db_error, 2401);
    EXPECT_EQ(dbf_store_keyed(data, nullptr, key_of("010").data(), out), 1);
    EXPECT_EQ(db_error, 2402);
    IndexFile* none = nullptr;
    // The data handle stays valid here, and TearDown closes it together with the index.
    EXPECT_EQ(desc_close(data, none), DESC_EMPTY_HANDLE);
    EXPECT_NE(data, nullptr);  // nothing was closed
    EXPECT_EQ(dbf_check_handle(data), 0);
}

TEST_F(DescriptorTest, AFailedCloseIsReported) {
    store("010", "X");  // pending in the window until the close
    // Faults are set by call number, so one more than the calls made so far means the next write.
    // Whichever of the two files it falls in, the close must report it.
    plat::fault::fail_at(plat::Op::write, plat::fault::calls(plat::Op::write) + 1);
    EXPECT_EQ(desc_close(data, index), DESC_CLOSE_FAILED);
    EXPECT_EQ(data, nullptr);
    EXPECT_EQ(index, nullptr);
    // A failed write must not keep a slot occupied, or later opens would run out of them.
    for (const DbfSlot& slot : dbf_slots) EXPECT_EQ(slot.state, WINDOW_FREE);
}

TEST(DescriptorOpen, AnIndexOfOtherKeysIsRefused) {
    TempDir dir;
    std::string base = dir.file("PLANT");
    // The first case has the right length with the wrong type, the 'U' cases the right type with a
    // wrong length, and the other two differ in both.
    struct Case {
        int key_length;
        char type;
    } cases[] = {{6, 'C'}, {8, 'U'}, {19, 'U'}, {8, 'N'}, {18, 'C'}, {100, 'U'}};
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.key_length << c.type);
        ASSERT_EQ(desc_create(base), 0);
        // Replaces only the index; the data file stays valid, so the refusal must come from the
        // key format check.
        ASSERT_EQ(ix_create(base + ".AN2", DESCRIPTOR_INDEX_TITLE, c.key_length, c.type), 0);
        const std::string an2 = read_file(base + ".AN2");
        DbfFile data = nullptr;
        IndexFile* index = nullptr;
        db_error = 0;
        EXPECT_EQ(desc_open(base, data, index), DESC_OPEN_INDEX);
        EXPECT_EQ(db_error, DESC_E_INDEX_FORMAT);
        EXPECT_EQ(data, nullptr);
        EXPECT_EQ(index, nullptr);
        // Both files are closed again: every slot of both tables is free, the index as it was.
        for (const DbfSlot& slot : dbf_slots) EXPECT_EQ(slot.state, WINDOW_FREE);
        // Filling the whole index table shows that the refused open kept no slot: with one still
        // taken, the last of these opens would fail.
        std::array<IndexFile*, IX_MAX_OPEN> open{};
        for (IndexFile*& h : open) EXPECT_EQ(ix_open(base + ".AN2", h), 0);
        for (IndexFile* h : open) EXPECT_EQ(ix_close(h), 0);
        EXPECT_EQ(read_file(base + ".AN2"), an2);
    }
}

TEST(DescriptorOpen, ADataFileOfOtherRecordsIsRefused) {
    TempDir dir;
    std::string base = dir.file("PLANT");
    for (std::uint8_t width : {14, 16}) {  // ADDRESS one byte narrower or wider: 137 or 139 bytes
        ASSERT_EQ(desc_create(base), 0);
        std::array<FieldDef, DESCRIPTOR_FIELD_COUNT> defs = DESCRIPTOR_FIELDS;
        defs[0].width = width;
        // The index from desc_create remains a good one, so only the record length can cause the
        // refusal.
        ASSERT_EQ(dbf_create(base + ".DBF", defs), 0);
        DbfFile data = nullptr;
        IndexFile* index = nullptr;
        db_error = 0;
        EXPECT_EQ(desc_open(base, data, index), DESC_OPEN_DATA);
        EXPECT_EQ(db_error, DESC_E_DATA_FORMAT);
        EXPECT_EQ(data, nullptr);
        EXPECT_EQ(index, nullptr);
        for (const DbfSlot& slot : dbf_slots) EXPECT_EQ(slot.state, WINDOW_FREE);
    }
}

TEST(DescriptorOpen, FailuresLeaveBothHandlesEmpty) {
    TempDir dir;
    std::string base = dir.file("NONE");
    DbfFile data = nullptr;
    IndexFile* index = nullptr;
    EXPECT_EQ(desc_open(base, data, index), DESC_OPEN_DATA);
    ASSERT_EQ(desc_create(base), 0);
    // The data file now opens and the index does not, so desc_open has to close the data file
    // again; the slot check below depends on it.
    plat::remove_file(base + ".AN2");
    EXPECT_EQ(desc_open(base, data, index), DESC_OPEN_INDEX);
    EXPECT_EQ(data, nullptr);
    EXPECT_EQ(index, nullptr);
    for (const DbfSlot& slot : dbf_slots) EXPECT_EQ(slot.state, WINDOW_FREE);
    EXPECT_EQ(desc_create(dir.file("missing/X")), DESC_CREATE_DATA);
    plat::fault::reset();
    // Creation opens the data, index and memo files in that order, one open each, so the second
    // open falls in the index step and the third in the memo step.
    plat::fault::fail_at(plat::Op::open, 2);
    EXPECT_EQ(desc_create(base), DESC_CREATE_INDEX);
    plat::fault::reset();
    plat::fault::fail_at(plat::Op::open, 3);
    EXPECT_EQ(desc_create(base), DESC_CREATE_MEMO);
    // The tests of this suite have no SetUp that clears faults, so nothing may stay armed for the
    // next one.
    plat::fault::reset();
}

}  // namespace
