// rnote2 run as a program on small files: streams, exit statuses and the bytes it leaves.
#include <gtest/gtest.h>

#include "cmtstore/testing/store_check.h"
#include "cmtstore/testing/store_image.h"
#include "tools/rnote2/rnote2_fixture.h"

using testsupport::exists;
using testsupport::read_file;
using testsupport::TempDir;
using testsupport::write_file;

namespace {

std::string body(std::uint16_t lines, const std::string& text) {
    return std::string(1, static_cast<char>(lines & 0xFF)) + std::string(1, static_cast<char>(lines >> 8)) + text;
}

std::size_t count_of(const std::string& text, const std::string& what) {
    std::size_t n = 0;
    for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
}

}  // namespace

TEST(Rnote2Program, WithoutFileOrOperationShowsTheUsage) {
    TempDir dir;
    for (const auto& args : std::vector<std::vector<std::string>>{{}, {"P"}, {"-i"}}) {
        auto r = rnote2(dir, args);
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(r.err.rfind("\nVX2 PLC-2 CMT rung comment utility.  19-DEC-90\n", 0), 0u);
        EXPECT_NE(r.err.find("\nUsage: rnote2  <options> filename [filename1]...\n\n  Options (listed in order of priority)\n"),
                  std::string::npos);
        EXPECT_NE(r.err.find("    -bn    Change the block size to \"n\" bytes. n >= 20\n"), std::string::npos);
        EXPECT_TRUE(r.err.ends_with("\n\nExample: rnote2  -r PLC\\yourfile\n"));
    }
    auto bad = rnote2(dir, {"-q", "P"});
    EXPECT_EQ(bad.status, 1);
    EXPECT_EQ(bad.err.rfind("Illegal argument <q>.  Legal arguments are:\n\n", 0), 0u);
    EXPECT_NE(bad.err.find("-f<num> Change the FAT size"), std::string::npos);
    EXPECT_EQ(dir.entries(), std::vector<std::string>{});
}

TEST(Rnote2Program, ImportsExtractsAndDumps) {
    TempDir dir;
    write_file(dir.file("P.GCT"), kSampleGct);
    auto r = rnote2(dir, {"-i", "P"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "\n0003) illegal instruction: BAD");
    EXPECT_EQ(r.err, "\n\nrnote2 -i  P\n\nConverting records ...\n\r1    \r2    \r3    \n2 rung comments were converted\n\n");
    EXPECT_EQ(dir.entries(), (std::vector<std::string>{"P.CMT", "P.GCT"}));
    EXPECT_EQ(cmt_check_store(dir.file("P.CMT")), "");
    CmtImage image = cmt_read_image(dir.file("P.CMT"));
    EXPECT_EQ(image.bytes.size(), 1024u);
    EXPECT_EQ(image.header.blocksz, 128);
    EXPECT_EQ(image.header.dirloc, 384u);
    EXPECT_EQ(image.header.fatloc, 512u);
    ASSERT_EQ(image.dir.size(), 2u);
    EXPECT_EQ(image.dir[0].fat1st, 1);
    EXPECT_EQ(image.dir[0].hash, 0x18CC);  // 010/04
    EXPECT_EQ(image.comment(1), body(2, "first line\nsecond line\n"));
    EXPECT_EQ(image.comment(2), body(1, "rung 13 text\n"));

    // -r writes the text on standard output, the same text -x writes into P.GCT.
    auto dump = rnote2(dir, {"-r", "P.CMT"});
    EXPECT_EQ(dump.status, 0);
    EXPECT_EQ(dump.out, kSampleExtract);
    EXPECT_EQ(dump.err, "\n\nrnote2 -r  P.CMT\n\nDumping records...\n\n");
    auto extract = rnote2(dir, {"-x", "P"});
    EXPECT_EQ(extract.status, 0);
    EXPECT_EQ(extract.err, "\n\nrnote2 -x  P\n\nConverting records...\n\r1    \r2    \n");
    EXPECT_EQ(read_file(dir.file("P.GCT")), kSampleExtract);
    EXPECT_EQ(read_file(dir.file("P.CMT")), image.bytes);  // extracting changes nothing

    // Importing the extract again keeps instructions and rung numbers; addresses are gone.
    ASSERT_EQ(rnote2(dir, {"-i", "P"}).status, 0);
    CmtImage again = cmt_read_image(dir.file("P.CMT"));
    ASSERT_EQ(again.dir.size(), 2u);
    EXPECT_EQ(again.dir[0].iout, 0x00);
    EXPECT_EQ(again.dir[0].rung(), 12);
    EXPECT_EQ(again.dir[0].hash, 0);
    EXPECT_EQ(again.comment(again.dir[0].fat1st), image.comment(1));
}

TEST(Rnote2Program, StatisticsShowHeaderDirectoryFatAndComments) {
    TempDir dir;
    write_file(dir.file("P.GCT"), kSampleGct);
    auto r = rnote2(dir, {"-s", "-i", "P"});  // the import runs first, whatever the order typed
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err.rfind("\n\nrnote2 -i -s  P\n\nConverting records ...\n", 0), 0u);
    const std::string head =
        "\n0003) illegal instruction: BAD"
        "\n\nCMT FILE HEADER.\nfatbytes= 512\nmagic  = 0ADEH\ndirsize= 128\ndirloc = 384\ndirused= 2\n"
        "\nfatsize= 512\nfatloc = 512\nblocksz= 128\n\nrevision=0000H\nFILE LENGTH=1024"
        "\n\nDIR BLOCK.  size=128 bytes.  used=2"
        "\nINDEX:  0  RNUM:  12  FAT1st:   1  IOUT:XIC  HASH:18CC"
        "\nINDEX:  1  RNUM:  13  FAT1st:   2  IOUT:     HASH:0000"
        "\n\nFAT BLOCK  size=512 bytes.  FSLOTS=256"
        "\nFAT:   0  VAL:    0  maps->    0\nFAT:   1  VAL:  -25  maps->  128\nFAT:   2  VAL:  -15  maps->  256\n";
    EXPECT_EQ(r.out.substr(0, head.size()), head);
    EXPECT_EQ(count_of(r.out, "\nFAT:"), 256u);
    EXPECT_NE(r.out.find("\nFAT: 255  VAL:-9999  maps->32640"), std::string::npos);
    EXPECT_TRUE(r.out.ends_with("\n***CMT TO RUNG #  12:\nfirst line\nsecond line\n\n***CMT TO RUNG #  13:\nrung 13 text\n"));

    auto missing = rnote2(dir, {"-s", "NONE"});
    EXPECT_EQ(missing.status, 28);  // 3100
    EXPECT_EQ(missing.out, "\nUnable to open: 'NONE.CMT' Error=3100");
}

TEST(Rnote2Program, EveryFileIsProcessedAndTheFirstFailureDecidesTheStatus) {
    TempDir dir;
    write_file(dir.file("B.GCT"), kSampleGct);
    auto r = rnote2(dir, {"-i", "A", "B"});
    EXPECT_EQ(r.status, 4);
    EXPECT_NE(r.err.find("\n\nrnote2 -i  A\n\nUnable to open A.GCT  err= 4\n\nrnote2 -i  B\n"), std::string::npos);
    EXPECT_TRUE(exists(dir.file("B.CMT")));
    EXPECT_FALSE(exists(dir.file("A.CMT")));
    // The first operation that fails skips the file's later ones.
    auto s = rnote2(dir, {"-i", "-s", "B", "A"});
    EXPECT_EQ(s.status, 4);
    EXPECT_EQ(count_of(s.out, "CMT FILE HEADER."), 1u);
}

TEST(Rnote2Program, AFailureAmongSeveralNamesIsNotHiddenByTheNamesAfterIt) {
    TempDir dir;
    write_file(dir.file("LINE1.GCT"), kSampleGct);
    ASSERT_EQ(rnote2(dir, {"-i", "LINE1"}).status, 0);
    write_file(dir.file("LINE3.CMT"), read_file(dir.file("LINE1.CMT")));
    std::string damaged = read_file(dir.file("LINE1.CMT"));
    damaged[16] = 19;  // block size 19: 3104
    write_file(dir.file("BAD.CMT"), damaged);
    struct Case {
        std::vector<std::string> args;
        int status;
        std::size_t dumps;  // names whose text reached standard output
    } cases[] = {
        {{"-r", "NOPE", "LINE3"}, 28, 1},
        {{"-r", "LINE1", "NOPE", "LINE3"}, 28, 2},
        {{"-r", "LINE1", "NOPE", "BAD", "LINE3"}, 28, 2},  // the first failure, not the last
        {{"-r", "LINE1", "BAD", "NOPE"}, 32, 1},
        {{"-r", "LINE1", "LINE3"}, 0, 2},
    };
    for (const auto& c : cases) {
        auto r = rnote2(dir, c.args);
        EXPECT_EQ(r.status, c.status) << c.args[2];
        EXPECT_EQ(count_of(r.out, kSampleExtract), c.dumps) << c.args[2];
        // Every name was worked on, in the order typed.
        std::size_t at = 0;
        for (std::size_t i = 1; i < c.args.size(); ++i) {
            at = r.err.find("\n\nrnote2 -r  " + c.args[i] + "\n", at);
            EXPECT_NE(at, std::string::npos) << c.args[i];
        }
    }
}

// Both streams sent to one file, as a user who keeps a log of a run sees them.
TEST(Rnote2Program, BothStreamsTogetherKeepTheOrderOfTheOutput) {
    TempDir dir;
    write_file(dir.file("P.GCT"), kSampleGct);
    auto r = testsupport::run("/bin/sh", {"-c", "\"$0\" -i -s -r P 2>&1", RNOTE2_PATH}, dir.path());
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out.rfind("\n\nrnote2 -i -s -r  P\n\nConverting records ...\n\r1    \r2    "
                          "\n0003) illegal instruction: BAD\r3    \n2 rung comments were converted\n"
                          "\n\nCMT FILE HEADER.",
                          0),
              0u);
    EXPECT_TRUE(r.out.ends_with("\n***CMT TO RUNG #  13:\nrung 13 text\n\nDumping records...\n" + kSampleExtract + "\n"));
}

TEST(Rnote2Program, StatisticsThatCannotBeWrittenFail) {
    TempDir dir;
    write_file(dir.file("P.GCT"), kSampleGct);
    ASSERT_EQ(rnote2(dir, {"-i", "P"}).status, 0);
    auto r = testsupport::run("/bin/sh", {"-c", "\"$0\" -s -r P >/dev/full", RNOTE2_PATH}, dir.path());
    EXPECT_EQ(r.status, 152);
    EXPECT_EQ(r.err, "\n\nrnote2 -s -r  P\n\nUnable to write to standard output  err= 152");
}

TEST(Rnote2Program, ImportLeavesAnExistingStoreAloneUnlessItSucceeds) {
    TempDir dir;
    write_file(dir.file("P.GCT"), kSampleGct);
    ASSERT_EQ(rnote2(dir, {"-i", "P"}).status, 0);
    const std::string store = read_file(dir.file("P.CMT"));
    struct Case {
        const char* what;
        std::string gct;
        int status;
    } cases[] = {
        {"no END line", "**HEADER**    RNG: 1\ntext\n", 24},
        {"text before the first record", "oops\n**END**\n", 22},
        {"damaged half-way", "**HEADER**    RNG: 1\nok\n**END", 24},
    };
    for (const auto& c : cases) {
        write_file(dir.file("P.GCT"), c.gct);
        auto r = rnote2(dir, {"-i", "P"});
        EXPECT_EQ(r.status, c.status) << c.what;
        EXPECT_NE(r.err.find("\nUnable to read next comment. P.GCT may be bad  err="), std::string::npos) << c.what;
        EXPECT_EQ(read_file(dir.file("P.CMT")), store) << c.what;
        EXPECT_EQ(dir.entries(), (std::vector<std::string>{"P.CMT", "P.GCT"})) << c.what;
    }
    std::remove(dir.file("P.GCT").c_str());
    auto r = rnote2(dir, {"-i", "P"});
    EXPECT_EQ(r.status, 4);
    EXPECT_EQ(read_file(dir.file("P.CMT")), store);

    // A text of "**END**" alone gives a store without comments, with its one directory block.
    write_file(dir.file("P.GCT"), "**END**\n");
    auto empty = rnote2(dir, {"-i", "P"});
    EXPECT_EQ(empty.status, 0);
    EXPECT_NE(empty.err.find("\n0 rung comments were converted\n"), std::string::npos);
    CmtImage image = cmt_read_image(dir.file("P.CMT"));
    EXPECT_EQ(image.header.dirused, 0);
    EXPECT_EQ(image.header.dirsize, 128);
    EXPECT_EQ(cmt_check_store(dir.file("P.CMT")), "");
}

TEST(Rnote2Program, ImportRefusesStoresTheHeaderCannotDescribe) {
    TempDir dir;
    write_file(dir.file("P.GCT"), kSampleGct);
    ASSERT_EQ(rnote2(dir, {"-i", "P"}).status, 0);
    const std::string store = read_file(dir.file("P.CMT"));
    std::string many, big, more;
    for (int i = 0; i < 8177; ++i) many += "**HEADER**    RNG: " + std::to_string(i % 8000 + 1) + "\nx\n";
    more = many;
    many += "**END**\n";
    // More entries than any directory can hold: refused at the first one too many.
    for (int i = 8177; i < 8200; ++i) more += "**HEADER**    RNG: " + std::to_string(i % 8000 + 1) + "\nx\n";
    more += "**END**\n";
    const std::string line(190, 'b');
    for (int i = 0; i < 4100; ++i) {
        big += "**HEADER**    RNG: " + std::to_string(i + 1) + "\n";
        for (int j = 0; j < 5; ++j) big += line + "\n";  // 957 bytes: 8 blocks a comment
    }
    big += "**END**\n";
    struct Case {
        std::string gct;
        int code;
        int exit;  // the code's low byte
        const char* message;
    } cases[] = {
        {many, 3325, 253, "\nUnable to move directory into comment file\nThe directory would be larger than"},
        {big, 3162, 90, "\nUnable to write comment 4088 to P.CMT\nThe FAT would be larger than"},
        {more, 3325, 253, "\nUnable to write comment 8192 to P.CMT\nThe directory would be larger than"},
    };
    for (const auto& c : cases) {
        write_file(dir.file("P.GCT"), c.gct);
        auto r = rnote2(dir, {"-i", "P"});
        EXPECT_EQ(r.status, c.exit);
        EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err.substr(r.err.size() > 300 ? r.err.size() - 300 : 0);
        EXPECT_NE(r.err.find("  err= " + std::to_string(c.code)), std::string::npos);
        EXPECT_EQ(read_file(dir.file("P.CMT")), store);
        EXPECT_EQ(dir.entries(), (std::vector<std::string>{"P.CMT", "P.GCT"}));
    }
}

TEST(Rnote2Program, MergeRefusesADirectoryTheHeaderCannotDescribe) {
    TempDir dir;
    // 8,176 entries fill 511 directory blocks of 128 bytes: the most a 16-bit dirsize can say.
    std::string full;
    for (int i = 0; i < 8176; ++i) full += "**HEADER**    RNG: " + std::to_string(i % 8000 + 1) + "\nx\n";
    write_file(dir.file("P.GCT"), full + "**END**\n");
    ASSERT_EQ(rnote2(dir, {"-i", "P"}).status, 0);
    const std::string store = read_file(dir.file("P.CMT"));
    EXPECT_EQ(cmt_check_store(dir.file("P.CMT")), "");
    write_file(dir.file("P.GCT"), "**HEADER**OTE RNG: 8100\none more\n**END**\n");
    auto r = rnote2(dir, {"-m", "P"});
    EXPECT_EQ(r.status, 37);  // 3365
    EXPECT_NE(r.err.find("\nUnable to write directory and FAT to disk.\nThe directory would be larger than"),
              std::string::npos);
    EXPECT_EQ(read_file(dir.file("P.CMT")), store);
    EXPECT_EQ(dir.entries(), (std::vector<std::string>{"P.CMT", "P.GCT"}));
}

TEST(Rnote2Program, ARecordTooLongForTheBodyKeepsItsFirstLinesAndSaysSo) {
    TempDir dir;
    std::string gct = "**HEADER**    RNG: 1\n";
    for (int i = 0; i < 170; ++i) gct += std::string(197, 'a') + "\n";
    gct += "**HEADER**    RNG: 2\nnext\n**END**\n";
    write_file(dir.file("P.GCT"), gct);
    auto r = rnote2(dir, {"-i", "P"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "\n0001) comment too long: the lines after byte 32767 were dropped");
    CmtImage image = cmt_read_image(dir.file("P.CMT"));
    ASSERT_EQ(image.dir.size(), 2u);
    EXPECT_EQ(image.comment(image.dir[0].fat1st).size(), 2u + 165 * 198);
    EXPECT_EQ(image.comment(image.dir[1].fat1st), body(1, "next\n"));
}

TEST(Rnote2Program, MergeAppendsToMatchingCommentsAndAddsTheRest) {
    TempDir dir;
    write_file(dir.file("P.GCT"), kSampleGct);
    ASSERT_EQ(rnote2(dir, {"-i", "P"}).status, 0);
    write_file(dir.file("P.GCT"),
               "**HEADER**    RNG: 12\nadded to 12\n"  // only a rung: the first comment of rung 12
               "**HEADER**OTE RNG: 40 010/01\nnew one\n"
               "**HEADER**    RNG: 4x\nrejected\n"
               "**END**\n");
    auto r = rnote2(dir, {"-m", "P"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "\n0003) bad rung number: 4x");
    EXPECT_EQ(r.err,
              "\n\nrnote2 -m  P\n\nCreating a temporary file ...\nMerging records ...\n\r1    \r2    \r3    "
              "\n2 rung comments were merged\n\n");
    EXPECT_EQ(dir.entries(), (std::vector<std::string>{"P.CMT", "P.GCT"}));
    EXPECT_EQ(cmt_check_store(dir.file("P.CMT")), "");
    CmtImage image = cmt_read_image(dir.file("P.CMT"));
    ASSERT_EQ(image.dir.size(), 3u);
    EXPECT_EQ(image.comment(image.dir[0].fat1st), body(3, "first line\nsecond line\nadded to 12\n"));
    EXPECT_EQ(image.dir[0].hash, 0x18CC);  // the entry's keys stay
    EXPECT_EQ(image.dir[2].iout, 0x80);
    EXPECT_EQ(image.dir[2].rung(), 40);
    EXPECT_EQ(image.comment(image.dir[2].fat1st), body(1, "new one\n"));

    // No text file: nothing merged, status 0, the store untouched and no backup left.
    const std::string store = read_file(dir.file("P.CMT"));
    std::remove(dir.file("P.GCT").c_str());
    auto none = rnote2(dir, {"-m", "P"});
    EXPECT_EQ(none.status, 0);
    EXPECT_NE(none.err.find("\nUnable to open P.GCT. No comments were merged."), std::string::npos);
    EXPECT_EQ(read_file(dir.file("P.CMT")), store);
    EXPECT_EQ(dir.entries(), std::vector<std::string>{"P.CMT"});
}

TEST(Rnote2Program, AFailedMergePutsTheStoreBackByteForByte) {
    TempDir dir;
    std::string part(29990, 'z');
    std::string gct;
    for (int i = 0; i < 151; ++i) gct += std::string(197, 'p') + "\n";  // 29898 bytes
    write_file(dir.file("P.GCT"), "**HEADER**    RNG: 1\n" + gct + "**HEADER**    RNG: 2\nsmall\n**END**\n");
    ASSERT_EQ(rnote2(dir, {"-i", "P"}).status, 0);
    const std::string store = read_file(dir.file("P.CMT"));
    struct Case {
        const char* what;
        std::string gct;
        int status;
        const char* message;
    } cases[] = {
        {"text damaged after a merged record", "**HEADER**    RNG: 2\nmore\n**HEADER**    RNG: 1\n", 24,
         "\nUnable to read next comment. P.GCT may be bad  err= 24"},
        {"a comment past 65535 bytes",
         "**HEADER**    RNG: 2\nmore\n**HEADER**    RNG: 1\n" + gct + "**HEADER**    RNG: 1\n" + gct + "**END**\n", 242,
         "\nUnable to merge comment 3 to P.CMT\nThe merged comment would be longer than 65535 bytes.  err= 242"},
    };
    for (const auto& c : cases) {
        write_file(dir.file("P.GCT"), c.gct);
        auto r = rnote2(dir, {"-m", "P"});
        EXPECT_EQ(r.status, c.status) << c.what;
        EXPECT_NE(r.err.find(c.message), std::string::npos) << c.what << r.err;
        EXPECT_EQ(read_file(dir.file("P.CMT")), store) << c.what;
        EXPECT_EQ(dir.entries(), (std::vector<std::string>{"P.CMT", "P.GCT"})) << c.what;
    }
}

// An entry whose first block is free has no comment. A merge must not let it come to name the comment
// it writes into that block: the entry is kept, without a chain.
TEST(Rnote2Program, MergeLetsNoEntryWithoutACommentNameANewOne) {
    TempDir dir;
    storeimage::Layout l;
    l.dir_block = 3;
    l.fat_block = 4;
    l.total_blocks = 5;
    l.comments = {storeimage::Comment{storeimage::key(5), storeimage::body({"five"}), {1}},
                  storeimage::Comment{storeimage::key(7), "", {}}};
    l.comments[1].entry.fat1st = 2;  // block 2 is free
    write_file(dir.file("P.CMT"), storeimage::build(l));
    write_file(dir.file("P.GCT"), "**HEADER**    RNG: 9\nnine\n**END**\n");
    ASSERT_EQ(rnote2(dir, {"-m", "P"}).status, 0);
    EXPECT_EQ(cmt_check_store(dir.file("P.CMT"), {.expect_cut = true, .allow_empty_entries = true}), "");
    CmtImage image = cmt_read_image(dir.file("P.CMT"));
    ASSERT_EQ(image.dir.size(), 3u);
    EXPECT_EQ(image.dir[1].rung(), 7);
    EXPECT_EQ(image.dir[1].fat1st, CMT_NO_CHAIN);
    EXPECT_EQ(image.dir[2].fat1st, 2);  // the new comment took the free block
    EXPECT_EQ(image.comment(2), body(1, "nine\n"));
}

// A store of two comments: rung 12 in blocks 1, 2 and 3 (287 bytes), rung 13 in block 4, the
// directory in block 5 and the FAT (entry b at kFatAt + 2b) in blocks 6 to 9.
constexpr std::size_t kFatAt = 6 * 128;
std::string two_comment_text() {
    std::string gct = "**HEADER**XIC RNG: 12 010/04\n";
    for (int i = 0; i < 5; ++i) {
        for (int j = 0; j < 8; ++j) gct += "line " + std::to_string(i) + " ";
        gct += "\n";
    }
    return gct + "**HEADER**    RNG: 0013\nrung 13 text\n**END**\n";
}

std::string with_u16(std::string bytes, std::size_t at, int value) {
    bytes[at] = static_cast<char>(value & 0xFF);
    bytes[at + 1] = static_cast<char>((value >> 8) & 0xFF);
    return bytes;
}

// Every operation on a store whose header is damaged fails with the damage's code and changes nothing.
TEST(Rnote2Program, DamagedStoresFailWithAStatus) {
    TempDir dir;
    write_file(dir.file("P.GCT"), two_comment_text());
    ASSERT_EQ(rnote2(dir, {"-i", "P"}).status, 0);
    std::remove(dir.file("P.GCT").c_str());
    const std::string good = read_file(dir.file("P.CMT"));
    struct Case {
        const char* what;
        std::string bytes;
        int code;
        int exit;  // the code's low byte
    } cases[] = {
        {"block size 19", with_u16(good, 16, 19), 3104, 32},
        // Blocks this large would put every block the store writes far past the end of the file.
        {"block size 16384", with_u16(good, 16, 16384), 3105, 33},
        {"block size 32767", with_u16(good, 16, 32767), 3105, 33},
        {"block size 9991", with_u16(good, 16, 9991), 3105, 33},
    };
    for (const auto& c : cases) {
        for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{
                 {"-x", "D"}, {"-r", "D"}, {"-s", "D"}, {"-m", "D"}, {"-w", "D"}, {"-d", "D"}, {"-f4", "D"}, {"-b64", "D"}}) {
            write_file(dir.file("D.CMT"), c.bytes);
            if (args[0] == "-m") write_file(dir.file("D.GCT"), "**HEADER**    RNG: 12\nmore\n**END**\n");
            auto r = rnote2(dir, args);
            SCOPED_TRACE(std::string(c.what) + " " + args[0]);
            EXPECT_EQ(r.status, c.exit);
            EXPECT_NE((r.err + r.out).find(std::to_string(c.code)), std::string::npos) << r.err << r.out;
            EXPECT_EQ(read_file(dir.file("D.CMT")), c.bytes);
            std::vector<std::string> left = {"D.CMT", "P.CMT"};
            if (args[0] == "-m") left = {"D.CMT", "D.GCT", "P.CMT"};
            EXPECT_EQ(dir.entries(), left);
            std::remove(dir.file("D.GCT").c_str());
        }
    }
}

// A store whose chains are damaged is written out by -x and -r as far as it can be read, each cut
// comment named on the error stream. Every operation that would write it (-m, -w, -d, -f, -b) refuses
// it with the damage's code, says how to write out what can still be read, and leaves it byte for
// byte as it was.
TEST(Rnote2Program, DamagedChainsAreWrittenOutButNeverChanged) {
    TempDir dir;
    write_file(dir.file("P.GCT"), two_comment_text());
    ASSERT_EQ(rnote2(dir, {"-i", "P"}).status, 0);
    std::remove(dir.file("P.GCT").c_str());
    const std::string good = read_file(dir.file("P.CMT"));
    const std::string text12 = cmt_image_of(good).comment(1).substr(2);
    ASSERT_EQ(text12.size(), 285u);
    auto fat = [&](std::vector<std::pair<int, int>> changes) {
        std::string b = good;
        for (auto [block, value] : changes) b = with_u16(b, kFatAt + 2 * block, value);
        return b;
    };
    const std::string rest = "**HEADER**    RNG: 0013\nrung 13 text\n**END**\n";
    auto text = [&](const std::string& salvaged12) { return "**HEADER**XIC RNG: 0012\n" + salvaged12 + rest; };
    storeimage::Layout l;
    l.dir_block = 2;
    l.fat_block = 3;
    l.total_blocks = 6;
    l.comments = {storeimage::Comment{storeimage::key(5), storeimage::body({"five"}), {1}},
                  storeimage::Comment{storeimage::key(7), storeimage::body({std::string(150, 's')}), {4, 5}}};
    const std::string cut_short = storeimage::build(l).substr(0, 4 * 128 + 50);
    struct Case {
        const char* what;
        std::string bytes;
        int code;
        int exit;             // the code's low byte
        std::string extract;  // what -x writes
        const char* warning;  // what -x says of the damaged comment
        const char* damage;   // what the operations that would write the store say
        int show_status;      // -s reads a cut chain, but fails on one that loops, leaves the FAT or joins
                              // (the exit status)
    } cases[] = {
        {"a chain that loops", fat({{2, 1}}), 3111, 39, text(text12.substr(0, 254) + "\n"),
         "\nEntry 0 (rung 12) is damaged: its chain loops at block 1", "the chain of entry 0 (rung 12) loops at block 1",
         39},
        {"a chain that leaves the FAT", fat({{2, 0x7000}}), 3111, 39, text(text12.substr(0, 254) + "\n"),
         "\nEntry 0 (rung 12) is damaged: its chain leaves the FAT at block 2",
         "the chain of entry 0 (rung 12) leaves the FAT at block 2", 39},
        {"a chain cut at a free block", fat({{1, 200}}), 3112, 40, text(text12.substr(0, 126) + "\n"),
         "\nEntry 0 (rung 12) is damaged: its chain runs into a free or system block at block 200",
         "the chain of entry 0 (rung 12) runs into a free or system block at block 200", 0},
        {"a chain cut at a system block", fat({{1, 5}}), 3112, 40, text(text12.substr(0, 126) + "\n"),
         "\nEntry 0 (rung 12) is damaged: its chain runs into a free or system block at block 5",
         "the chain of entry 0 (rung 12) runs into a free or system block at block 5", 0},
        {"a chain past the end of the file", fat({{2, 100}, {100, -31}}), 3113, 41, text(text12.substr(0, 254) + "\n"),
         "\nEntry 0 (rung 12) is damaged: its chain runs past the end of the file at block 100",
         "the chain of entry 0 (rung 12) runs past the end of the file at block 100", 0},
        // Rung 13 names the last block of rung 12: written out once, with rung 12. Freeing the chain of
        // rung 13 would free it; a rebuild would copy it twice.
        {"two chains share a block", with_u16(good, 5 * 128 + 8 + kEntryFat1st, 3), 3114, 42,
         "**HEADER**XIC RNG: 0012\n" + text12 + "**END**\n",
         "\nEntry 1 (rung 13) is damaged: its chain joins the chain of an earlier comment at block 3",
         "block 3 of entry 1 (rung 13) lies on another chain too", 42},
        // A copy cut short, its directory and FAT whole: the end of the file cuts the first block of
        // rung 7's chain (written as blanks, its first two, the line count, among them) and leaves its
        // second one out.
        {"a store cut short", cut_short, 3113, 41,
         "**HEADER**    RNG: 0005\nfive\n**HEADER**    RNG: 0007\n" + std::string(125, ' ') + "\n**END**\n",
         "\nEntry 1 (rung 7) is damaged: its chain runs past the end of the file at block 5; the text before that is "
         "written.\nEntry 1 (rung 7) is damaged: its text runs past the end of the file and is written as blanks there.",
         "the chain of entry 1 (rung 7) runs past the end of the file at block 4", 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        write_file(dir.file("D.CMT"), c.bytes);
        auto x = rnote2(dir, {"-x", "D"});
        EXPECT_EQ(x.status, 0);
        EXPECT_NE(x.err.find(c.warning), std::string::npos) << x.err;
        EXPECT_EQ(read_file(dir.file("D.GCT")), c.extract);
        auto r = rnote2(dir, {"-r", "D"});
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(r.out, c.extract);
        EXPECT_EQ(rnote2(dir, {"-s", "D"}).status, c.show_status);
        EXPECT_EQ(read_file(dir.file("D.CMT")), c.bytes);

        for (const char* option : {"-m", "-w", "-d", "-f4", "-b64"}) {
            write_file(dir.file("D.GCT"), "**HEADER**    RNG: 12\nmore\n**END**\n");
            auto w = rnote2(dir, {option, "D"});
            EXPECT_EQ(w.status, c.exit) << option;
            EXPECT_NE(w.err.find("\nD.CMT is damaged: " + std::string(c.damage) + ".\nIt is left as it was; rnote2 -x D "
                                 "writes out what can still be read.  err= " + std::to_string(c.code)),
                      std::string::npos)
                << option << w.err;
            EXPECT_EQ(read_file(dir.file("D.CMT")), c.bytes) << option;
            EXPECT_EQ(dir.entries(), (std::vector<std::string>{"D.CMT", "D.GCT", "P.CMT"})) << option;
        }
        std::remove(dir.file("D.GCT").c_str());
    }
}

// Blocks past the end of the file marked in use, though every chain reads whole: -m would put its new
// blocks after them and -w cut the file after them, far past its end; both refuse the store, and -d,
// which copies the comments alone, rebuilds it without them.
TEST(Rnote2Program, BlocksInUsePastTheEndAreMendedByARebuild) {
    TempDir dir;
    write_file(dir.file("P.GCT"), two_comment_text());
    ASSERT_EQ(rnote2(dir, {"-i", "P"}).status, 0);
    const std::string good = read_file(dir.file("P.CMT"));
    std::string damaged = good;
    for (int block = 10; block <= 150; ++block) damaged = with_u16(damaged, kFatAt + 2 * block, -1);
    for (const char* option : {"-m", "-w"}) {
        write_file(dir.file("D.CMT"), damaged);
        write_file(dir.file("D.GCT"), "**HEADER**    RNG: 13\nmore\n**HEADER**    RNG: 14\nnew\n**END**\n");
        auto w = rnote2(dir, {option, "D"});
        EXPECT_EQ(w.status, 43) << option;  // 3115
        EXPECT_NE(w.err.find("\nD.CMT is damaged: the FAT marks block 10, past the end of the file, as in use.\nIt is "
                             "left as it was; rnote2 -d D rebuilds it without the damage.  err= 3115"),
                  std::string::npos)
            << option << w.err;
        EXPECT_EQ(read_file(dir.file("D.CMT")), damaged) << option;
    }
    std::remove(dir.file("D.GCT").c_str());
    ASSERT_EQ(rnote2(dir, {"-d", "D"}).status, 0);
    EXPECT_EQ(cmt_check_store(dir.file("D.CMT")), "");
    EXPECT_EQ(read_file(dir.file("D.CMT")), good);  // an import is laid out as a rebuild lays it out
    EXPECT_EQ(rnote2(dir, {"-w", "D"}).status, 0);
}
