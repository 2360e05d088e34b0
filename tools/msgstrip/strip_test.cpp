#include "tools/msgstrip/strip.h"

#include <gtest/gtest.h>

#include "platform/fault.h"
#include "tests/support/fault_steps.h"
#include "tests/support/test_support.h"
#include "tools/msgstrip/codes.h"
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

// Every file operation of the strip is made to fail in turn. A failure must never pass for success:
// either the operation failed with its step's status and the program file is untouched with no .$OB
// left, or it succeeded completely (a failed close of the input, which has been read to the end, does
// not matter).
TEST_F(StripTest, EveryFailedFileOperationLeavesTheProgramFileIntact) {
    using plat::Op;
    using testsupport::every;
    using testsupport::StepStatus;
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
    // Each record read up to the message area's: its type and length, its data (when it has any),
    // its trailing length.
    int read = 2;
    for (std::size_t length : {std::size_t{3}, std::size_t{0}, std::size_t{300}, std::size_t{8}}) {
        loop.table.push_back({Op::read, "PROG.LOB", read, read + 1, LOB_READ_HEAD});
        read += 2;
        if (length > 0) loop.table.push_back({Op::read, "PROG.LOB", read, read, LOB_READ_DATA}), ++read;
        loop.table.push_back({Op::read, "PROG.LOB", read, read, LOB_READ_TAIL});
        ++read;
    }
    loop.prepare = [&] { write_file(dir.file("PROG.LOB"), program); };
    loop.run = [&] { return strip(); };
    loop.check = [&](const testsupport::Step& step, int status) {
        // A failed sync of the folder leaves the stripped file in place, but fails the strip.
        const bool renamed = step.op == Op::dir_sync;
        EXPECT_EQ(read_file(dir.file("PROG.LOB")), status == 0 || renamed ? kept : program);
        EXPECT_FALSE(exists(dir.file("PROG.$OB")));
    };
    testsupport::run_fault_loop(loop);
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
        {plat::Op::write, 2, 4, ""},   // the first record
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
