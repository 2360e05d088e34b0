// Runs the built kolpix on small files and checks its output and exit status.
#include <gtest/gtest.h>

#include "tests/support/test_support.h"

namespace {

using testsupport::run;
using testsupport::TempDir;
using testsupport::write_file;

// Repeats the program's text in full, so a change to the banner there fails here.
const std::string kBanner =
    "\n\nMarrowick Version Number Display Program, AUGUST 9, 1991.\n"
    "This program displays the version numbers of Marrowick .EXE files."
    "\nEach file named is searched for its first version record.\n\n";
const std::string kMarker = "KOLPIX_DEF\r\n";

TEST(KolpixProgram, ReportsEveryFileAndFailsWhenOneFails) {
    TempDir dir;
    write_file(dir.file("A.EXE"), "MZ" + kMarker + "1.06" + std::string(1, '\0') + "rest");
    write_file(dir.file("C.EXE"), "MZ no record here");
    auto r = run(KOLPIX_PATH, {"A.EXE", "B.EXE", "C.EXE"}, dir.path());
    EXPECT_EQ(r.status, 3);
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.out, kBanner +
                         "Searching through \"A.EXE\" file...\n  Version Number: 1.06\n\n\n"
                         "Cannot open \"B.EXE\" file.\n"
                         "Searching through \"C.EXE\" file...\n\n\a\aProblem reading the version number!!!!\n\n");
}

// The text is cut to 19 characters, "V2.00 release 3 and". A marker that ends the file counts as a
// record with an empty version, so the status is 0.
TEST(KolpixProgram, AllFound) {
    TempDir dir;
    write_file(dir.file("one"), kMarker + "V2.00 release 3 and a long tail");
    write_file(dir.file("two"), kMarker);
    auto r = run(KOLPIX_PATH, {"one", "two"}, dir.path());
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, kBanner +
                         "Searching through \"one\" file...\n  Version Number: V2.00 release 3 and\n\n\n"
                         "Searching through \"two\" file...\n  Version Number: \n\n\n");
}

// The banner comes first here too, then the usage line.
TEST(KolpixProgram, NoFileNameGivesTheUsage) {
    TempDir dir;
    auto r = run(KOLPIX_PATH, {}, dir.path());
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, kBanner + "\nUsage: kolpix <filename> <filename>...\n");
}

}  // namespace
