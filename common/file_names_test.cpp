#include "common/file_names.h"

#include <gtest/gtest.h>

#include <string>

namespace {

struct ExtensionCase {
    const char* pattern;
    const char* base;
    const char* expected;
};

TEST(ReplaceExtension, GivesTheCompanionName) {
    const ExtensionCase cases[] = {{".CMT", "C:\\PLC\\LINE1", "C:\\PLC\\LINE1.CMT"},
                    {".CMT", "LINE1.GCT", "LINE1.CMT"},
                    {".CMT", "VERYLONGNAME.TXT", "VERYLONG.CMT"},
                    {".CMT", "A.B.C", "A.CMT"},
                    {".CMT", "../X/Y", "../X/Y.CMT"},
                    {".$OB", "PROG.TXT", "PROG.$OB"},
                    {"", "FILE.TEXT", "FILE.TEX"},
                    {".LOB", "/", "/.LOB"},
                    {".LOB", "", ".LOB"},
                    // Directory components stay whole, of any length.
                    {".LOB", "C:\\DIRECTORYNAME\\F", "C:\\DIRECTORYNAME\\F.LOB"},
                    {".LOB", "/tmp/a.very.long.directory/sub.d/PROGRAMFILE.X",
                                  "/tmp/a.very.long.directory/sub.d/PROGRAMF.LOB"},
                    {".LOB", "./mixed\\seps/P", "./mixed\\seps/P.LOB"},
    };
    for (const ExtensionCase& k : cases) {
        std::string out = replace_extension(k.pattern, k.base);
        EXPECT_EQ(out, k.expected) << k.base;
        // Applying the same pattern to the result changes nothing.
        EXPECT_EQ(replace_extension(k.pattern, out), out) << k.base;
    }
}

TEST(SplitFileName, FillsEachField) {
    FileNameParts p = split_file_name("D:\\ONE\\twenty-character-dir/NAME.EXTENSION");
    EXPECT_EQ(p.drive, "D:");
    EXPECT_EQ(p.directory, "\\ONE\\twenty-character-dir/");
    EXPECT_EQ(p.name, "NAME");
    EXPECT_EQ(p.extension, ".EXT");

    FileNameParts q = split_file_name("X");
    EXPECT_EQ(q.drive, "");
    EXPECT_EQ(q.directory, "");
    EXPECT_EQ(q.name, "X");
    EXPECT_EQ(q.extension, "");
}

TEST(SplitFileName, DirectoryLongerThanAnyFixedFieldIsKept) {
    std::string dir;
    for (int i = 0; i < 30; ++i) dir += "component" + std::to_string(i) + "/";
    FileNameParts p = split_file_name(dir + "F.GCT");
    EXPECT_EQ(p.directory, dir);
    EXPECT_EQ(replace_extension(".CMT", dir + "F.GCT"), dir + "F.CMT");
}

}  // namespace
