// plc2check run as a program: sound files from each program, streams, exit statuses, -q, several
// names, -h, names and files that cannot be read, and the files left as they were.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>

#include "tools/plc2check/plc2check_test_util.h"

namespace {

using p2test::Folder;
using p2test::lines_of;
using p2test::sdf_line;

// Five comments: three on rung 1 told apart by instruction and address, one on rung 2 and one on
// rung 3 with neither. Each fits one 128-byte block, so the store made from it has 5 comment
// blocks and 6 system blocks, 11 in all.
const char kPlantGct[] =
    "**HEADER**XIC RNG: 0001 010/00\nStart push button, normally open.\nSeals in the conveyor motor starter.\n"
    "**HEADER**XIO RNG: 0001 010/01\nStop push button, normally closed.\n"
    "**HEADER**OTE RNG: 0001 011/00\nConveyor motor starter M1.\n"
    "**HEADER**TON RNG: 0002 T030\nDelay before the diverter gate opens.\nPreset 5.0 seconds.\n"
    "**HEADER**    RNG: 0003\nRung 3 counts finished cartons.\n"
    "**END**\n";
// Rung 3 has the same header as in kPlantGct and rung 4 is new, so merging this into the first
// store raises the count from 5 to 6, not to 7.
const char kShiftGct[] =
    "**HEADER**    RNG: 0003\nCount is cleared at the start of each shift.\n"
    "**HEADER**CTU RNG: 0004 C040\nCarton counter for the second shift.\n"
    "**END**\n";
// Three key lines, one of them ended by CR LF. The last repeats the first in another case and gets
// no entry of its own, which is why the index holds 2 entries for 3 key lines.
const char kHelp[] = "Help.\n@@Overview\nThe package.\n@@Addresses\r\nOctal words.\n@@overview\nAgain.\n";

// Giving rfind the position 0 lets it match only at the very start, so the rest of the text is not
// searched.
bool starts_with(const std::string& text, const std::string& start) { return text.rfind(start, 0) == 0; }

TEST(Plc2checkProgram, FilesMadeByEachProgramAreSound) {
    Folder f;
    f.write("PLANT.GCT", kPlantGct);
    struct Step {
        std::string option;
        std::string summary;  // how the summary line starts
    };
    // The steps run in this order on one store, each on what the step before left, so moving or
    // dropping one changes the counts after it. Where a summary stops at "comments in ", only the
    // comment count is pinned down, not the number of blocks.
    const std::vector<Step> store_steps = {
        {"-i", "PLANT.CMT: sound: 5 comments in 11 blocks of 128 bytes"},
        {"-m", "PLANT.CMT: sound: 6 comments in 12 blocks of 128 bytes"},
        {"-d", "PLANT.CMT: sound: 6 comments in 12 blocks of 128 bytes"},
        {"-b21", "PLANT.CMT: sound: 6 comments in "},
        {"-f1", "PLANT.CMT: sound: 6 comments in "},
        {"-b64", "PLANT.CMT: sound: 6 comments in 13 blocks of 64 bytes"},
        {"-w", "PLANT.CMT: sound: 6 comments in 13 blocks of 64 bytes"},  // three comments on rung 1, found by rung alone
    };
    for (const Step& s : store_steps) {
        // The merge reads the same file name as the first step, so its text is replaced just
        // before it. The ASSERT below ends the test on a failed step, because later steps would
        // work on a store that is not as expected.
        if (s.option == "-m") f.write("PLANT.GCT", kShiftGct);
        ASSERT_EQ(f.rnote2({s.option, "PLANT"}).status, 0) << s.option;
        auto r = f.plc2check({"PLANT"});
        EXPECT_EQ(r.status, 0) << s.option << "\n" << r.out;
        EXPECT_TRUE(starts_with(r.out, s.summary)) << s.option << "\n" << r.out;
    }
    // A text with only the end mark still gives a store: its 6 system blocks and no comment block.
    f.write("EMPTY.GCT", "**END**\n");
    ASSERT_EQ(f.rnote2({"-i", "EMPTY"}).status, 0);
    EXPECT_EQ(f.plc2check({"EMPTY"}).out, "EMPTY.CMT: sound: 0 comments in 6 blocks of 128 bytes: 0 in comments, 6 system, 0 free\n");

    // Words in octal, out of order; the merges bring timers and some of the same words again.
    auto word = [](int w) {
        // The remainder is at most 7999, octal 17477, so five digits and the terminator fit. For w
        // below 120 the product stays at or below 4403, so the remainder never wraps and all words
        // differ. As text they are not sorted: w = 1 gives "45" and w = 2 gives "112".
        char text[8];
        std::snprintf(text, sizeof text, "%o", w * 37 % 8000);
        return std::string(text);
    };
    std::string prn, extra;
    for (int w = 0; w < 120; ++w) prn += sdf_line(word(w), "TAG");
    // Each pass adds one timer address that is new to the database and one word that DB.PRN
    // already holds, so a merge meets both new and repeated keys.
    for (int w = 0; w < 60; ++w) extra += sdf_line(std::string("T") + word(w), "TIMER") + sdf_line(word(w), "AGAIN");
    f.write("DB.PRN", prn);
    f.write("EXTRA.PRN", extra);
    // As with the store, these steps run in order on one database, so the index is checked after
    // it is built, after each merge and after each later rewrite.
    const std::vector<std::vector<std::string>> database_steps = {{"-in", "DB"}, {"-mn", "DB", "EXTRA"}, {"-mo", "DB", "EXTRA"}, {"-rn", "DB"}, {"-ro", "DB"}};
    for (const auto& args : database_steps) {
        ASSERT_EQ(f.adsc2(args).status, 0) << args[0];
        auto r = f.plc2check({"DB"});
        EXPECT_EQ(r.status, 0) << args[0] << "\n" << r.out;
        const auto lines = lines_of(r.out);
        // The three lines are indexed below, so a shorter report has to end the test here.
        ASSERT_EQ(lines.size(), 3u) << r.out;
        EXPECT_TRUE(starts_with(lines[0], "DB.DBF: sound: ")) << lines[0];
        EXPECT_TRUE(starts_with(lines[1], "DB.AN2: sound: ")) << lines[1];
        EXPECT_EQ(lines[2], "DB.DBT: sound: next free block 1");
    }

    f.write("vxahelp.hlp", kHelp);
    ASSERT_EQ(f.keybuild({"vxahelp.hlp", "vxahelp.ndx"}).status, 0);
    // With -h the summary also tells what the index was compared with; the run without it below
    // must give the same counts and no such clause.
    auto help = f.plc2check({"-h", "vxahelp.hlp", "vxahelp.ndx"});
    EXPECT_EQ(help.status, 0);
    EXPECT_EQ(help.out, "vxahelp.ndx: sound: 2 entries in 1 node, 1 level; compared with the 3 key lines of vxahelp.hlp\n");
    EXPECT_EQ(f.plc2check({"vxahelp.ndx"}).out, "vxahelp.ndx: sound: 2 entries in 1 node, 1 level\n");
}

// Gives each test a new folder with a sound set of files under the base name S and a damaged store
// D.
class Plc2checkRun : public ::testing::Test {
public:
    // The files are made here and not in a constructor because ASSERT_EQ returns from the function
    // it is in, which a constructor does not allow.
    void SetUp() override {
        f.write("S.GCT", kPlantGct);
        ASSERT_EQ(f.rnote2({"-i", "S"}).status, 0);
        // Only the store is copied, so the base name D stands for D.CMT alone and checking "D"
        // prints the same as checking "D.CMT".
        f.copy("S.CMT", "D.CMT");
        // Writes the bytes 04 00 at offset 14. The check then finds 4 comments and block 5 unused,
        // and the 11 blocks still add up: 4 + 6 + 0 + 1.
        f.put("D.CMT", 14, 2, 4);  // the last comment's block is on no chain
        f.write("S.PRN", sdf_line("010/07", "PUMP") + sdf_line("T030", "TIMER"));
        ASSERT_EQ(f.adsc2({"-in", "S"}).status, 0);
    }
    Folder f;
};

// Covers the three exit statuses: 0 for S, 1 for D.CMT, and 2 once a name cannot be found, even
// with a problem found as well.
TEST_F(Plc2checkRun, StreamsAndExitStatuses) {
    auto sound = f.plc2check({"S"});
    EXPECT_EQ(sound.status, 0);
    EXPECT_EQ(sound.out,
              "S.CMT: sound: 5 comments in 11 blocks of 128 bytes: 5 in comments, 6 system, 0 free\n"
              "S.DBF: sound: 2 records (2 live, 0 deleted) of 139 bytes, 13 fields\n"
              "S.AN2: sound: 2 entries in 1 node, 1 level\n"
              "S.DBT: sound: next free block 1\n");
    EXPECT_EQ(sound.err, "");

    auto damaged = f.plc2check({"D.CMT"});
    EXPECT_EQ(damaged.status, 1);
    EXPECT_EQ(damaged.out,
              "D.CMT: block 5: in use, but no comment's chain reaches it\n"
              "D.CMT: 1 problem: 4 comments in 11 blocks of 128 bytes: 4 in comments, 6 system, 0 free, 1 unused\n"
              "advice: rnote2 -d D gives back 1 unused block\n");
    EXPECT_EQ(damaged.err, "");

    // Several names: each is checked, the worst outcome is the exit status.
    auto several = f.plc2check({"S.CMT", "D", "MISSING", "S.AN2"});
    EXPECT_EQ(several.status, 2);
    // Reusing damaged.out whole also fixes the place of the advice line: directly after the
    // summary of D, before the next name's lines.
    EXPECT_EQ(several.out,
              "S.CMT: sound: 5 comments in 11 blocks of 128 bytes: 5 in comments, 6 system, 0 free\n" + damaged.out +
                  "S.DBF: sound: 2 records (2 live, 0 deleted) of 139 bytes, 13 fields\n"
                  "S.AN2: sound: 2 entries in 1 node, 1 level\n"
                  "S.DBT: sound: next free block 1\n");
    EXPECT_EQ(several.err, "plc2check: MISSING: no comment store, database or index of that name\n");
}

// With -q the summary and advice lines go but the exit status stays, and the option works before
// or after the names.
TEST_F(Plc2checkRun, QuietPrintsOnlyTheProblems) {
    auto r = f.plc2check({"-q", "S", "D"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "D.CMT: block 5: in use, but no comment's chain reaches it\n");
    auto sound = f.plc2check({"S", "-q"});
    EXPECT_EQ(sound.status, 0);
    EXPECT_EQ(sound.out, "");
    EXPECT_EQ(sound.err, "");
}

TEST_F(Plc2checkRun, WrongCommandLines) {
    const std::string usage = "usage: plc2check [-q] [-h helpfile] name ...\n";
    struct Case {
        std::vector<std::string> args;
        std::string err;
    };
    // Without a name the usage stands alone; otherwise a line with the reason comes first.
    // "-hb.hlp" shows that the help file may be joined to the option, and it counts as a second
    // -h.
    const std::vector<Case> cases = {
        {{}, usage},
        {{"-q"}, usage},
        {{"-x", "S"}, "plc2check: unknown option -x\n" + usage},
        {{"S", "-h"}, "plc2check: -h needs the help file\n" + usage},
        {{"-h", "a.hlp", "-hb.hlp", "S"}, "plc2check: -h is given twice\n" + usage},
        {{"", "S"}, "plc2check: an empty name\n" + usage},
    };
    for (const Case& c : cases) {
        auto r = f.plc2check(c.args);
        EXPECT_EQ(r.status, 2) << c.err;
        EXPECT_EQ(r.out, "") << c.err;
        EXPECT_EQ(r.err, c.err);
    }
    // "--" ends the options: "-q" is then a name.
    auto r = f.plc2check({"--", "-q"});
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.err, "plc2check: -q: no comment store, database or index of that name\n");
}

TEST_F(Plc2checkRun, FilesThatCannotBeRead) {
    // A directory with a store's extension: it exists, so the failure has to come from reading it
    // and not from looking for it.
    std::filesystem::create_directory(f.path("DIR.CMT"));
    f.write("notes.txt", "Some notes, no file of ours.\n");
    struct Case {
        std::vector<std::string> args;
        std::string err;
    };
    // A missing file with a known extension is reported as unreadable, not as a base name without
    // files. In the -h cases a missing help file is reported alone, though S.ndx does not exist
    // either.
    const std::vector<Case> cases = {
        {{"NOPE.CMT"}, "plc2check: cannot read NOPE.CMT\n"},
        {{"NOPE.AN2"}, "plc2check: cannot read NOPE.AN2\n"},
        {{"NOPE.ndx"}, "plc2check: cannot read NOPE.ndx\n"},
        {{"DIR.CMT"}, "plc2check: cannot read DIR.CMT\n"},
        {{"notes.txt"}, "plc2check: notes.txt: neither a comment store, a data file nor an index\n"},
        {{"-h", "NOPE.hlp", "S.ndx"}, "plc2check: cannot read NOPE.hlp\n"},
        {{"-h", "S.GCT"}, "plc2check: S.GCT: there is no index S.ndx beside it\n"},
    };
    for (const Case& c : cases) {
        auto r = f.plc2check(c.args);
        EXPECT_EQ(r.status, 2) << c.err;
        EXPECT_EQ(r.out, "") << c.err;
        EXPECT_EQ(r.err, c.err);
    }
    // A help file with no index named on its own beside it: the rest is checked, the status says so.
    f.write("vx.hlp", kHelp);
    auto r = f.plc2check({"-h", "vx.hlp", "S.CMT"});
    EXPECT_EQ(r.status, 2);
    EXPECT_TRUE(starts_with(r.out, "S.CMT: sound: ")) << r.out;
    EXPECT_EQ(r.err, "plc2check: -h vx.hlp: no index on its own was named to check against it\n");
}

TEST_F(Plc2checkRun, NamesFindTheFilesTheyStandFor) {
    // Lower-case extensions when no upper-case one exists; long base names used whole.
    f.copy("S.CMT", "conveyor_north.cmt");
    f.copy("S.DBF", "conveyor_north.dbf");
    f.copy("S.AN2", "conveyor_north.an2");
    auto lower = f.plc2check({"conveyor_north"});
    EXPECT_EQ(lower.status, 0) << lower.err;
    // No .dbt was copied, so three lines are expected and its absence is no problem.
    EXPECT_EQ(lines_of(lower.out),
              (std::vector<std::string>{"conveyor_north.cmt: sound: 5 comments in 11 blocks of 128 bytes: 5 in comments, 6 system, 0 free",
                                        "conveyor_north.dbf: sound: 2 records (2 live, 0 deleted) of 139 bytes, 13 fields",
                                        "conveyor_north.an2: sound: 2 entries in 1 node, 1 level"}));
    // A file of another extension is checked as what its bytes are; a name whose file does not exist
    // is a base name.
    f.copy("D.CMT", "D.bak");
    f.copy("S.AN2", "S.idx");
    auto by_bytes = f.plc2check({"-q", "D.bak", "S.idx", "S.GCT", "S.XYZ"});
    EXPECT_EQ(by_bytes.status, 1);
    EXPECT_EQ(by_bytes.out, "D.bak: block 5: in use, but no comment's chain reaches it\n");
    EXPECT_EQ(by_bytes.err, "");
    // S.idx is checked as an index alone: the line after its summary already belongs to S.XYZ,
    // with no database line between them.
    auto counts = f.plc2check({"S.idx", "S.XYZ"});
    EXPECT_EQ(lines_of(counts.out).at(0), "S.idx: sound: 2 entries in 1 node, 1 level");
    EXPECT_EQ(lines_of(counts.out).at(1), "S.CMT: sound: 5 comments in 11 blocks of 128 bytes: 5 in comments, 6 system, 0 free");
}

// D is among the names, so this also shows that a damaged store is only reported and not repaired.
// Both the list of files and their bytes are compared, which catches a file added or removed as
// well.
TEST_F(Plc2checkRun, ItChangesNothing) {
    const auto before = f.dir.entries();
    std::vector<std::string> bytes;
    for (const auto& name : before) bytes.push_back(f.read(name));
    EXPECT_EQ(f.plc2check({"S", "D", "S.DBF"}).status, 1);
    EXPECT_EQ(f.dir.entries(), before);
    for (std::size_t i = 0; i < before.size(); ++i) EXPECT_EQ(f.read(before[i]), bytes[i]) << before[i];
}

TEST_F(Plc2checkRun, AReportThatCannotBeWrittenFails) {
    // Every write to /dev/full fails for want of space, and the shell is there to do the
    // redirection. S is sound, so status 2 can only come from the lost report.
    auto r = testsupport::run("/bin/sh", {"-c", std::string("'") + PLC2CHECK_PATH + "' S >/dev/full"}, f.dir.path());
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.err, "plc2check: the report cannot be written to standard output\n");
}

}  // namespace
