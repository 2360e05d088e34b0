// Every operation that replaces a user's file, run end to end with the built programs: the file it
// leaves has the permission bits of the file it replaced, and (where the test may give them, as root)
// its owner and group; no work file is left behind, and none is taken that the run did not make.
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "tests/support/test_support.h"
#include "tools/adsc2/adsc2_test_util.h"
#include "tools/msgstrip/lob_test_data.h"

using testsupport::read_file;
using testsupport::RunResult;
using testsupport::TempDir;
using testsupport::write_file;

namespace {

// Owner and group the replaced files are given first, when the test runs as root.
constexpr uid_t kOtherOwner = testsupport::kUnprivilegedUser;
constexpr gid_t kOtherGroup = testsupport::kUnprivilegedGroup;

bool may_change_owner() { return ::geteuid() == 0; }

const std::string kGct =
    "**HEADER**XIC RNG: 12 010/04\nfirst line\nsecond line\n"
    "**HEADER**    RNG: 0013\nrung 13 text\n"
    "**HEADER**OTE RNG: 20 011/00\n" + std::string(300, 'x') + "\n**END**\n";
const std::string kMoreGct = "**HEADER**    RNG: 12\nadded to 12\n**HEADER**    RNG: 40\nnew one\n**END**\n";

const std::string kPrn = adsc2test::written_line("010/07", "PUMP 1") + adsc2test::written_line("020/01", "VALVE") + adsc2test::written_line("010/07", "AGAIN");

const std::string kLob = lobtest::kSignature + lobtest::record(1, "rung") + lobtest::record(0xA9, "messages") + lobtest::record(2, "x");

struct Case {
    const char* what;
    std::string program;
    std::vector<std::string> args;
    // Makes the files the run starts from (running the programs where that is simplest).
    std::function<void(const TempDir&)> setup;
    std::vector<std::string> replaced;  // the files whose permissions must survive
    int status;
};

RunResult run(const TempDir& dir, const std::string& program, const std::vector<std::string>& args) {
    return testsupport::run(program, args, dir.path());
}

void must_run(const TempDir& dir, const std::string& program, const std::vector<std::string>& args) {
    RunResult r = run(dir, program, args);
    ASSERT_EQ(r.status, 0) << program << " " << args[0] << "\n" << r.out << r.err;
}

const std::vector<Case>& cases() {
    static const std::vector<Case> all = {
        {"rnote2 -i over a store", RNOTE2_PATH, {"-i", "P"},
         [](const TempDir& d) {
             write_file(d.file("P.GCT"), kMoreGct);
             must_run(d, RNOTE2_PATH, {"-i", "P"});
             write_file(d.file("P.GCT"), kGct);
         },
         {"P.CMT"}, 0},
        {"rnote2 -x", RNOTE2_PATH, {"-x", "P"},
         [](const TempDir& d) {
             write_file(d.file("P.GCT"), kGct);
             must_run(d, RNOTE2_PATH, {"-i", "P"});
             write_file(d.file("P.GCT"), "an older text\n");
         },
         {"P.GCT"}, 0},
        {"rnote2 -d", RNOTE2_PATH, {"-d", "P"},
         [](const TempDir& d) {
             write_file(d.file("P.GCT"), kGct);
             must_run(d, RNOTE2_PATH, {"-i", "P"});
             write_file(d.file("P.GCT"), kMoreGct);
             must_run(d, RNOTE2_PATH, {"-m", "P"});
         },
         {"P.CMT"}, 0},
        {"rnote2 -f", RNOTE2_PATH, {"-f3", "P"},
         [](const TempDir& d) {
             write_file(d.file("P.GCT"), kGct);
             must_run(d, RNOTE2_PATH, {"-i", "P"});
         },
         {"P.CMT"}, 0},
        {"rnote2 -b", RNOTE2_PATH, {"-b64", "P"},
         [](const TempDir& d) {
             write_file(d.file("P.GCT"), kGct);
             must_run(d, RNOTE2_PATH, {"-i", "P"});
         },
         {"P.CMT"}, 0},
        {"rnote2 -m", RNOTE2_PATH, {"-m", "P"},
         [](const TempDir& d) {
             write_file(d.file("P.GCT"), kGct);
             must_run(d, RNOTE2_PATH, {"-i", "P"});
             write_file(d.file("P.GCT"), kMoreGct);
         },
         {"P.CMT"}, 0},
        // The text ends inside a record: the merge fails and puts its copy of the store back.
        {"rnote2 -m that fails", RNOTE2_PATH, {"-m", "P"},
         [](const TempDir& d) {
             write_file(d.file("P.GCT"), kGct);
             must_run(d, RNOTE2_PATH, {"-i", "P"});
             write_file(d.file("P.GCT"), "**HEADER**    RNG: 12\nno end\n");
         },
         {"P.CMT"}, 24},
        {"rnote2 -w", RNOTE2_PATH, {"-w", "P"},
         [](const TempDir& d) {
             write_file(d.file("P.GCT"), kGct);
             must_run(d, RNOTE2_PATH, {"-i", "P"});
         },
         {"P.CMT"}, 0},
        {"adsc2 -in over a database", ADSC2_PATH, {"-in", "P"},
         [](const TempDir& d) {
             write_file(d.file("P.PRN"), adsc2test::written_line("030/00", "OLD"));
             must_run(d, ADSC2_PATH, {"-in", "P"});
             write_file(d.file("P.PRN"), kPrn);
         },
         {"P.DBF", "P.AN2", "P.DBT"}, 0},
        {"adsc2 -x", ADSC2_PATH, {"-x", "P"},
         [](const TempDir& d) {
             write_file(d.file("P.PRN"), kPrn);
             must_run(d, ADSC2_PATH, {"-in", "P"});
             write_file(d.file("P.PRN"), "the old export\r\n");
         },
         {"P.PRN"}, 0},
        {"adsc2 -rn", ADSC2_PATH, {"-rn", "P"},
         [](const TempDir& d) {
             write_file(d.file("P.PRN"), kPrn);
             must_run(d, ADSC2_PATH, {"-in", "P"});
         },
         {"P.DBF", "P.AN2"}, 0},
        {"keybuild over an index", KEYBUILD_PATH, {"h.hlp", "h.ndx"},
         [](const TempDir& d) {
             write_file(d.file("h.hlp"), "@@first\ntext\n@@second\nmore text\n");
             write_file(d.file("h.ndx"), "the old index");
         },
         {"h.ndx"}, 0},
        {"msgstrip", MSGSTRIP_PATH, {"P"}, [](const TempDir& d) { write_file(d.file("P.LOB"), kLob); }, {"P.LOB"}, 0},
    };
    return all;
}

TEST(KeepsPermissions, EveryReplacedFileKeepsItsModeOwnerAndGroup) {
    for (const Case& c : cases()) {
        for (mode_t mode : {mode_t{0640}, mode_t{0664}}) {
            SCOPED_TRACE(std::string(c.what) + " mode " + std::to_string(mode));
            TempDir dir;
            ASSERT_NO_FATAL_FAILURE(c.setup(dir));
            std::vector<std::string> before;
            for (const std::string& name : c.replaced) {
                const std::string path = dir.file(name);
                before.push_back(read_file(path));
                ASSERT_EQ(::chmod(path.c_str(), mode), 0) << name;
                if (may_change_owner()) {
                    ASSERT_EQ(::chown(path.c_str(), kOtherOwner, kOtherGroup), 0) << name;
                }
            }
            RunResult r = run(dir, c.program, c.args);
            ASSERT_EQ(r.status, c.status) << r.out << r.err;
            for (std::size_t i = 0; i < c.replaced.size(); ++i) {
                const std::string path = dir.file(c.replaced[i]);
                struct stat st {};
                ASSERT_EQ(::stat(path.c_str(), &st), 0) << c.replaced[i];
                EXPECT_EQ(st.st_mode & 07777, mode) << c.replaced[i];
                if (may_change_owner()) {
                    EXPECT_EQ(st.st_uid, kOtherOwner) << c.replaced[i];
                    EXPECT_EQ(st.st_gid, kOtherGroup) << c.replaced[i];
                }
                // A run that failed left the file byte for byte.
                if (c.status != 0) {
                    EXPECT_TRUE(read_file(path) == before[i]) << c.replaced[i];
                }
            }
            for (const std::string& name : dir.entries()) EXPECT_EQ(name.find('$'), std::string::npos) << name;
        }
    }
}

// A merge that fails on a store nobody may write puts back a store nobody may write, not a new
// writable file.
TEST(KeepsPermissions, AFailedMergePutsBackAReadOnlyStore) {
    TempDir dir;
    write_file(dir.file("P.GCT"), kGct);
    ASSERT_NO_FATAL_FAILURE(must_run(dir, RNOTE2_PATH, {"-i", "P"}));
    const std::string store = read_file(dir.file("P.CMT"));
    write_file(dir.file("P.GCT"), "**HEADER**    RNG: 12\nno end\n");
    ASSERT_EQ(::chmod(dir.file("P.CMT").c_str(), 0444), 0);
    if (may_change_owner()) {
        ASSERT_EQ(::chown(dir.file("P.CMT").c_str(), kOtherOwner, kOtherGroup), 0);
    }
    RunResult r = run(dir, RNOTE2_PATH, {"-m", "P"});
    EXPECT_NE(r.status, 0);
    struct stat st {};
    ASSERT_EQ(::stat(dir.file("P.CMT").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, mode_t{0444});
    if (may_change_owner()) {
        EXPECT_EQ(st.st_gid, kOtherGroup);
    }
    EXPECT_TRUE(read_file(dir.file("P.CMT")) == store);
    EXPECT_EQ(dir.entries(), (std::vector<std::string>{"P.CMT", "P.GCT"}));
}

// An interrupted merge of an older version, which changed the store in place, may have left P.$MT as
// the only whole copy of the store. A run that fails before it comes to write its own P.$MT leaves
// that file alone; the merge looks at the store before it copies it there.
TEST(KeepsPermissions, ARunThatFailsBeforeItsWorkFileLeavesALeftoverAlone) {
    const struct {
        std::vector<std::string> args;
        const char* leftover;
    } cases[] = {
        {{"-m", "P"}, "P.$MT"}, {{"-d", "P"}, "P.$MT"}, {{"-f3", "P"}, "P.$MT"}, {{"-w", "P"}, "P.$MT"},
        {{"-i", "Q"}, "Q.$MT"},
        {{"-x", "P"}, "P.$GT"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args[0]);
        TempDir dir;
        write_file(dir.file("P.CMT"), "not a store");  // what the interrupted merge left
        write_file(dir.file(c.leftover), "the copy");
        RunResult r = run(dir, RNOTE2_PATH, c.args);  // Q.GCT is missing
        EXPECT_NE(r.status, 0);
        EXPECT_EQ(read_file(dir.file(c.leftover)), "the copy");
        EXPECT_EQ(read_file(dir.file("P.CMT")), "not a store");
    }
}

}  // namespace
