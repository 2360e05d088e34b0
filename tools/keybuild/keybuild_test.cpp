/*
 * Checks the help index builder at three levels: the key scanner alone, the built program run on
 * files in a temporary folder, and build_help_index called in this process with one file operation
 * made to fail. Expected results are written out as whole outputs, exit statuses, key and offset
 * pairs and, in places, raw index bytes. Scanner results and index contents are both brought into
 * the same Key form, so one comparison serves both. The fault tests depend on the exact order of
 * opens, reads, writes and closes in a build, so a change to that order moves the numbers they
 * use.
 */
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <vector>

#include "btree/testing/cache_budget.h"
#include "btree/testing/index_check.h"
#include "platform/fault.h"
#include "tests/support/fault_steps.h"
#include "tests/support/test_support.h"
#include "tools/keybuild/help_keys.h"
#include "tools/keybuild/keybuild.h"

using testsupport::exists;
using testsupport::read_file;
using testsupport::run;
using testsupport::TempDir;
using testsupport::write_file;

namespace {

// Printed by each run that gets past the argument check, so failed runs show it too; kDone follows
// only when the run succeeds.
const std::string kStart = "\n\n\nBuilding new help file index...";
const std::string kDone = "\nHelp file index done OK.";

// Brings a key to the index's fixed 18 characters: "INTRO" gains 13 blanks. Text longer than 18
// would be cut by the same resize.
std::string padded(const std::string& text) {
    std::string k = text;
    k.resize(18, ' ');
    return k;
}

// One key with the offset of its text. The defaulted comparison lets whole vectors be compared in
// a single EXPECT_EQ.
struct Key {
    std::string key;
    std::int32_t offset;
    bool operator==(const Key&) const = default;
};

// Used by the test library when a comparison fails; the quotes make the trailing blanks of a
// padded key visible.
std::ostream& operator<<(std::ostream& os, const Key& k) { return os << '"' << k.key << "\" @" << k.offset; }

// Writes the text to a real file, since the scanner reads from a StreamFile, and gathers pairs in
// file order, duplicates included.
std::vector<Key> scan(const TempDir& dir, const std::string& text) {
    write_file(dir.file("scan.hlp"), text);
    plat::StreamFile f = plat::StreamFile::open(dir.file("scan.hlp"), plat::Mode::read);
    HelpKeyScanner scanner(f);
    std::vector<Key> keys;
    HelpKey key;
    std::int32_t offset = 0;
    while (scanner.next(key, offset)) keys.push_back({std::string(key.begin(), key.end()), offset});
    // next() returning false ends the loop both at the end of the file and after a read error;
    // this tells the two apart.
    EXPECT_FALSE(scanner.failed());
    return keys;
}

// The index's pairs as keys and offsets, in key order.
std::vector<Key> index_pairs(const std::string& path) {
    // The structure check comes with the pairs, so each test that reads an index here also checks
    // that its tree is well formed.
    ixcheck::Report r = ixcheck::check_index(path);
    EXPECT_TRUE(r.ok()) << r.problem;
    std::vector<Key> keys;
    for (const ixcheck::Pair& p : r.pairs) keys.push_back({p.key, p.record});
    return keys;
}

// An offset is that of the first byte after the marker's line. In "@@intro\ntext\n" that is 2 + 5
// + 1 = 8. The key is cut at 18 characters but the offset still passes the whole line: 2 + 27 + 1
// = 30 for the long name. The first two @ of a run are the marker and the rest belong to the key,
// as does a second @@ on the same line. Without a final line end the offset is the file's length,
// 11 for "text\n@@last".
TEST(HelpKeyScannerTest, KeysAndOffsets) {
    TempDir dir;
    struct Case {
        std::string text;
        std::vector<Key> keys;
    } cases[] = {
        {"@@intro\ntext\n", {{padded("INTRO"), 8}}},
        {"@@A-very-long-topic-name-here\nx\n", {{"A-VERY-LONG-TOPIC-", 30}}},
        {"see @@here too\nbody\n", {{padded("HERE TOO"), 15}}},
        {"one @\n@two\n", {}},
        {"@@@A\n", {{padded("@A"), 5}}},
        {"@@@@x\n", {{padded("@@X"), 6}}},
        {"x@@a@@b\n@@c\n", {{padded("A@@B"), 8}, {padded("C"), 12}}},
        {"@@\nbody\n", {{std::string(18, ' '), 3}}},
        {"text\n@@last", {{padded("LAST"), 11}}},
        {"@@exactly-eighteen!\nnext\n", {{"EXACTLY-EIGHTEEN! ", 20}}},
        {"@@eighteen-chars-xyz\n", {{"EIGHTEEN-CHARS-XYZ", 21}}},
        {"@@Mixed Case 9_z{}\n", {{padded("MIXED CASE 9_Z{}"), 19}}},
        // CR LF line ends: the CR is no part of the key, the offset counts both bytes.
        {"@@abc\r\ntext\r\n@@def\r\n", {{padded("ABC"), 7}, {padded("DEF"), 20}}},
        {"@@a-very-long-topic-name\r\nx", {{"A-VERY-LONG-TOPIC-", 26}}},
        {"@@a\rb\r\n", {{padded("A\rB"), 7}}},
    };
    for (const Case& c : cases) {
        // Names the text in a failure message, since all cases share one EXPECT_EQ line.
        SCOPED_TRACE(c.text);
        EXPECT_EQ(scan(dir, c.text), c.keys);
    }
}

TEST(KeybuildProgramTest, UsageForAWrongNumberOfArguments) {
    TempDir dir;
    for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{{}, {"a.hlp"}, {"a", "b", "c"}}) {
        testsupport::RunResult r = run(KEYBUILD_PATH, args, dir.path());
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.out, "\nMarrowick's Help file Index builder.  31-JAN-89\nUsage:  keybuild vx?help.hlp  vx?help.ndx");
        EXPECT_EQ(r.err, "");
    }
    // A wrong call must leave the folder empty: no index and no work file.
    EXPECT_TRUE(dir.entries().empty());
}

// "intro" and "Intro" become the same key once in upper case. The second is reported and dropped,
// the first keeps its offset 8, and the status is still 0.
TEST(KeybuildProgramTest, BuildsTheIndexAndReportsDuplicates) {
    TempDir dir;
    write_file(dir.file("vxahelp.hlp"), "@@intro\nWelcome.\n@@Intro\nAgain.\n@@zebra\nZ.\n@@alpha\n");
    testsupport::RunResult r = run(KEYBUILD_PATH, {"vxahelp.hlp", "vxahelp.ndx"}, dir.path());
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, kStart + "\nDuplicate key: \"INTRO             \"" + kDone);
    EXPECT_EQ(r.err, "");
    std::string f = read_file(dir.file("vxahelp.ndx"));
    // The 512-byte header and a single leaf page of 512 bytes.
    ASSERT_EQ(f.size(), 1024u);
    // The whole header is compared, so bytes not set below must be zero in the file.
    std::string header(512, '\0');
    header[0] = 1;
    header[4] = 2;
    header[12] = 18;
    header[14] = 19;
    header[18] = 26;
    // The title is exactly 21 characters, so the replacement keeps the header at 512 bytes.
    header.replace(24, 21, "VARNOK HELP FILE KEYS");
    EXPECT_EQ(f.substr(0, 512), header);
    // In key order, not file order: alpha comes last in the help file, with its text offset at the
    // file's end, 51, but first in the index.
    std::vector<Key> expected = {{padded("ALPHA"), 51}, {padded("INTRO"), 8}, {padded("ZEBRA"), 40}};
    EXPECT_EQ(index_pairs(dir.file("vxahelp.ndx")), expected);
}

TEST(KeybuildProgramTest, CrLfHelpFiles) {
    TempDir dir;
    // Both bytes of each line end count: "Intro text" takes 12 bytes and "@@Motor" 9, giving 21.
    // The later "@@motor" is the duplicate.
    write_file(dir.file("h.hlp"), "Intro text\r\n@@Motor\r\nMotor text.\r\n@@motor\r\n@@Valve\r\nV.\r\n");
    testsupport::RunResult r = run(KEYBUILD_PATH, {"h.hlp", "h.ndx"}, dir.path());
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, kStart + "\nDuplicate key: \"MOTOR             \"" + kDone);
    std::vector<Key> expected = {{padded("MOTOR"), 21}, {padded("VALVE"), 52}};
    EXPECT_EQ(index_pairs(dir.file("h.ndx")), expected);
}

// A leaf holds 19 of these keys, so the 20th splits it.
TEST(KeybuildProgramTest, TwentyDistinctKeysSplitTheRootLeaf) {
    TempDir dir;
    std::string text;
    for (int i = 0; i < 20; ++i) text += "@@topic" + std::to_string(100 + i) + "\nbody\n";
    write_file(dir.file("h.hlp"), text);
    // Longer than the finished index, so leftover bytes of the old file would show in the size
    // check.
    write_file(dir.file("h.ndx"), std::string(5000, 'x'));  // replaced
    testsupport::RunResult r = run(KEYBUILD_PATH, {"h.hlp", "h.ndx"}, dir.path());
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, kStart + kDone);
    std::string f = read_file(dir.file("h.ndx"));
    // Four blocks of 512 bytes: the header, two leaves and the new root above them.
    ASSERT_EQ(f.size(), 2048u);
    EXPECT_EQ(f[0], 3);
    EXPECT_EQ(f[4], 4);
    EXPECT_EQ(index_pairs(dir.file("h.ndx")).size(), 20u);
}

// No keys is no error: the result is a valid index whose only page is all zero bytes.
TEST(KeybuildProgramTest, HelpFileWithoutMarkers) {
    TempDir dir;
    write_file(dir.file("h.hlp"), "no keys here @ at all\n");
    testsupport::RunResult r = run(KEYBUILD_PATH, {"h.hlp", "h.ndx"}, dir.path());
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, kStart + kDone);
    std::string f = read_file(dir.file("h.ndx"));
    ASSERT_EQ(f.size(), 1024u);
    EXPECT_EQ(f.substr(512), std::string(512, '\0'));
}

TEST(KeybuildProgramTest, FilesThatCannotBeOpenedOrCreated) {
    TempDir dir;
    testsupport::RunResult r = run(KEYBUILD_PATH, {"missing.hlp", "m.ndx"}, dir.path());
    EXPECT_EQ(r.status, 3);
    // The message and the missing m.ndx together show that the help file is opened before the
    // index is created.
    EXPECT_EQ(r.out, kStart + "\nCant open file 'missing.hlp'\n" + "\n\aError '3' making help index.");
    EXPECT_FALSE(exists(dir.file("m.ndx")));

    write_file(dir.file("h.hlp"), "@@a\n");
    r = run(KEYBUILD_PATH, {"h.hlp", "no/such/dir.ndx"}, dir.path());
    EXPECT_EQ(r.status, 1);
    // The message gives the index name as typed, not the name of the work file that could not be
    // created.
    EXPECT_EQ(r.out, kStart + "\nUnable to create: 'no/such/dir.ndx'\n" + "\n\aError '1' making help index.");
}

// A help file that is no text, or that is the index itself, is refused before anything is created:
// the message names the file, the status is 3, and every file stays as it was.
TEST(KeybuildProgramTest, RefusesAHelpFileThatIsNoTextOrTheIndexItself) {
    TempDir dir;
    const std::string help = "@@intro\nWelcome.\n@@motor\nMotor.\n";
    write_file(dir.file("plant.hlp"), help);
    ASSERT_EQ(run(KEYBUILD_PATH, {"plant.hlp", "plant.ndx"}, dir.path()).status, 0);
    const std::string index = read_file(dir.file("plant.ndx"));
    // A hard link and a symbolic link give the same file different names, which a comparison of
    // names alone would miss.
    ASSERT_EQ(::link(dir.file("plant.hlp").c_str(), dir.file("linked.hlp").c_str()), 0);
    ASSERT_EQ(::symlink("plant.hlp", dir.file("soft.ndx").c_str()), 0);
    write_file(dir.file("work.$DX"), help);
    // The zero byte is at offset 512, just past the part that is examined; early.hlp has its zero
    // byte at offset 511, the last one examined.
    std::string late_zero = std::string(512, 'x') + '\0' + "\n@@late\ntext\n";
    write_file(dir.file("late.hlp"), late_zero);
    write_file(dir.file("early.hlp"), std::string(511, 'x') + '\0');
    // The complete folder before and after each refused run; a work file left behind would make
    // the lists differ.
    const std::vector<std::string> files = {"early.hlp", "late.hlp", "linked.hlp", "plant.hlp", "plant.ndx",
                                            "soft.ndx", "work.$DX"};
    const std::string is_index = "' is the index file '";
    const std::string no_text = "' is not a help text file (it holds a zero byte); nothing was written.\n";
    struct Case {
        std::vector<std::string> args;
        std::string message;
    } cases[] = {
        {{"plant.hlp", "plant.hlp"}, "\nThe help file 'plant.hlp" + is_index + "plant.hlp' itself; nothing was written.\n"},
        {{"plant.hlp", "./plant.hlp"}, "\nThe help file 'plant.hlp" + is_index + "./plant.hlp' itself; nothing was written.\n"},
        {{"linked.hlp", "plant.hlp"}, "\nThe help file 'linked.hlp" + is_index + "plant.hlp' itself; nothing was written.\n"},
        {{"plant.hlp", "soft.ndx"}, "\nThe help file 'plant.hlp" + is_index + "soft.ndx' itself; nothing was written.\n"},
        // The index would be built in work.$DX, the help file.
        {{"work.$DX", "work.NDX"}, "\nThe help file 'work.$DX" + is_index + "work.NDX' itself; nothing was written.\n"},
        // The names swapped: the index is no text.
        {{"plant.ndx", "plant.hlp"}, "\n'plant.ndx" + no_text},
        {{"early.hlp", "early.ndx"}, "\n'early.hlp" + no_text},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args[0] + " " + c.args[1]);
        testsupport::RunResult r = run(KEYBUILD_PATH, c.args, dir.path());
        EXPECT_EQ(r.status, 3);
        EXPECT_EQ(r.out, kStart + c.message + "\n\aError '3' making help index.");
        EXPECT_EQ(read_file(dir.file("plant.hlp")), help);
        EXPECT_EQ(read_file(dir.file("plant.ndx")), index);
        EXPECT_EQ(read_file(dir.file("work.$DX")), help);
        EXPECT_EQ(dir.entries(), files);
    }
    // A zero byte after the first 512 bytes is read as text.
    testsupport::RunResult r = run(KEYBUILD_PATH, {"late.hlp", "late.ndx"}, dir.path());
    EXPECT_EQ(r.status, 0);
    // 512 filler bytes, the zero byte and a line feed make 514, and "@@late" with its line end
    // adds 7, giving 521.
    EXPECT_EQ(index_pairs(dir.file("late.ndx")), (std::vector<Key>{{padded("LATE"), 521}}));
}

// In-process runs, with the fault seam making one file operation fail.
class KeybuildFaultTest : public ::testing::Test {
protected:
    // Fault settings and call counts outlive a single build, so they are cleared before each test.
    // Thirty keys, KEY100 to KEY129, are enough to split the root leaf.
    void SetUp() override {
        plat::fault::reset();
        std::string text;
        for (int i = 0; i < 30; ++i) text += "@@key" + std::to_string(100 + i) + "\ntext\n";
        write_file(dir.file("h.hlp"), text);
    }
    void TearDown() override { plat::fault::reset(); }
    // Runs a build with its messages caught in memory. The stream must be closed before buffer and
    // size are read, as they are only brought up to date by a flush or close; the buffer is then
    // the caller's to free.
    int build(std::string& out) {
        char* buffer = nullptr;
        std::size_t size = 0;
        std::FILE* stream = open_memstream(&buffer, &size);
        int status = build_help_index(dir.file("h.hlp"), dir.file("h.ndx"), stream);
        std::fclose(stream);
        out.assign(buffer, size);
        std::free(buffer);
        return status;
    }
    TempDir dir;
};

TEST_F(KeybuildFaultTest, AFailedInsertionFailsTheRunAlthoughLaterOnesSucceed) {
    // Without a page cache, write 1 creates the index; write 2 is the root split of the 20th key.
    ixcheck::CacheBudget writing_through(0);
    plat::fault::fail_at(plat::Op::write, 2);
    std::string out;
    EXPECT_EQ(build(out), 4);
    EXPECT_NE(out.find("\nUnable to add key: \"KEY119            \" error: 4"), std::string::npos) << out;
    // Looks for a second message after the first: the keys after KEY119 must go in without error,
    // yet the run keeps status 4.
    EXPECT_EQ(out.find("Unable to add key", out.find("KEY119") + 1), std::string::npos);
    // The closing error line is exactly 30 characters long.
    EXPECT_EQ(out.substr(out.size() - 30), "\n\aError '4' making help index.");
}

TEST_F(KeybuildFaultTest, AFailedSearchFailsTheRun) {
    // After the root split of the 20th key, KEY121 changes the right leaf in the cache; the search
    // for KEY000 then writes that leaf back (write 4, without a page cache) before it reads the left
    // one. The failed search drops the cache with KEY121, although KEY000 goes in afterwards.
    ixcheck::CacheBudget writing_through(0);
    // Replaces the help file of SetUp: KEY100 to KEY119 cause the split, then one key goes to each
    // leaf.
    std::string text;
    for (int i = 0; i < 20; ++i) text += "@@key" + std::to_string(100 + i) + "\ntext\n";
    text += "@@key121\ntext\n@@key000\ntext\n";
    write_file(dir.file("h.hlp"), text);
    plat::fault::fail_at(plat::Op::write, 4);
    std::string out;
    EXPECT_EQ(build(out), 4);
    // A failed search prints no message of its own, unlike a failed insertion; only the status and
    // closing line show it.
    EXPECT_EQ(out, kStart + "\n\aError '4' making help index.");
}

TEST_F(KeybuildFaultTest, AFailedCloseFailsTheRun) {
    std::string out;
    ASSERT_EQ(build(out), 0);
    // A clean run gives the total number of writes, which is also the number of the last one. The
    // reset then restarts the count for the run that is to fail.
    const unsigned writes = plat::fault::calls(plat::Op::write);
    plat::fault::reset();
    plat::fault::fail_at(plat::Op::write, writes);  // the header, written last
    EXPECT_EQ(build(out), 4);
    EXPECT_EQ(out, kStart + "\n\aError '4' making help index.");
    plat::fault::reset();
    plat::fault::fail_at(plat::Op::close, 3);  // help file, created index, then the index at close
    EXPECT_EQ(build(out), 1);
    EXPECT_EQ(out, kStart + "\n\aError '1' making help index.");
}

TEST_F(KeybuildFaultTest, AFailedRunLeavesTheOldIndexAndNoWorkFile) {
    std::string out;
    ASSERT_EQ(build(out), 0);
    const std::string good = read_file(dir.file("h.ndx"));
    // Builds over an existing index; its bytes are what a run that succeeds must leave behind.
    ASSERT_EQ(build(out), 0);
    const std::string rebuilt = read_file(dir.file("h.ndx"));
    using plat::Op;
    using testsupport::every;
    testsupport::FaultLoop loop;
    loop.kinds = {Op::open, Op::read, Op::write, Op::flush, Op::sync, Op::close, Op::rename, Op::dir_sync,
                  Op::permissions};
    // The expected status for each operation and file. A row with call numbers must take
    // precedence over the general row for the same operation: opens 1 and 2 of the work file
    // belong to ix_create and ix_open, and a later open to the commit.
    loop.table = {
        every(Op::open, "h.hlp", KEYBUILD_E_HELP),
        every(Op::read, "h.hlp", KEYBUILD_E_HELP),
        every(Op::flush, "h.hlp", 0),  // only read
        every(Op::close, "h.hlp", 0),
        // ix_create: the new index with its header, closed.
        {Op::open, "h.$dx", 1, 1, IX_FAILED},
        {Op::write, "h.$dx", 1, 1, IX_WRITE_FAILED},
        {Op::flush, "h.$dx", 1, 1, IX_WRITE_FAILED},
        {Op::close, "h.$dx", 1, 1, IX_WRITE_FAILED},
        // ix_open, the searches and insertions (a split writes pages), then ix_close (the header).
        {Op::open, "h.$dx", 2, 2, IX_FAILED},
        every(Op::read, "h.$dx", IX_FAILED),
        every(Op::write, "h.$dx", IX_WRITE_FAILED),
        {Op::flush, "h.$dx", 2, 2, IX_FAILED},
        {Op::close, "h.$dx", 2, 2, IX_FAILED},
        // The commit: reopened, synced, closed, renamed over the index, the folder synced.
        every(Op::open, "h.$dx", KEYBUILD_E_REPLACE),
        every(Op::permissions, "h.$dx", KEYBUILD_E_REPLACE),
        every(Op::flush, "h.$dx", KEYBUILD_E_REPLACE),
        every(Op::sync, "h.$dx", KEYBUILD_E_REPLACE),
        every(Op::close, "h.$dx", KEYBUILD_E_REPLACE),
        every(Op::rename, "h.$dx", KEYBUILD_E_REPLACE),
        every(Op::dir_sync, "h.ndx", KEYBUILD_E_REPLACE),
    };
    // Puts the old index back, since a run may have replaced it.
    loop.prepare = [&] { write_file(dir.file("h.ndx"), good); };
    loop.run = [&] { return build(out); };
    loop.check = [&](const testsupport::Step& step, int status) {
        // A failed sync of the folder leaves the new index in place, but fails the run.
        const bool renamed = step.op == Op::dir_sync;
        // The condition groups as (status == 0 || renamed), then chooses between the new and the
        // old bytes.
        EXPECT_EQ(read_file(dir.file("h.ndx")), status == 0 || renamed ? rebuilt : good);
        EXPECT_FALSE(exists(dir.file("h.$dx")));
        if (status != 0) {
            EXPECT_TRUE(out.ends_with("\n\aError '" + std::to_string(status) + "' making help index.")) << out;
        }
    };
    // With the default cache the pages reach the file at the close; with one page of cache they are
    // written as they are evicted; without a cache, as they change.
    for (std::size_t budget : {IX_CACHE_BYTES, ixcheck::cache_pages(1), std::size_t{0}}) {
        SCOPED_TRACE(budget);
        ixcheck::CacheBudget set(budget);
        testsupport::run_fault_loop(loop);
    }
    // The loop checks only the closing line, so the message for a failed rename is compared in
    // full here.
    plat::fault::fail_at(plat::Op::rename, 1);
    EXPECT_EQ(build(out), 4);
    EXPECT_EQ(out, kStart + "\nUnable to replace: '" + dir.file("h.ndx") + "'\n" + "\n\aError '4' making help index.");
}

TEST_F(KeybuildFaultTest, IndexThatCannotBeOpenedAndHelpFileThatCannotBeRead) {
    plat::fault::fail_at(plat::Op::open, 3);  // help file, created index, then ix_open
    std::string out;
    EXPECT_EQ(build(out), 1);
    // The name shown is that of the index asked for, although the file that failed to open is the
    // work file.
    EXPECT_EQ(out, kStart + "\nUnable to open: '" + dir.file("h.ndx") + "'" + "\n\aError '1' making help index.");

    // Without the reset, the calls of the first build would count towards the 40th read.
    plat::fault::reset();
    plat::fault::fail_at(plat::Op::read, 40);  // a character of the help file
    EXPECT_EQ(build(out), 3);
    EXPECT_EQ(out, kStart + "\nCant read file '" + dir.file("h.hlp") + "'\n" + "\n\aError '3' making help index.");
}

}  // namespace
