// File names as users make them on Linux, end to end: long base names are used whole (a file of the
// first 8 characters is another file), and a user's lower-case extensions are found and followed by
// every file a run creates, work files included; upper-case names stay as they were.
#include <gtest/gtest.h>

#include <filesystem>
#include <cctype>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "tests/support/test_support.h"
#include "tools/msgstrip/lob_test_data.h"

using testsupport::read_file;
using testsupport::RunResult;
using testsupport::TempDir;
using testsupport::write_file;

namespace {

using Names = std::vector<std::string>;

// The input writes the rung number as 12 and puts an address after it; the extract below has 0012
// and no address.
const std::string kGct = "**HEADER**XIC RNG: 12 010/04\nfirst line\n**HEADER**    RNG: 0013\nrung 13 text\n**END**\n";
// A decoy: it is stored under the first 8 characters of a long name, so a program that shortened
// the name would read or overwrite it.
const std::string kOtherGct = "**HEADER**    RNG: 0099\nanother store's text\n**END**\n";
const std::string kMoreGct = "**HEADER**    RNG: 12\nadded to 12\n**END**\n";
// What -x writes after the import of kGct and the merge of kMoreGct.
const std::string kMergedExtract =
    "**HEADER**XIC RNG: 0012\nfirst line\nadded to 12\n**HEADER**    RNG: 0013\nrung 13 text\n**END**\n";

// Builds one line of 13 quoted fields ended by CR LF. It serves both as input and as expected
// output, so expected lines must give the address in canonical form, 010/07 and not 10/7.
std::string sdf_line(const std::string& address, const std::string& tag) {
    return "\"" + address + "\",\"" + tag + "\",\"\",\"\",\"\",\"\",\"\",\"N\",\"\",\"\",\"\",\"\",\"\"\r\n";
}

// The expected result of msgstrip. It must be defined before kLob, which is built from it while
// the program starts.
const std::string kStripped = lobtest::kSignature + lobtest::record(1, "rung");
const std::string kLob = kStripped + lobtest::record(0xA9, "messages");

// Gives each test a folder of its own and runs the programs with that folder, so the tests can use
// bare file names.
class FileNames : public ::testing::Test {
public:  // the cases of a table set their folders up through these
    const TempDir& dir() const { return *folder_; }
    RunResult run(const std::string& program, const std::vector<std::string>& args) {
        return testsupport::run(program, args, dir().path());
    }
    // Runs and expects success.
    void ok(const std::string& program, const std::vector<std::string>& args) {
        // A failure is recorded but does not end the test. The message reads the first and last
        // argument, so args must not be empty.
        RunResult r = run(program, args);
        EXPECT_EQ(r.status, 0) << args[0] << " " << args.back() << "\n" << r.out << r.err;
    }
    std::string file(const std::string& name) const { return read_file(dir().file(name)); }
    void put(const std::string& name, const std::string& bytes) const { write_file(dir().file(name), bytes); }
    // Held by pointer so that a test can replace it with a fresh folder between its cases.
    std::unique_ptr<TempDir> folder_ = std::make_unique<TempDir>();
};

// The import creates the comment file, then new text under the same GCT name is merged into it.
// The final -x overwrites that GCT file, so its content shows import and merge together.
TEST_F(FileNames, Rnote2UsesALongNameWhole) {
    put("CONVEYOR_NORTH.GCT", kGct);
    put("CONVEYOR.GCT", kOtherGct);
    ok(RNOTE2_PATH, {"-i", "CONVEYOR_NORTH"});
    put("CONVEYOR_NORTH.GCT", kMoreGct);
    ok(RNOTE2_PATH, {"-m", "CONVEYOR_NORTH"});
    ok(RNOTE2_PATH, {"-d", "CONVEYOR_NORTH.CMT"});
    ok(RNOTE2_PATH, {"-x", "CONVEYOR_NORTH"});
    EXPECT_EQ(file("CONVEYOR_NORTH.GCT"), kMergedExtract);
    EXPECT_EQ(file("CONVEYOR.GCT"), kOtherGct);
    // Compares the whole folder, so a leftover work file or a CONVEYOR.CMT would fail here.
    EXPECT_EQ(dir().entries(), (Names{"CONVEYOR.GCT", "CONVEYOR_NORTH.CMT", "CONVEYOR_NORTH.GCT"}));
    RunResult missing = run(RNOTE2_PATH, {"-i", "CONVEYOR_SOUTH"});
    EXPECT_EQ(missing.status, 4);
    EXPECT_NE(missing.err.find("\nUnable to open CONVEYOR_SOUTH.GCT  err= 4"), std::string::npos) << missing.err;
}

TEST_F(FileNames, Rnote2FollowsLowerCaseExtensions) {
    put("pump.gct", kGct);
    RunResult r = run(RNOTE2_PATH, {"-i", "pump"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(dir().entries(), (Names{"pump.cmt", "pump.gct"}));
    put("pump.gct", kMoreGct);
    ok(RNOTE2_PATH, {"-m", "pump"});
    // None of these runs may add a file or change the case of a name. The -b64 row types GCT in
    // upper case although the file on disk is pump.gct.
    const struct {
        std::vector<std::string> args;
    } rebuilds[] = {{{"-d", "pump"}}, {{"-f3", "pump"}}, {{"-b64", "pump.GCT"}}, {{"-w", "pump"}}};
    for (const auto& c : rebuilds) {
        ok(RNOTE2_PATH, c.args);
        EXPECT_EQ(dir().entries(), (Names{"pump.cmt", "pump.gct"})) << c.args[0];
    }
    ok(RNOTE2_PATH, {"-x", "pump"});
    // Differs from kMergedExtract in the first header: after the runs above, three blanks stand
    // where XIC was.
    EXPECT_EQ(file("pump.gct"), "**HEADER**    RNG: 0012\nfirst line\nadded to 12\n**HEADER**    RNG: 0013\nrung 13 text\n**END**\n");
    RunResult dump = run(RNOTE2_PATH, {"-r", "-s", "pump"});
    EXPECT_EQ(dump.status, 0);
    EXPECT_NE(dump.out.find("\n***CMT TO RUNG #  12:\nfirst line\nadded to 12\n"), std::string::npos);
    EXPECT_EQ(dir().entries(), (Names{"pump.cmt", "pump.gct"}));

    // Messages name the files as they are, or as they would be made.
    std::filesystem::remove(dir().file("pump.gct"));
    // Only pump.cmt is left now, so the lower case of the missing file's name has to come from the
    // comment file.
    RunResult none = run(RNOTE2_PATH, {"-m", "pump"});
    EXPECT_NE(none.err.find("\nUnable to open pump.gct. No comments were merged."), std::string::npos) << none.err;
    RunResult typed = run(RNOTE2_PATH, {"-i", "valve.gct"});
    EXPECT_NE(typed.err.find("\nUnable to open valve.gct  err= 4"), std::string::npos) << typed.err;

    // A lower-case extension typed names the files made; upper-case names are as they were.
    put("Plant.CMT", file("pump.cmt"));
    // The store is found although its extension is in upper case on disk, and the extract takes
    // the typed case: Plant.gct beside Plant.CMT.
    ok(RNOTE2_PATH, {"-x", "Plant.cmt"});
    put("PLANT.GCT", kGct);
    ok(RNOTE2_PATH, {"-i", "PLANT"});
    EXPECT_EQ(dir().entries(), (Names{"PLANT.CMT", "PLANT.GCT", "Plant.CMT", "Plant.gct", "pump.cmt"}));
}

TEST_F(FileNames, Adsc2FollowsLowerCaseExtensionsAndLongNames) {
    // 010/07 and 10/7 are the same address, so the third line collides with the first.
    put("lo.prn", sdf_line("010/07", "PUMP") + sdf_line("020/01", "VALVE") + sdf_line("10/7", "AGAIN"));
    RunResult in = run(ADSC2_PATH, {"-in", "lo"});
    EXPECT_EQ(in.status, 0) << in.err;
    EXPECT_EQ(in.err, "lo.prn\nConverting records:\n\n");
    EXPECT_EQ(dir().entries(), (Names{"lo.an2", "lo.dbf", "lo.dbt", "lo.dup", "lo.log", "lo.prn"}));
    // The later record wins and the earlier one, PUMP, goes to the duplicates file.
    EXPECT_EQ(file("lo.dup"), sdf_line("010/07", "PUMP"));

    RunResult x = run(ADSC2_PATH, {"-x", "lo"});
    EXPECT_EQ(x.status, 0) << x.err;
    EXPECT_EQ(x.out, "lo.prn\n");
    EXPECT_EQ(file("lo.prn"), sdf_line("010/07", "AGAIN") + sdf_line("020/01", "VALVE"));

    // 020/01 is already in the store. VALVE 2 replaces VALVE, and the old record goes to a file
    // named after the merged one, extra.dup.
    put("extra.prn", sdf_line("030/00", "MOTOR") + sdf_line("020/01", "VALVE 2"));
    ok(ADSC2_PATH, {"-mn", "lo", "extra"});
    EXPECT_EQ(file("extra.dup"), sdf_line("020/01", "VALVE"));
    // Read before the reindex, which has to leave a longer log.
    const std::string log = file("lo.log");
    ok(ADSC2_PATH, {"-rn", "lo"});
    EXPECT_GT(file("lo.log").size(), log.size());
    ok(ADSC2_PATH, {"-x", "lo.DBF"});
    // Records come out in address order, not in order of arrival: MOTOR was the first line of
    // extra.prn but is written last.
    EXPECT_EQ(file("lo.prn"), sdf_line("010/07", "AGAIN") + sdf_line("020/01", "VALVE 2") + sdf_line("030/00", "MOTOR"));
    // The reindex found no duplicates: it removed its lo.dup.
    EXPECT_EQ(dir().entries(), (Names{"extra.dup", "extra.prn", "lo.an2", "lo.dbf", "lo.dbt", "lo.log", "lo.prn"}));

    // A long name is used whole.
    put("CONVEYOR_NORTH.PRN", sdf_line("040/00", "NORTH"));
    put("CONVEYOR.PRN", sdf_line("050/00", "OTHER"));
    ok(ADSC2_PATH, {"-in", "CONVEYOR_NORTH"});
    ok(ADSC2_PATH, {"-x", "CONVEYOR_NORTH"});
    // The long name went through import and extract unchanged, and the file with the short name
    // still has its own record.
    EXPECT_EQ(file("CONVEYOR_NORTH.PRN"), sdf_line("040/00", "NORTH"));
    EXPECT_EQ(file("CONVEYOR.PRN"), sdf_line("050/00", "OTHER"));
    for (const char* name : {"CONVEYOR_NORTH.DBF", "CONVEYOR_NORTH.AN2", "CONVEYOR_NORTH.DBT", "CONVEYOR_NORTH.LOG"})
        EXPECT_TRUE(testsupport::exists(dir().file(name))) << name;
    EXPECT_FALSE(testsupport::exists(dir().file("CONVEYOR.DBF")));
}

TEST_F(FileNames, MsgstripFollowsLowerCaseExtensionsAndLongNames) {
    // Compared as part of the complete error output below, so a change to the wording or line
    // breaks of the banner fails the test.
    const std::string banner =
        "\nPLC-2 LOB message area strip utility.  V1.0  03-AUG-89"
        "\nThe program file is replaced only after its copy without the message area is complete.";
    put("conveyor_north.lob", kLob);
    RunResult r = run(MSGSTRIP_PATH, {"conveyor_north"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, banner + "\n\nProcessing \"conveyor_north.lob\"...\nconveyor_north.lob Successfully processed");
    EXPECT_EQ(file("conveyor_north.lob"), kStripped);

    put("CONVEYOR_NORTH.LOB", kLob);
    put("CONVEYOR.LOB", kLob);
    // The extension is typed in lower case but the file has it in upper case. The message must
    // name the file as it is on disk, and conveyor_north.lob, a different file by the case of its
    // base name, stays beside it.
    r = run(MSGSTRIP_PATH, {"CONVEYOR_NORTH.lob"});
    EXPECT_EQ(r.status, 0);
    EXPECT_NE(r.err.find("\nCONVEYOR_NORTH.LOB Successfully processed"), std::string::npos) << r.err;
    EXPECT_EQ(file("CONVEYOR_NORTH.LOB"), kStripped);
    // The file with the short name still has its message record, so it was not processed.
    EXPECT_EQ(file("CONVEYOR.LOB"), kLob);
    EXPECT_EQ(dir().entries(), (Names{"CONVEYOR.LOB", "CONVEYOR_NORTH.LOB", "conveyor_north.lob"}));
}

// Work files live only while a run lasts; their names show where one is in the way: a folder under
// the lower-case work name stops a run on lower-case files, one under the upper-case name does not.
TEST_F(FileNames, WorkFilesTakeTheCaseOfTheFilesTheyStandFor) {
    struct Case {
        const char* what;
        std::function<void(FileNames&)> setup;
        std::string program;
        std::vector<std::string> args;
        std::string user_file;  // left as it was when the run fails
        std::string work;       // the lower-case work name
    };
    const std::vector<Case> cases = {
        {"rnote2 -i", [](FileNames& t) { t.put("pump.gct", kGct); }, RNOTE2_PATH, {"-i", "pump"}, "pump.gct", "pump.$mt"},
        {"rnote2 -x", [](FileNames& t) { t.put("pump.gct", kGct); t.ok(RNOTE2_PATH, {"-i", "pump"}); },
         RNOTE2_PATH, {"-x", "pump"}, "pump.gct", "pump.$gt"},
        {"rnote2 -d", [](FileNames& t) { t.put("pump.gct", kGct); t.ok(RNOTE2_PATH, {"-i", "pump"}); },
         RNOTE2_PATH, {"-d", "pump"}, "pump.cmt", "pump.$mt"},
        {"adsc2 -in", [](FileNames& t) { t.put("lo.prn", sdf_line("1", "A")); }, ADSC2_PATH, {"-in", "lo"}, "lo.prn",
         "lo.$bf"},
        {"adsc2 -x", [](FileNames& t) { t.put("lo.prn", sdf_line("1", "A")); t.ok(ADSC2_PATH, {"-in", "lo"}); },
         ADSC2_PATH, {"-x", "lo"}, "lo.prn", "lo.$rn"},
        {"adsc2 -rn", [](FileNames& t) { t.put("lo.prn", sdf_line("1", "A")); t.ok(ADSC2_PATH, {"-in", "lo"}); },
         ADSC2_PATH, {"-rn", "lo"}, "lo.dbf", "lo.$n3"},
        {"msgstrip", [](FileNames& t) { t.put("prog.lob", kLob); }, MSGSTRIP_PATH, {"prog"}, "prog.lob", "prog.$ob"},
        {"keybuild", [](FileNames& t) { t.put("help.hlp", "@@topic\ntext\n"); }, KEYBUILD_PATH,
         {"help.hlp", "help.ndx"}, "help.hlp", "help.$dx"},
    };
    for (const Case& c : cases) {
        for (const bool lower : {true, false}) {
            // A new folder for each round, so that neither the blocker nor the results of the last
            // round remain.
            folder_ = std::make_unique<TempDir>();
            // Has to run before the blocker exists: the setup of "rnote2 -d" starts an import,
            // which uses the same work name pump.$mt.
            c.setup(*this);
            std::string blocker = c.work;
            if (!lower) {
                // Changes the extension only, so pump.$mt becomes pump.$MT while the base name
                // keeps its case.
                std::size_t dot = blocker.find('.');
                for (std::size_t i = dot; i < blocker.size(); ++i) blocker[i] = static_cast<char>(std::toupper(blocker[i]));
            }
            // Not empty, so that no removal of a work file can take it away.
            std::filesystem::create_directory(dir().file(blocker));
            write_file(dir().file(blocker + "/inside"), "");
            // Taken after the setup and just before the run, to show that a failed run leaves the
            // user's file as it was.
            const std::string before = file(c.user_file);
            RunResult r = run(c.program, c.args);
            if (lower) {
                EXPECT_NE(r.status, 0) << c.what << ": the work file was not " << c.work;
                EXPECT_EQ(file(c.user_file), before) << c.what;
            } else {
                // The counter-check: with the folder under the upper-case name the same command
                // succeeds, so the failure in the other round comes from the name of the work
                // file.
                EXPECT_EQ(r.status, 0) << c.what << "\n" << r.out << r.err;
            }
            // Holds in both rounds: a run may fail because of the folder but must not remove or
            // replace it.
            EXPECT_TRUE(std::filesystem::is_directory(dir().file(blocker))) << c.what;
        }
    }
}

}  // namespace
