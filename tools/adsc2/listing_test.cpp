// The dates adsc2 writes, under a fixed clock: the dated line each import, merge and reindex appends
// to the listing (B.LOG) and the date in the header of the data file it writes.
#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <string>

#include "tests/support/test_support.h"
#include "tools/adsc2/adsc2.h"
#include "tools/adsc2/adsc2_test_util.h"

using namespace adsc2test;
using testsupport::FixedClock;
using testsupport::read_file;
using testsupport::TempDir;
using testsupport::write_file;

namespace {

class ListingTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        // Reports wait for a key: with no input they return at once.
        int fd = ::open("/dev/null", O_RDONLY);
        ::dup2(fd, 0);
        ::close(fd);
    }
    // Runs `op` with both streams captured.
    template <class F>
    std::uint16_t quiet(F op) {
        testing::internal::CaptureStdout();
        testing::internal::CaptureStderr();
        std::uint16_t result = op();
        std::fflush(stdout);
        testing::internal::GetCapturedStdout();
        testing::internal::GetCapturedStderr();
        return result;
    }
    // Year (from 1900), month and day of the data file's header.
    std::string date_of_data_file() {
        const std::string bytes = read_file(dir.file("PLANT.DBF"));
        return bytes.size() < 4 ? "" : bytes.substr(1, 3);
    }
    std::string base() const { return dir.file("PLANT"); }
    TempDir dir;
};

TEST_F(ListingTest, EachRunAppendsItsTitleWithTheLocalDateAndTime) {
    write_file(dir.file("PLANT.PRN"), sdf_line("010/07", "PUMP") + sdf_line("020/01", "VALVE"));
    {
        FixedClock clock(1741356309);  // Fri Mar  7 14:05:09 2025 UTC
        ASSERT_EQ(quiet([&] { return run_import(base(), true); }), 0);
    }
    std::string log = "\n*** Conversion from SDF to DBF *** Fri Mar  7 14:05:09 2025\nno problems found\n";
    EXPECT_EQ(read_file(dir.file("PLANT.LOG")), log);
    EXPECT_EQ(date_of_data_file(), std::string({125, 3, 7}));

    write_file(dir.file("NEW.PRN"), sdf_line("030/00", "MOTOR"));
    {
        FixedClock clock(1797898111, "XYZ-10");  // Tue Dec 22 00:08:31 2026 UTC, 10:08:31 local
        ASSERT_EQ(quiet([&] { return run_merge(base(), dir.file("NEW"), true); }), 0);
    }
    log += "\n*** Merging of SDF into DBF *** Tue Dec 22 10:08:31 2026\n";
    EXPECT_EQ(read_file(dir.file("PLANT.LOG")), log);
    EXPECT_EQ(date_of_data_file(), std::string({126, 12, 22}));

    {
        FixedClock clock(946684799);  // Fri Dec 31 23:59:59 1999 UTC
        ASSERT_EQ(quiet([&] { return run_reindex(base(), true); }), 0);
    }
    log += "\n*** Reindexing DBF file *** Fri Dec 31 23:59:59 1999\nno problems found\n";
    EXPECT_EQ(read_file(dir.file("PLANT.LOG")), log);
    EXPECT_EQ(date_of_data_file(), std::string({99, 12, 31}));

    // An export reads the database and changes neither its date nor the listing.
    {
        FixedClock clock(951825600);
        ASSERT_EQ(quiet([&] { return run_export(base()); }), 0);
    }
    EXPECT_EQ(read_file(dir.file("PLANT.LOG")), log);
    EXPECT_EQ(date_of_data_file(), std::string({99, 12, 31}));
}

}  // namespace
