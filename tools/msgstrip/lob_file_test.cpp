#include "tools/msgstrip/lob_file.h"

#include <gtest/gtest.h>

#include "platform/fault.h"
#include "tests/support/test_support.h"
#include "tools/msgstrip/lob_test_data.h"

namespace {

using namespace lobtest;
using testsupport::read_file;
using testsupport::TempDir;
using testsupport::write_file;

TEST(OpenLob, Statuses) {
    TempDir dir;
    struct Case {
        const char* bytes;  // nullptr: no such file
        std::size_t size;
        const char* mode;
        int status;
    };
    const Case cases[] = {
        {"\xDC\x0C", 2, "rb", 0}, {"\xDC\x0C\x01", 3, "rb", 0}, {nullptr, 0, "rb", 1},
        {"\xDC", 1, "rb", 2},     {"", 0, "rb", 2},             {"\x0C\xDC", 2, "rb", 3},
        {"\xDC\x0C", 2, "r", 4},
    };
    for (const Case& k : cases) {
        std::string path = dir.file("P.LOB");
        std::remove(path.c_str());
        if (k.bytes != nullptr) write_file(path, std::string(k.bytes, k.size));
        plat::StreamFile f;
        EXPECT_EQ(open_lob(path, k.mode, f, LOB_SIGNATURE), k.status) << k.size << k.mode;
        EXPECT_EQ(f.is_open(), k.status == 0);
    }
}

TEST(OpenLob, WritingPutsTheSignatureFirst) {
    TempDir dir;
    plat::StreamFile f;
    ASSERT_EQ(open_lob(dir.file("P.$OB"), "wb", f, LOB_SIGNATURE), 0);
    ASSERT_TRUE(f.close());
    EXPECT_EQ(read_file(dir.file("P.$OB")), "\xDC\x0C");
    EXPECT_EQ(open_lob(dir.file("P.$OB"), "w", f, LOB_SIGNATURE), 4);
    EXPECT_EQ(open_lob(dir.file("nodir/P.$OB"), "wb", f, LOB_SIGNATURE), 1);
    plat::fault::reset();
    plat::fault::fail_at(plat::Op::write, 1);
    EXPECT_EQ(open_lob(dir.file("Q.$OB"), "wb", f, LOB_SIGNATURE), 5);
    EXPECT_FALSE(f.is_open());
    plat::fault::reset();
}

TEST(ReadLobRecord, StatusesOfWholeAndCutRecords) {
    TempDir dir;
    const std::string whole = record(7, "abcde");
    struct Case {
        std::string body;
        int status;
    };
    const Case cases[] = {
        {"", 1},
        {whole, 0},
        {record(9, ""), 0},
        {whole.substr(0, 1), 2},
        {whole.substr(0, 2), 2},
        {whole.substr(0, 3), 4},
        {whole.substr(0, 7), 4},
        {whole.substr(0, 8), 5},
        {whole.substr(0, 9), 5},
        {whole.substr(0, 8) + u16(6), 6},
        {std::string("\x01\xFF\xFF", 3), 4},  // 65535 bytes announced, none there
    };
    for (const Case& k : cases) {
        write_file(dir.file("P.LOB"), kSignature + k.body);
        plat::StreamFile f;
        ASSERT_EQ(open_lob(dir.file("P.LOB"), "rb", f, LOB_SIGNATURE), 0);
        LobRecord r;
        EXPECT_EQ(read_lob_record(f, r), k.status) << k.body.size();
        if (k.status == 0 && k.body == whole) {
            EXPECT_EQ(r.type, 7);
            ASSERT_EQ(r.length, 5);
            EXPECT_EQ(std::string(reinterpret_cast<const char*>(r.data.get()), 5), "abcde");
        }
    }
}

TEST(ReadLobRecord, AFailedReadIsNoCleanEnd) {
    TempDir dir;
    write_file(dir.file("P.LOB"), kSignature + record(1, "x"));
    plat::StreamFile f;
    ASSERT_EQ(open_lob(dir.file("P.LOB"), "rb", f, LOB_SIGNATURE), 0);
    plat::fault::reset();
    plat::fault::fail_at(plat::Op::read, 1);
    LobRecord r;
    EXPECT_EQ(read_lob_record(f, r), 2);
    plat::fault::reset();
}

TEST(WriteLobRecord, WritesTheRecordAndReportsAFailedWrite) {
    TempDir dir;
    plat::StreamFile f = plat::StreamFile::open(dir.file("out"), plat::Mode::create);
    const std::uint8_t data[] = {'h', 'i'};
    EXPECT_EQ(write_lob_record(f, 0x42, 2, data), 0);
    EXPECT_EQ(write_lob_record(f, 0x43, 0, nullptr), 0);
    plat::fault::reset();
    plat::fault::fail_at(plat::Op::write, 2);
    EXPECT_EQ(write_lob_record(f, 0x44, 2, data), 1);
    EXPECT_EQ(plat::fault::calls(plat::Op::write), 2u);  // the head went, the data failed
    plat::fault::reset();
    // The failed write lost the records still buffered with it, and the close says so.
    EXPECT_FALSE(f.close());
    EXPECT_EQ(read_file(dir.file("out")), "");
}

TEST(WriteLobRecord, RecordsReachTheFileWhole) {
    TempDir dir;
    plat::StreamFile f = plat::StreamFile::open(dir.file("out"), plat::Mode::create);
    const std::uint8_t data[] = {'h', 'i'};
    EXPECT_EQ(write_lob_record(f, 0x42, 2, data), 0);
    EXPECT_EQ(write_lob_record(f, 0x43, 0, nullptr), 0);
    ASSERT_TRUE(f.close());
    EXPECT_EQ(read_file(dir.file("out")), record(0x42, "hi") + record(0x43, ""));
}

}  // namespace
