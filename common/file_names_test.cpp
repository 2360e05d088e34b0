/*
 * Checks the file name helpers, mostly with tables of inputs and expected results that print the
 * failing name. The splitting, replacing and case tests work on text alone. Only the FindCompanion
 * test touches the disk: it adds files to one temporary directory step by step, so its checks
 * depend on their order.
 */
#include "common/file_names.h"

#include <gtest/gtest.h>

#include <string>

#include "tests/support/test_support.h"

namespace {

// One row: replace_extension(pattern, base) must give expected.
struct ReplaceCase {
    const char* pattern;
    const char* base;
    const char* expected;
};

TEST(ReplaceExtension, GivesTheCompanionName) {
    // The rows cover the edges too: "A.B.C" loses everything from its first dot, an empty pattern
    // returns the base unchanged, and a base of "/" or "" has no name, so the extension stands
    // alone after whatever directory there is.
    const ReplaceCase cases[] = {{".CMT", "C:\\PLC\\LINE1", "C:\\PLC\\LINE1.CMT"},
                    {".CMT", "LINE1.GCT", "LINE1.CMT"},
                    // The name is kept whole, of any length.
                    {".CMT", "VERYLONGNAME.TXT", "VERYLONGNAME.CMT"},
                    {".GCT", "CONVEYOR_NORTH", "CONVEYOR_NORTH.GCT"},
                    {".CMT", "A.B.C", "A.CMT"},
                    {".CMT", "../X/Y", "../X/Y.CMT"},
                    {".$OB", "PROG.TXT", "PROG.$OB"},
                    {"", "FILE.TEXT", "FILE.TEXT"},
                    {".LOB", "/", "/.LOB"},
                    {".LOB", "", ".LOB"},
                    // Directory components stay whole, of any length.
                    {".LOB", "C:\\DIRECTORYNAME\\F", "C:\\DIRECTORYNAME\\F.LOB"},
                    {".LOB", "/tmp/a.very.long.directory/sub.d/PROGRAMFILE.X",
                                  "/tmp/a.very.long.directory/sub.d/PROGRAMFILE.LOB"},
                    {".LOB", "./mixed\\seps/P", "./mixed\\seps/P.LOB"},
    };
    for (const ReplaceCase& k : cases) {
        std::string out = replace_extension(k.pattern, k.base);
        EXPECT_EQ(out, k.expected) << k.base;
        // Applying the same pattern to the result changes nothing.
        EXPECT_EQ(replace_extension(k.pattern, out), out) << k.base;
    }
}

TEST(SplitFileName, FillsEachField) {
    // Both kinds of separator appear in one path, and each must come back as typed, the leading
    // backslash included.
    FileNameParts p = split_file_name("D:\\ONE\\twenty-character-dir/NAME.EXTENSION");
    EXPECT_EQ(p.drive, "D:");
    EXPECT_EQ(p.directory, "\\ONE\\twenty-character-dir/");
    EXPECT_EQ(p.name, "NAME");
    EXPECT_EQ(p.extension, ".EXTENSION");

    // A bare name fills one field and leaves the other three empty.
    FileNameParts q = split_file_name("X");
    EXPECT_EQ(q.drive, "");
    EXPECT_EQ(q.directory, "");
    EXPECT_EQ(q.name, "X");
    EXPECT_EQ(q.extension, "");
}

TEST(SplitFileName, DirectoryLongerThanAnyFixedFieldIsKept) {
    std::string dir;
    // Thirty components make a directory of 350 characters: ten of 11 and twenty of 12, separators
    // included.
    for (int i = 0; i < 30; ++i) dir += "component" + std::to_string(i) + "/";
    FileNameParts p = split_file_name(dir + "F.GCT");
    EXPECT_EQ(p.directory, dir);
    EXPECT_EQ(replace_extension(".CMT", dir + "F.GCT"), dir + "F.CMT");
}

// Lower needs at least one letter and no capital in the extension. The name before the dot has no
// say, so "PUMP.gct" is lower, and "pump." or "pump.123" is upper for want of a letter.
TEST(ExtensionCaseOf, IsLowerOnlyForAnExtensionWithLettersAllInLowerCase) {
    const struct {
        const char* name;
        ExtensionCase letters;
    } cases[] = {
        {"pump.gct", ExtensionCase::lower}, {"PUMP.gct", ExtensionCase::lower}, {"pump.GCT", ExtensionCase::upper},
        {"pump.Gct", ExtensionCase::upper}, {"pump", ExtensionCase::upper},     {"pump.", ExtensionCase::upper},
        {"pump.123", ExtensionCase::upper}, {"my.plant", ExtensionCase::lower}, {"a.b.C", ExtensionCase::upper},
        {"x.$mt", ExtensionCase::lower},    {"x.$MT", ExtensionCase::upper},
        // Only the last component counts: a folder's dot is no extension.
        {"plc.d/LINE1", ExtensionCase::upper}, {"PLC.D/line1.cmt", ExtensionCase::lower},
        {"C:pump.prn", ExtensionCase::lower},
    };
    for (const auto& c : cases) EXPECT_EQ(extension_case(c.name), c.letters) << c.name;
}

// The letters argument alone sets the case of the new extension: "pump.GCT" still gives
// "pump.$mt". Signs such as '$' pass through unchanged.
TEST(CompanionName, PutsTheExtensionInTheCaseAsked) {
    const struct {
        const char* base;
        const char* extension;
        ExtensionCase letters;
        const char* name;
    } cases[] = {
        {"pump", ".CMT", ExtensionCase::lower, "pump.cmt"},
        {"pump.GCT", ".$MT", ExtensionCase::lower, "pump.$mt"},
        {"CONVEYOR_NORTH.gct", ".CMT", ExtensionCase::upper, "CONVEYOR_NORTH.CMT"},
        {"dir.d/help", ".$DX", ExtensionCase::lower, "dir.d/help.$dx"},
        // The work name of an index: the extension's place, whatever the name looks like.
        {"help.ndx", ".$DX", ExtensionCase::upper, "help.$DX"},
        {"dir/help.ndx", ".$DX", ExtensionCase::upper, "dir/help.$DX"},
        {"dir.d/help", ".$DX", ExtensionCase::upper, "dir.d/help.$DX"},
        {"a.b.c", ".$DX", ExtensionCase::upper, "a.$DX"},
        {"dir\\x.ndx", ".$DX", ExtensionCase::upper, "dir\\x.$DX"},
        {"plain", ".$DX", ExtensionCase::upper, "plain.$DX"},
    };
    for (const auto& c : cases) EXPECT_EQ(companion_name(c.base, c.extension, c.letters), c.name) << c.base;
}

TEST(FindCompanion, TakesTheUpperCaseFileFirstThenTheLowerCaseOne) {
    testsupport::TempDir dir;
    // The base has no extension, so the checks can append either spelling to it.
    const std::string base = dir.file("pump");
    // Neither exists: the name in the case asked for.
    EXPECT_EQ(find_companion(base, ".GCT", ExtensionCase::upper), base + ".GCT");
    // With no file on disk, the last argument alone picks the spelling.
    EXPECT_EQ(find_companion(base, ".GCT", ExtensionCase::lower), base + ".gct");
    // Only the lower-case one: found, whatever the case asked for and the extension typed.
    testsupport::write_file(base + ".gct", "");
    // An existing file outweighs the case asked for. This check needs a file system that tells
    // upper from lower case, since otherwise the first lookup for ".GCT" would already succeed.
    EXPECT_EQ(find_companion(base, ".GCT", ExtensionCase::upper), base + ".gct");
    EXPECT_EQ(find_companion(base + ".CMT", ".GCT", ExtensionCase::upper), base + ".gct");
    // Both: the upper-case one.
    testsupport::write_file(base + ".GCT", "");
    // Lower is asked for, yet the upper-case file is returned because it is looked up first.
    EXPECT_EQ(find_companion(base, ".GCT", ExtensionCase::lower), base + ".GCT");
    // The base name is never cut: a file of its first 8 characters is another file.
    testsupport::write_file(dir.file("CONVEYOR.GCT"), "");
    // The shorter CONVEYOR.GCT exists but must not be picked, so the result is the full name in
    // the case asked for.
    EXPECT_EQ(find_companion(dir.file("CONVEYOR_NORTH"), ".GCT", ExtensionCase::upper),
              dir.file("CONVEYOR_NORTH.GCT"));
}

TEST(CreatedCase, IsLowerWhenTheNameTypedOrAFileReadIsLower) {
    EXPECT_EQ(created_case("PLANT"), ExtensionCase::upper);
    EXPECT_EQ(created_case("PLANT", {"PLANT.GCT"}), ExtensionCase::upper);
    EXPECT_EQ(created_case("pump", {"pump.gct"}), ExtensionCase::lower);
    // The typed extension decides before the files read are looked at.
    EXPECT_EQ(created_case("pump.gct", {"pump.GCT"}), ExtensionCase::lower);
    // One lower-case name among those read is enough, even after an upper-case one.
    EXPECT_EQ(created_case("pump", {"pump.CMT", "pump.gct"}), ExtensionCase::lower);
    EXPECT_EQ(created_case("pump"), ExtensionCase::upper);  // no extension anywhere
}

}  // namespace
