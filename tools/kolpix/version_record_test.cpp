#include "tools/kolpix/version_record.h"

#include <gtest/gtest.h>

#include "platform/fault.h"
#include "tests/support/test_support.h"

namespace {

using testsupport::TempDir;
using testsupport::write_file;

const std::string kMarker = "KOLPIX_DEF\r\n";

TEST(FindVersionRecord, Cases) {
    struct Case {
        std::string bytes;
        bool found;
        std::string version;
    };
    const std::string nul(1, '\0');
    const Case cases[] = {
        {"MZ\x90" + kMarker + "1.06" + nul + "junk", true, "1.06"},
        {kMarker + "1.06", true, "1.06"},                                 // the end of the file ends it
        {"KOLPIX_DEF1.06" + nul, false, ""},                              // no CR LF: no record
        {"KOLPIX_DEF\r1.06" + nul, false, ""},
        {"xx" + kMarker, true, ""},                                       // marker ends the file
        {kMarker + "first" + nul + kMarker + "second" + nul, true, "first"},
        {"KOLPIX_" + kMarker + "2.0" + nul, true, "2.0"},                 // after an incomplete one
        {"KKOLPIX_DEF\r" + kMarker + "2.1" + nul, true, "2.1"},
        {kMarker + "0123456789abcdefghijKLMNOP" + nul, true, "0123456789abcdefghi"},  // 19 kept
        {"", false, ""},
        {"KOLPIX_DE", false, ""},
        {std::string(200000, 'K') + kMarker + "big" + nul, true, "big"},  // across buffer ends
        {std::string(65536 - 5, 'x') + kMarker + "split" + nul, true, "split"},
        {std::string(65536 - 12, 'x') + kMarker + std::string(30, 'v'), true, std::string(19, 'v')},
        // Split at the end of a later read, whose buffer begins with the tail of the one before.
        {std::string(2 * 65536 - 11 - 5, 'x') + kMarker + "third" + nul, true, "third"},
        {std::string(65536 - 9, 'x') + "KOLPIX_DE" + kMarker + "4.0" + nul, true, "4.0"},
    };
    TempDir dir;
    for (const Case& k : cases) {
        write_file(dir.file("f.exe"), k.bytes);
        plat::StreamFile f = plat::StreamFile::open(dir.file("f.exe"), plat::Mode::read);
        ASSERT_TRUE(f);
        std::string version = "unchanged";
        EXPECT_EQ(find_version_record(f, version), k.found) << k.bytes.substr(0, 40);
        if (k.found) {
            EXPECT_EQ(version, k.version) << k.bytes.substr(0, 40);
        }
    }
}

TEST(FindVersionRecord, FailedReadIsNoRecord) {
    TempDir dir;
    write_file(dir.file("f.exe"), std::string(100000, 'a') + kMarker + "9.9");
    plat::StreamFile f = plat::StreamFile::open(dir.file("f.exe"), plat::Mode::read);
    plat::fault::reset();
    plat::fault::fail_at(plat::Op::read, 2);
    std::string version;
    EXPECT_FALSE(find_version_record(f, version));
    plat::fault::reset();
}

TEST(FindVersionRecord, FailedReadInTheVersionTextIsNoRecord) {
    // The marker ends the first buffer load; the text would come with the second read, which fails.
    TempDir dir;
    write_file(dir.file("f.exe"), std::string(65536 - 12, 'a') + kMarker + "9.9");
    plat::StreamFile f = plat::StreamFile::open(dir.file("f.exe"), plat::Mode::read);
    plat::fault::reset();
    plat::fault::fail_at(plat::Op::read, 2);
    std::string version;
    EXPECT_FALSE(find_version_record(f, version));
    plat::fault::reset();
}

}  // namespace
