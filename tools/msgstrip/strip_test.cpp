#include "tools/msgstrip/strip.h"

#include <gtest/gtest.h>

#include <vector>

#include "platform/fault.h"
#include "tests/support/fault_steps.h"
#include "tests/support/test_support.h"
#include "tools/msgstrip/codes.h"
#include "tools/msgstrip/lob_file.h"
#include "tools/msgstrip/lob_test_data.h"

namespace {

using namespace lobtest;
using testsupport::exists;
using testsupport::read_file;
using testsupport::TempDir;
using testsupport::write_file;

class StripTest : public testing::Test {
protected:
    void SetUp() override { plat::fault::reset(); }
    void TearDown() override { plat::fault::reset(); }

    // Runs the strip on PROG in the temporary folder, with its messages captured.
    int strip() {
        testing::internal::CaptureStderr();
        int status = strip_message_area(dir.file("PROG"));
        messages = testing::internal::GetCapturedStderr();
        return status;
    }

    TempDir dir;
    std::string messages;
    const std::string kept = kSignature + record(1, "abc") + record(2, "") + record(0x30, std::string(300, 'z'));
    const std::string program = kept + record(0xA9, "messages") + record(3, "after");
};

TEST_F(StripTest, DropsTheMessageAreaAndEverythingAfterIt) {
    write_file(dir.file("PROG.LOB"), program);
    EXPECT_EQ(strip(), 0);
    EXPECT_EQ(read_file(dir.file("PROG.LOB")), kept);
    EXPECT_EQ(dir.entries(), std::vector<std::string>{"PROG.LOB"});
    EXPECT_EQ(messages, "");
}

TEST_F(StripTest, FileWithoutMessageAreaIsCopiedWhole) {
    for (const std::string& bytes : {kept, kSignature, kSignature + record(0xA9, "m") + record(1, "x")}) {
        write_file(dir.file("PROG.LOB"), bytes);
        EXPECT_EQ(strip(), 0);
        EXPECT_EQ(read_file(dir.file("PROG.LOB")), bytes.size() > 2 && bytes[2] == char(0xA9) ? kSignature : bytes);
        EXPECT_FALSE(exists(dir.file("PROG.$OB")));
    }
}

TEST_F(StripTest, DamagedFileLeavesEverythingAsItWas) {
    const std::string cut = program.substr(0, kSignature.size() + 4);  // inside the first data
    write_file(dir.file("PROG.LOB"), cut);
    EXPECT_EQ(strip(), 4);
    EXPECT_EQ(messages, "\nERROR: File is truncated. ec=4");
    EXPECT_EQ(read_file(dir.file("PROG.LOB")), cut);
    EXPECT_EQ(dir.entries(), std::vector<std::string>{"PROG.LOB"});
}

// The program file with records of these data lengths, the last of them the first record of the
// message area (and one more record behind it); and the status a read that fails at byte `at` of
// its records gives: that of the field the byte belongs to (at a record's start, too, a failed read
// is no clean end).
std::string program_of(const std::vector<std::size_t>& lengths) {
    std::string bytes = kSignature;
    for (std::size_t i = 0; i < lengths.size(); ++i) {
        const auto type = static_cast<unsigned char>(i + 1 == lengths.size() ? 0xA9 : 1 + i % 200);
        bytes += record(type, std::string(lengths[i], char('a' + i % 26)));
    }
    return bytes + record(1, "after");
}
int status_of_read_at(std::size_t at, const std::vector<std::size_t>& lengths) {
    std::size_t start = 0;
    for (std::size_t n : lengths) {
        if (at < start + LOB_RECORD_HEAD) return LOB_READ_HEAD;
        if (at < start + LOB_RECORD_HEAD + n) return LOB_READ_DATA;
        if (at < start + LOB_RECORD_HEAD + n + LOB_RECORD_TAIL) return LOB_READ_TAIL;
        start += LOB_RECORD_HEAD + n + LOB_RECORD_TAIL;
    }
    return -1;
}

// Every file operation of the strip is made to fail in turn, with the copy's reads falling at every
// kind of place in the records and its writes small (held in the stream) or large (straight to the
// file). A failure must never pass for success: either the operation failed with its step's status
// and the program file is untouched with no .$OB left, or it succeeded completely (a failed close of
// the input, which has been read to the end, does not matter).
TEST_F(StripTest, EveryFailedFileOperationLeavesTheProgramFileIntact) {
    using plat::Op;
    using testsupport::every;
    struct Case {
        std::vector<std::size_t> lengths;
        std::size_t block;
    };
    std::vector<std::size_t> large;  // about 2.5 MiB: three blocks
    for (std::size_t i = 0; i < 80; ++i) large.push_back(i % 4 == 0 ? 65535 : i * 409 % 30000);
    large.push_back(8);
    const Case cases[] = {
        {{3, 0, 300, 8}, MSGSTRIP_COPY_BLOCK},
        {{3, 0, 300, 8}, 1},
        {{3, 0, 300, 8}, 7},
        {large, MSGSTRIP_COPY_BLOCK},
        {large, 300000},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(testing::Message() << k.lengths.size() << " records, blocks of " << k.block);
        const std::string bytes = program_of(k.lengths);
        const std::size_t kept_size = bytes.size() - record(0xA9, std::string(8, 'x')).size() - record(1, "after").size();
        testsupport::FaultLoop loop;
        loop.kinds = {Op::open, Op::read, Op::write, Op::flush, Op::sync, Op::close, Op::rename, Op::dir_sync,
                      Op::permissions};
        loop.table = {
            every(Op::open, "PROG.LOB", LOB_OPEN_FAILED),
            {Op::read, "PROG.LOB", 1, 1, LOB_OPEN_SHORT},  // the signature
            every(Op::flush, "PROG.LOB", 0),               // read to the end by then
            every(Op::close, "PROG.LOB", 0),
            every(Op::open, "PROG.$OB", LOB_OPEN_FAILED),
            {Op::write, "PROG.$OB", 1, 1, LOB_OPEN_WRITE},  // its signature
            every(Op::write, "PROG.$OB", MSGSTRIP_E_WRITE),
            every(Op::permissions, "PROG.$OB", MSGSTRIP_E_WRITE),
            every(Op::flush, "PROG.$OB", MSGSTRIP_E_WRITE),
            every(Op::sync, "PROG.$OB", MSGSTRIP_E_WRITE),
            every(Op::close, "PROG.$OB", MSGSTRIP_E_WRITE),
            every(Op::rename, "PROG.$OB", MSGSTRIP_E_REPLACE),
            every(Op::dir_sync, "PROG.LOB", MSGSTRIP_E_REPLACE),
        };
        // The copy reads a block at a time, up to the end of the message area's first record.
        const std::size_t records_end = kept_size - kSignature.size() + record(0xA9, std::string(8, 'x')).size();
        int read = 2;
        for (std::size_t at = 0; at < records_end; at += k.block, ++read) {
            loop.table.push_back({Op::read, "PROG.LOB", read, read, status_of_read_at(at, k.lengths)});
        }
        loop.prepare = [&] { write_file(dir.file("PROG.LOB"), bytes); };
        loop.run = [&] {
            testing::internal::CaptureStderr();
            int status = strip_message_area(dir.file("PROG"), k.block);
            messages = testing::internal::GetCapturedStderr();
            return status;
        };
        loop.check = [&](const testsupport::Step& step, int status) {
            // A failed sync of the folder leaves the stripped file in place, but fails the strip.
            const bool renamed = step.op == Op::dir_sync;
            EXPECT_EQ(read_file(dir.file("PROG.LOB")), status == 0 || renamed ? bytes.substr(0, kept_size) : bytes);
            EXPECT_FALSE(exists(dir.file("PROG.$OB")));
        };
        testsupport::run_fault_loop(loop);
    }
}

// The bytes kept are the same whether the copy's blocks end inside a record's head, data or tail.
TEST_F(StripTest, TheCopyIsTheSameWhateverTheBlocks) {
    const std::vector<std::size_t> lengths = {0, 1, 2, 65535, 3, 0, 70, 4};
    const std::string bytes = program_of(lengths);
    const std::string kept_bytes = bytes.substr(0, bytes.size() - record(0xA9, "aaaa").size() - record(1, "after").size());
    for (std::size_t block : {std::size_t{0}, std::size_t{1}, std::size_t{2}, std::size_t{3}, std::size_t{5}, std::size_t{64},
                              std::size_t{32768}, std::size_t{65538}, MSGSTRIP_COPY_BLOCK}) {
        write_file(dir.file("PROG.LOB"), bytes);
        EXPECT_EQ(strip_message_area(dir.file("PROG"), block), 0) << block;
        EXPECT_EQ(read_file(dir.file("PROG.LOB")), kept_bytes) << block;
        EXPECT_EQ(dir.entries(), std::vector<std::string>{"PROG.LOB"});
    }
}

TEST_F(StripTest, StatusOfEachFailedStep) {
    struct Case {
        plat::Op op;
        unsigned n;
        int status;
        const char* message;
    };
    const Case cases[] = {
        {plat::Op::open, 1, 1, "\nUnable to open file %s. ec= 1"},
        {plat::Op::open, 2, 1, "\nUnable to create intermediate file. ec= 1"},
        {plat::Op::read, 1, 2, "\nUnable to open file %s. ec= 2"},
        {plat::Op::write, 1, 5, "\nUnable to create intermediate file. ec= 5"},
        {plat::Op::write, 2, 4, ""},   // the records kept
        {plat::Op::sync, 1, 4, ""},    // the copy is not on the disk
        {plat::Op::rename, 1, 5, ""},  // the copy could not take the program's name
    };
    for (const Case& k : cases) {
        write_file(dir.file("PROG.LOB"), program);
        plat::fault::reset();
        plat::fault::fail_at(k.op, k.n);
        EXPECT_EQ(strip(), k.status) << int(k.op) << ' ' << k.n;
        plat::fault::reset();
        char expected[256];
        std::snprintf(expected, sizeof expected, k.message, dir.file("PROG.LOB").c_str());
        EXPECT_EQ(messages, expected);
        EXPECT_EQ(read_file(dir.file("PROG.LOB")), program);
        EXPECT_EQ(dir.entries(), std::vector<std::string>{"PROG.LOB"});
    }
}

TEST_F(StripTest, FailedCloseOfTheCopyIsAWriteFailure) {
    // The closes are: the program file (read to the end), then the copy.
    write_file(dir.file("PROG.LOB"), program);
    plat::fault::fail_at(plat::Op::close, 2);
    EXPECT_EQ(strip(), 4);
    EXPECT_EQ(read_file(dir.file("PROG.LOB")), program);
    EXPECT_FALSE(exists(dir.file("PROG.$OB")));
}

TEST_F(StripTest, LeftoverIntermediateFileIsReplaced) {
    write_file(dir.file("PROG.LOB"), program);
    write_file(dir.file("PROG.$OB"), "stale");
    EXPECT_EQ(strip(), 0);
    EXPECT_EQ(read_file(dir.file("PROG.LOB")), kept);
    EXPECT_FALSE(exists(dir.file("PROG.$OB")));
}

}  // namespace
