/*
 * Checks the record functions and LobScan against small files and byte strings built by lobtest,
 * with expected statuses written as numbers. Cut records are prefixes of a whole one, so each case
 * stops at a known field. Failures of the platform are injected through plat::fault, whose state
 * is shared by the process: a test resets it before setting a fault and again afterwards, or the
 * fault could reach later calls. The scan is given the same kinds of damage as the reader, to hold
 * the two to the same answers.
 */
#include "tools/msgstrip/lob_file.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <utility>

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
    // Sizes are given apart from the bytes so that a one-byte or empty file can be told from a
    // missing one. The three-byte file opens although its only record is cut: open_lob looks no
    // further than the signature. The swapped bytes 0C DC pin down the byte order.
    const Case cases[] = {
        {"\xDC\x0C", 2, "rb", 0}, {"\xDC\x0C\x01", 3, "rb", 0}, {nullptr, 0, "rb", 1},
        {"\xDC", 1, "rb", 2},     {"", 0, "rb", 2},             {"\x0C\xDC", 2, "rb", 3},
        {"\xDC\x0C", 2, "r", 4},
    };
    for (const Case& k : cases) {
        std::string path = dir.file("P.LOB");
        // The cases share one path, so the file of the case before must go, or the nullptr case
        // would find it.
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
    // The signature is the first write after the reset, so failing write 1 lets the file be
    // created and hits just that step.
    plat::fault::reset();
    plat::fault::fail_at(plat::Op::write, 1);
    EXPECT_EQ(open_lob(dir.file("Q.$OB"), "wb", f, LOB_SIGNATURE), 5);
    EXPECT_FALSE(f.is_open());
    plat::fault::reset();
}

TEST(ReadLobRecord, StatusesOfWholeAndCutRecords) {
    TempDir dir;
    // Ten bytes: type 07, length 05 00, five of data, length 05 00. A prefix of 3 has its whole
    // head but no data (4), one of 7 lacks the last data byte (4), and one of 8 has all the data
    // but no trailing length (5).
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
        // Two cases return 0; the contents are compared just for the one with data, as the empty
        // record has no bytes to look at.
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
    // Set after open_lob has read the signature, so the failure falls where the record should
    // start. Status 1 here would let a caller take a failed read for the end of the file.
    plat::fault::fail_at(plat::Op::read, 1);
    LobRecord r;
    EXPECT_EQ(read_lob_record(f, r), 2);
    plat::fault::reset();
}

// The scan fed the bytes after the signature in pieces of every size must give what reading the
// records one by one gives, and keep exactly the bytes before the message area.
TEST(LobScan, AgreesWithTheRecordReaderWhateverThePieces) {
    const std::string whole = record(7, "abcde");
    const std::string message = record(0xA9, "texts");
    struct Case {
        std::string body;
        int status;        // at the end of the file
        std::size_t kept;  // bytes before the message area
    };
    // An empty record takes 5 bytes, so one before `whole` gives 5 + 10 = 15 kept. When the
    // message area's first record is cut, the status reports it, yet the bytes kept still end
    // where that record begins.
    const Case cases[] = {
        {"", 0, 0},
        {whole, 0, whole.size()},
        {record(9, "") + whole, 0, 5 + whole.size()},
        {whole.substr(0, 1), 2, 1},
        {whole.substr(0, 2), 2, 2},
        {whole.substr(0, 3), 4, 3},
        {whole.substr(0, 7), 4, 7},
        {whole.substr(0, 8), 5, 8},
        {whole.substr(0, 9), 5, 9},
        {whole.substr(0, 8) + u16(6) + whole, 6, 10},  // nothing read past the damage
        {std::string("\x01\xFF\xFF", 3), 4, 3},
        {whole + message, 0, whole.size()},
        {message + whole + std::string("\x01\x05", 2), 0, 0},  // after the message area: not looked at
        {whole + message.substr(0, 2), 2, whole.size()},          // its first record is read whole too
        {whole + message.substr(0, 6), 4, whole.size()},
        {whole + message.substr(0, 9), 5, whole.size()},
        {whole + message.substr(0, 8) + u16(4), 6, whole.size()},
        {record(0xA9, ""), 0, 0},
    };
    for (const Case& k : cases) {
        // Pieces run from single bytes, which split each length in two, up to the whole body at
        // once; the lower bound of 1 gives the empty body its one round.
        for (std::size_t piece = 1; piece <= std::max<std::size_t>(k.body.size(), 1); ++piece) {
            SCOPED_TRACE(testing::Message() << "body of " << k.body.size() << " bytes, pieces of " << piece);
            LobScan scan;
            std::size_t kept = 0;
            // Stops at done() as the strip's copy loop does; the cut record after the message area
            // therefore has no effect on the status.
            for (std::size_t at = 0; at < k.body.size() && !scan.done(); at += piece) {
                const std::string part = k.body.substr(at, piece);
                kept += scan.take({reinterpret_cast<const std::uint8_t*>(part.data()), part.size()});
            }
            EXPECT_EQ(scan.status(false), k.status);
            // After a mismatch the count depends on the pieces: with the 20-byte body, single
            // bytes stop at 10, while one piece of 20 is counted whole. The strip gives up its
            // copy then, so the number does not matter.
            if (k.status != 6) {
                EXPECT_EQ(kept, k.kept);
            }
        }
    }
}

TEST(LobScan, AFailedReadIsNoCleanEnd) {
    // The records take 7 and 6 bytes. Ends 0, 7 and 13 are record boundaries, which would give 0
    // without the failed read; end 10 has the second head but not its data byte, and end 12 has
    // half of its trailing length.
    const std::string bytes = record(1, "xy") + record(2, "z");
    const auto* data = reinterpret_cast<const std::uint8_t*>(bytes.data());
    // A read that fails at a record boundary, in a length, in the data, in the trailing length.
    const std::pair<std::size_t, int> cases[] = {{0, 2}, {7, 2}, {8, 2}, {10, 4}, {12, 5}, {bytes.size(), 2}};
    for (const auto& [end, status] : cases) {
        LobScan scan;
        scan.take({data, end});
        EXPECT_EQ(scan.status(true), status) << end;
    }
}

TEST(WriteLobRecord, WritesTheRecordAndReportsAFailedWrite) {
    TempDir dir;
    plat::StreamFile f = plat::StreamFile::open(dir.file("out"), plat::Mode::create);
    const std::uint8_t data[] = {'h', 'i'};
    EXPECT_EQ(write_lob_record(f, 0x42, 2, data), 0);
    // A null pointer is allowed with length 0, since the data is then not written at all.
    EXPECT_EQ(write_lob_record(f, 0x43, 0, nullptr), 0);
    plat::fault::reset();
    // Counting starts anew at the reset: the head is write 1 and the data write 2. The count of 2
    // checked below also shows that no trailing length is tried after the failure.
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
    // Closed before the file is read back, because written records may still be in the stream's
    // buffer.
    ASSERT_TRUE(f.close());
    EXPECT_EQ(read_file(dir.file("out")), record(0x42, "hi") + record(0x43, ""));
}

}  // namespace
