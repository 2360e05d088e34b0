// rnote2 -d, -f, -b and -w run as a program: streams, exit statuses and the files left behind.
#include <gtest/gtest.h>

#include "cmtstore/testing/store_check.h"
#include "cmtstore/testing/store_image.h"
#include "tests/support/test_support.h"

using storeimage::Comment;
using storeimage::Entry;
using storeimage::key;
using storeimage::Layout;
using testsupport::read_file;
using testsupport::run;
using testsupport::TempDir;
using testsupport::write_file;

namespace {

// Chains scattered by merges, a free hole, directory and FAT in the middle, an entry without a
// comment.
Layout merged_store() {
    // The first body is 2 bytes of line count, 17 for "Start pushbutton" with its line feed and
    // 141 for the dashes: 160 bytes, so it needs two blocks of 128. Its chain runs backwards, from
    // block 6 to block 2, and so cannot pass for one already in order.
    Layout l;
    l.dir_block = 4;
    l.fat_block = 8;
    l.total_blocks = 11;
    l.comments = {
        Comment{key(12, 0x00, 0x0101), storeimage::body({"Start pushbutton", std::string(140, '-')}), {6, 2}},
        Comment{key(20), "", {}},
        Comment{key(7, 0x81, 0x0202), storeimage::body({"Motor running"}), {10}},
        Comment{key(30, 0x05, 0x0303), storeimage::body({"Alarm horn"}), {1}},
    };
    return l;
}

// Keeps the directory order but drops the chains, so the expected image built from these pairs
// cannot depend on where the blocks lay before the rebuild.
std::vector<std::pair<Entry, std::string>> comments_of(const Layout& l) {
    std::vector<std::pair<Entry, std::string>> out;
    for (const Comment& c : l.comments) out.emplace_back(c.entry, c.body);
    return out;
}

// Tests pass bare base names such as PLANT and look for the results in dir_, the directory handed
// to each run of the program.
class RebuildProgramTest : public ::testing::Test {
protected:
    std::string file(const std::string& name) const { return dir_.file(name); }
    testsupport::RunResult rnote2(const std::vector<std::string>& args) { return run(RNOTE2_PATH, args, dir_.path()); }
    // Only the store (and what the test wrote) is left: no PLANT.$MT, nothing else.
    void expect_only(const std::vector<std::string>& names) const { EXPECT_EQ(dir_.entries(), names); }
    // GoogleTest builds a new fixture for each test, so expect_only sees nothing that another test
    // left behind.
    TempDir dir_;
};

TEST_F(RebuildProgramTest, DefragmentWritesItsProgressAndRebuildsTheStore) {
    const Layout l = merged_store();
    write_file(file("PLANT.CMT"), storeimage::build(l));
    auto r = rnote2({"-d", "PLANT"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "\n\nrnote2 -d  PLANT\n\nDeleting unused blocks\n");
    EXPECT_EQ(r.out, "");
    // Compares the whole file byte for byte: block size 128 and one FAT block are kept, while the
    // chains, directory and FAT move. The check on the next line reads the store independently of
    // that expected image.
    EXPECT_EQ(read_file(file("PLANT.CMT")), storeimage::rebuilt(comments_of(l), 128, 1));
    EXPECT_EQ(cmt_check_store(file("PLANT.CMT")), "");
    expect_only({"PLANT.CMT"});
}

TEST_F(RebuildProgramTest, FatAndBlockSizeRebuildsEndWithANewlineOnStandardOutput) {
    const Layout l = merged_store();
    struct Case {
        const char* option;
        const char* progress;
        int blocksz, fat_blocks;
    };
    // Each option changes one size and keeps the other: -f3 stays at 128-byte blocks, the -b cases
    // at one FAT block. The 160-byte comment fills exactly 8 blocks of 20, the smallest size
    // accepted, or takes 2 of 136, the second only partly filled.
    for (const Case& c : {Case{"-f3", "\nChanging size of FAT", 128, 3}, Case{"-b20", "\nChanging block size", 20, 1},
                          Case{"-b136", "\nChanging block size", 136, 1}}) {
        // Written again for every case, because the case before replaced the store with its
        // rebuilt form.
        write_file(file("PLANT.CMT"), storeimage::build(l));
        // The extension typed is replaced: PLANT.GCT names the same store.
        auto r = rnote2({c.option, "PLANT.GCT"});
        EXPECT_EQ(r.status, 0) << c.option;
        EXPECT_EQ(r.err, "\n\nrnote2 " + std::string(c.option) + "  PLANT.GCT\n" + c.progress + "\n") << c.option;
        EXPECT_EQ(r.out, "\n") << c.option;
        EXPECT_EQ(read_file(file("PLANT.CMT")), storeimage::rebuilt(comments_of(l), c.blocksz, c.fat_blocks)) << c.option;
        expect_only({"PLANT.CMT"});
    }
}

TEST_F(RebuildProgramTest, RefusedSizesLeaveTheStoreUnchanged) {
    const std::string before = storeimage::build(merged_store());
    struct Case {
        const char* option;
        const char* message;
        int exit_status;
        const char* out;
    };
    for (const Case& c : {
             // Each value lies one step outside its range, 1 to 511 for FAT blocks and 20 to 9990
             // for block size. The codes are below 256, so the exit status equals the number in
             // the message. No progress line is expected, since the size is refused before the
             // rebuild is announced.
             Case{"-f0", "\nNumber of FAT blocks MUST be >= 1  err= 100", 100, "\n"},
             Case{"-b19", "\nBlock size MUST be >= 20  err= 120", 120, "\n"},
             Case{"-f512", "\nNumber of FAT blocks MUST be <= 511  err= 102", 102, "\n"},
             Case{"-b9991", "\nBlock size MUST be <= 9990  err= 122", 122, "\n"},
         }) {
        write_file(file("PLANT.CMT"), before);
        auto r = rnote2({c.option, "PLANT"});
        EXPECT_EQ(r.status, c.exit_status) << c.option;
        EXPECT_EQ(r.err, "\n\nrnote2 " + std::string(c.option) + "  PLANT\n" + c.message) << c.option;
        EXPECT_EQ(r.out, c.out) << c.option;
        EXPECT_EQ(read_file(file("PLANT.CMT")), before) << c.option;
        expect_only({"PLANT.CMT"});
    }
}

TEST_F(RebuildProgramTest, ABlockSizeTheCommentsNeedTooManyBlocksOfIsRefusedWithItsReason) {
    // 5,200 comments of one full 128-byte block each would take 7 blocks of 20 bytes apiece: 36,400
    // blocks, more than a FAT can number.
    Layout l;
    // Each body is 2 + 125 + 1 = 128 bytes, and comment i sits alone in block 1 + i. The comments
    // thus fill blocks 1 to 5200, with block 0 left in front of them.
    for (int i = 0; i < 5200; ++i)
        l.comments.push_back(Comment{key(static_cast<std::uint16_t>(i % 8000 + 1)), storeimage::body({std::string(125, 'x')}), {1 + i}});
    // The directory follows the last comment: 5,200 entries of 8 bytes are 41,600 bytes, exactly
    // 325 blocks of 128. The FAT then starts at 5201 + 325 = 5526. These numbers depend on each
    // other and on the comment count above, so they must change together.
    l.dir_block = 5201;
    l.dir_blocks = 325;
    l.fat_block = 5526;
    l.fat_blocks = 88;  // 88 x 64 entries cover the 5,614 blocks
    l.total_blocks = l.fat_block + l.fat_blocks;
    const std::string before = storeimage::build(l);
    write_file(file("BIG.CMT"), before);
    auto r = rnote2({"-b20", "BIG"});
    EXPECT_EQ(r.status, 122);
    // Unlike a size outside the range, this one is refused after the progress line, once the
    // comments are known. At two bytes an entry, 36,400 blocks need a FAT of 72,800 bytes, over
    // the 65,535 limit.
    EXPECT_EQ(r.err, "\n\nrnote2 -b20  BIG\n\nChanging block size\nBlock size 20 does not fit the comments of BIG.CMT"
                     "\nThe FAT would be larger than a comment file can hold (65535 bytes).  err= 122");
    EXPECT_EQ(r.out, "\n");
    EXPECT_EQ(read_file(file("BIG.CMT")), before);
    expect_only({"BIG.CMT"});
}

TEST_F(RebuildProgramTest, AMissingStoreIsReportedWithTheOpenCode) {
    auto r = rnote2({"-d", "NONE"});
    EXPECT_EQ(r.err, "\n\nrnote2 -d  NONE\n\nUnable to open: NONE.CMT  err= 3100");
    // An exit status keeps only the low eight bits of the code: 3100 - 12 x 256 = 28. The full
    // code is visible only in the message.
    EXPECT_EQ(r.status, 28);  // 3100
    expect_only({});
}

TEST_F(RebuildProgramTest, AFreshImportIsAlreadyDefragmented) {
    write_file(file("PLANT.GCT"),
               "**HEADER**XIC RNG:0012 010/04\nStart pushbutton\n" + std::string(150, '=') +
                   "\n**HEADER**    RNG:0013\nMotor running\n**END**\n");
    auto imported = rnote2({"-i", "PLANT"});
    ASSERT_EQ(imported.status, 0) << imported.err;
    const std::string fresh = read_file(file("PLANT.CMT"));
    // Imports the same text again and defragments the result in one run. The bytes must equal the
    // first import's, so the import has to be repeatable and -d must find nothing to move.
    auto r = rnote2({"-i", "-d", "PLANT"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(r.err.starts_with("\n\nrnote2 -i -d  PLANT\n")) << r.err;
    EXPECT_TRUE(r.err.ends_with("\nDeleting unused blocks\n")) << r.err;
    EXPECT_EQ(read_file(file("PLANT.CMT")), fresh);
    expect_only({"PLANT.CMT", "PLANT.GCT"});
}

TEST_F(RebuildProgramTest, AStoreAfterManyMergesDefragmentsIntoConsecutiveChains) {
    std::string gct;
    // The texts grow with the rung number, so chains differ in length: the 280 stars of rung 40
    // alone need three blocks of 128.
    for (int rung = 1; rung <= 40; ++rung) {
        gct += "**HEADER**    RNG:" + std::to_string(rung) + "\nRung " + std::to_string(rung) + " " + std::string(rung * 7, '*') + "\n";
    }
    write_file(file("PLANT.GCT"), gct + "**END**\n");
    ASSERT_EQ(rnote2({"-i", "PLANT"}).status, 0);
    // Each merge appends to some comments (freeing their chains) and adds others.
    for (int round = 1; round <= 6; ++round) {
        std::string more;
        // Round 1 takes rungs 1, 5, 9 and so on up to 57, round 6 takes 6, 15, 24 up to 60. Rungs
        // up to 40 exist from the import and get longer; higher ones are added the first time they
        // occur.
        for (int rung = round; rung <= 60; rung += 3 + round) {
            more += "**HEADER**    RNG:" + std::to_string(rung) + "\nMerge " + std::to_string(round) + " " +
                    std::string(round * 30, '+') + "\n";
        }
        write_file(file("PLANT.GCT"), more + "**END**\n");
        ASSERT_EQ(rnote2({"-m", "PLANT"}).status, 0);
    }
    const std::string before = read_file(file("PLANT.CMT"));
    const storeimage::Parsed old = storeimage::parse(before);
    ASSERT_TRUE(old.ok);
    // Guards the test itself: if the merges had left every chain consecutive, the checks after -d
    // would prove nothing. A chain 6, 2 counts as scattered because 2 is not 6 + 1; chains of one
    // block or none are skipped.
    bool scattered = false;
    for (const auto& chain : old.chains) {
        for (std::size_t k = 1; k < chain.size(); ++k) scattered |= chain[k] != chain[k - 1] + 1;
    }
    ASSERT_TRUE(scattered);  // the merges did scatter some chain

    auto r = rnote2({"-d", "PLANT"});
    ASSERT_EQ(r.status, 0) << r.err;
    const std::string after = read_file(file("PLANT.CMT"));
    EXPECT_LE(after.size(), before.size());
    EXPECT_EQ(cmt_check_store(file("PLANT.CMT")), "");
    const storeimage::Parsed p = storeimage::parse(after);
    ASSERT_TRUE(p.ok);
    ASSERT_EQ(p.dir.size(), old.dir.size());
    ASSERT_EQ(p.bodies, old.bodies);
    int next = 1;  // chains follow each other from block 1, each in consecutive blocks
    for (const auto& chain : p.chains) {
        // The counter runs on across chains, so a gap between two comments fails just as one
        // inside a chain does. An entry without blocks uses up no number.
        for (int b : chain) EXPECT_EQ(b, next++);
    }
    // After the loop, next is the first block behind the comments. The directory must start there,
    // and dirloc is a byte offset, hence the factor of 128.
    EXPECT_EQ(p.dirloc, static_cast<std::uint32_t>(next) * 128);
    for (std::size_t i = 0; i < p.dir.size(); ++i) {
        storeimage::Entry e = old.dir[i];
        // Only the first block may differ after a rebuild. Taking it from the new entry lets the
        // comparison cover all the other fields, in the same order.
        e.fat1st = p.dir[i].fat1st;
        EXPECT_EQ(p.dir[i], e) << i;
    }
    // A second -d must change nothing, not even a byte.
    EXPECT_EQ(rnote2({"-d", "PLANT"}).status, 0);
    EXPECT_EQ(read_file(file("PLANT.CMT")), after);
}

// An import-like store for -w: entry 0 without a rung number, the others with theirs.
Layout wildcard_store(std::uint16_t third_rung) {
    // A third_rung of 0 leaves a second entry without a rung number, which -w refuses; with 9 only
    // entry 0 lacks one, and that is accepted.
    Layout l;
    l.comments = {
        Comment{key(0, 0x00, 0x1111), storeimage::body({"Panel notes"}), {1}},
        Comment{key(5, 0x81, 0x2222), storeimage::body({"Rung five"}), {2}},
        Comment{key(third_rung, 0x05, 0x3333), storeimage::body({"Rung nine"}), {3}},
    };
    l.dir_block = 4;
    l.fat_block = 5;
    l.total_blocks = 6;
    return l;
}

TEST_F(RebuildProgramTest, WildcardThenARungOnlyMergeAppendsToThatRung) {
    write_file(file("PLANT.CMT"), storeimage::build(wildcard_store(9)));
    auto r = rnote2({"-w", "PLANT"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "\n\nrnote2 -w  PLANT\n\nWildcarding opcodes and addresses ... Done\n\n");
    EXPECT_EQ(r.out, "");
    storeimage::Parsed p = storeimage::parse(read_file(file("PLANT.CMT")));
    ASSERT_TRUE(p.ok);
    // Entry 0 is wildcarded too, although it has no rung number. All three hashes started nonzero,
    // so a skipped entry would show.
    for (const Entry& e : p.dir) {
        EXPECT_EQ(e.iout, 0xFF);
        EXPECT_EQ(e.hash, 0);
    }
    expect_only({"PLANT.CMT"});

    // A record with only a rung number is appended to that rung's comment; one that also names an
    // instruction matches no wildcarded entry and becomes a new comment.
    write_file(file("PLANT.GCT"), "**HEADER**    RNG:0005\nAdded later\n**HEADER**XIC RNG:0009\nContact\n**END**\n");
    auto m = rnote2({"-m", "PLANT"});
    ASSERT_EQ(m.status, 0) << m.err;
    p = storeimage::parse(read_file(file("PLANT.CMT")));
    ASSERT_TRUE(p.ok);
    ASSERT_EQ(p.dir.size(), 4u);
    // The merge drops the added record's own line count and sums the two: 12 + 14 - 2 = 24 bytes,
    // with a count of 1 + 1 = 2.
    EXPECT_EQ(p.bodies[1], storeimage::body({"Rung five", "Added later"}));
    EXPECT_EQ(p.bodies[2], storeimage::body({"Rung nine"}));
    EXPECT_EQ(p.bodies[3], storeimage::body({"Contact"}));
    EXPECT_EQ(p.dir[3].rnum, 9);
    EXPECT_EQ(p.dir[3].iout, 0x00);
}

TEST_F(RebuildProgramTest, WildcardRefusesAStoreThatIsNotSynchronized) {
    const std::string before = storeimage::build(wildcard_store(0));
    write_file(file("PLANT.CMT"), before);
    auto r = rnote2({"-w", "PLANT"});
    // 260 - 256 = 4, the low eight bits of the code.
    EXPECT_EQ(r.status, 4);  // 260
    EXPECT_EQ(r.err,
              "\n\nrnote2 -w  PLANT\n\nWildcarding opcodes and addresses ..."
              "\nRung comments are not synchronized. You MUST load the"
              "\nrung comments into the editor, and then write them back to"
              "\ndisk. err= 260\n");
    // The progress text was already out when the store was refused, so this shows that no entry
    // had been changed on disk by then.
    EXPECT_EQ(read_file(file("PLANT.CMT")), before);
    expect_only({"PLANT.CMT"});

    // Here the open fails before the wildcarding line is printed, so the message follows the
    // echoed command directly.
    auto missing = rnote2({"-w", "NONE"});
    EXPECT_EQ(missing.status, 28);  // 3100
    EXPECT_EQ(missing.err, "\n\nrnote2 -w  NONE\n\nUnable to open: NONE.CMT. err= 3100");
}

}  // namespace
