// Runs the built msgstrip on small program files and checks its messages, exit status and files.
#include <gtest/gtest.h>

#include <filesystem>

#include "tests/support/test_support.h"
#include "tools/msgstrip/lob_test_data.h"

namespace {

using namespace lobtest;
using testsupport::read_file;
using testsupport::run;
using testsupport::TempDir;
using testsupport::write_file;

// Spelled out here and not taken from the program, so a change of its wording shows up as a
// failing comparison.
const std::string kBanner =
    "\nPLC-2 LOB message area strip utility.  V1.0  03-AUG-89"
    "\nThe program file is replaced only after its copy without the message area is complete.";

TEST(MsgstripProgram, StripsTheMessageArea) {
    TempDir dir;
    // The kept part ends in a record without data, so the strip must get past a zero length before
    // it meets the message area.
    const std::string kept = kSignature + record(0x10, "rung data") + record(0x11, "");
    // The last record has an ordinary type but still goes: the message area runs to the end of the
    // file, whatever follows its first record.
    write_file(dir.file("PLANT.LOB"), kept + record(0xA9, "alarm texts") + record(0x12, "tail"));
    auto r = run(MSGSTRIP_PATH, {"PLANT"}, dir.path());
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, kBanner + "\n\nProcessing \"PLANT.LOB\"...\nPLANT.LOB Successfully processed");
    EXPECT_EQ(read_file(dir.file("PLANT.LOB")), kept);
    // The work file was renamed over the program file, so a single name remains.
    EXPECT_EQ(dir.entries(), std::vector<std::string>{"PLANT.LOB"});
}

TEST(MsgstripProgram, TypedExtensionIsReplaced) {
    TempDir dir;
    // A signature with no records is a complete program file: the copy ends at once and equals the
    // original.
    write_file(dir.file("PROG.LOB"), kSignature);
    auto r = run(MSGSTRIP_PATH, {"PROG.TXT"}, dir.path());
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, kBanner + "\n\nProcessing \"PROG.LOB\"...\nPROG.LOB Successfully processed");
    EXPECT_EQ(read_file(dir.file("PROG.LOB")), kSignature);
}

TEST(MsgstripProgram, TruncatedFileIsLeftAlone) {
    TempDir dir;
    // Six bytes of the record: the type, the length 9 and three of the nine data bytes, so the cut
    // lies in the data and gives status 4.
    const std::string cut = kSignature + record(0x10, "rung data").substr(0, 6);
    write_file(dir.file("PROG.LOB"), cut);
    auto r = run(MSGSTRIP_PATH, {"PROG"}, dir.path());
    EXPECT_EQ(r.status, 4);
    // Two messages carry the status: the copy reports the damage first, then main reports the
    // abort. Status 4 can also mean a failed write, and the first message tells the two apart.
    EXPECT_EQ(r.err, kBanner +
                         "\n\nProcessing \"PROG.LOB\"...\nERROR: File is truncated. ec=4"
                         "\nFile processing was aborted. ec= 4");
    EXPECT_EQ(read_file(dir.file("PROG.LOB")), cut);
    EXPECT_EQ(dir.entries(), std::vector<std::string>{"PROG.LOB"});
}

TEST(MsgstripProgram, UnopenableFiles) {
    TempDir dir;
    // The record is whole, so the wrong signature alone causes the refusal.
    write_file(dir.file("BAD.LOB"), "MZ" + record(1, "x"));
    auto r = run(MSGSTRIP_PATH, {"BAD"}, dir.path());
    EXPECT_EQ(r.status, 3);
    EXPECT_EQ(r.err, kBanner +
                         "\n\nProcessing \"BAD.LOB\"...\nUnable to open file BAD.LOB. ec= 3"
                         "\nFile processing was aborted. ec= 3");
    auto missing = run(MSGSTRIP_PATH, {"NONE"}, dir.path());
    EXPECT_EQ(missing.status, 1);
    EXPECT_NE(missing.err.find("\nUnable to open file NONE.LOB. ec= 1\nFile processing was aborted. ec= 1"),
              std::string::npos);
    // Both runs stop before the work file is claimed, so no .$OB may appear, nor a NONE.LOB.
    EXPECT_EQ(dir.entries(), std::vector<std::string>{"BAD.LOB"});
}

TEST(MsgstripProgram, WrongNumberOfArgumentsGivesTheUsage) {
    TempDir dir;
    // No name and two names lie on either side of the one accepted count. The exact comparison
    // also shows that no "Processing" line is printed, so neither name was tried.
    for (const auto& args : {std::vector<std::string>{}, std::vector<std::string>{"A", "B"}}) {
        auto r = run(MSGSTRIP_PATH, args, dir.path());
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.err, kBanner + "\nUsage: msgstrip  filename");
        EXPECT_EQ(r.out, "");
    }
}

TEST(MsgstripProgram, FileInAnotherDirectoryWithALongName) {
    TempDir dir;
    std::string sub = "a-directory-with-a-long-name";
    std::filesystem::create_directory(dir.file(sub));
    // The message area comes right after the signature, so no record is kept and the two signature
    // bytes are all that remains.
    write_file(dir.file(sub + "/PROGRAM1.LOB"), kSignature + record(0xA9, ""));
    auto r = run(MSGSTRIP_PATH, {sub + "/PROGRAM1"}, dir.path());
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(read_file(dir.file(sub + "/PROGRAM1.LOB")), kSignature);
}

}  // namespace
