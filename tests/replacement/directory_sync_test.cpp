// The sync of the folder after a replacement's rename, made to fail through the fault seam, for each
// kind of replacement: a file written as a stream, one written by a library by its name, a changed
// copy of a store, and a set of files. The new file is in place by then, but a power cut could still
// bring the old one back: the operation must fail with its "cannot replace" status and message, and
// leave the new files exactly as an undisturbed run does. A single file leaves no work file; a set
// leaves its intent, so that the next run (which completes the set) finds it after a power cut.
#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "cmtstore/codes.h"
#include "cmtstore/reorganise.h"
#include "platform/fault.h"
#include "tests/support/test_support.h"
#include "tools/adsc2/adsc2.h"
#include "tools/adsc2/adsc2_test_util.h"
#include "tools/adsc2/work_files.h"
#include "tools/keybuild/keybuild.h"
#include "tools/msgstrip/lob_test_data.h"
#include "tools/msgstrip/strip.h"
#include "tools/rnote2/gct.h"
#include "tools/rnote2/operations.h"
#include "tools/rnote2/wildcard.h"

using testsupport::read_file;
using testsupport::TempDir;
using testsupport::write_file;

namespace {

using Files = std::map<std::string, std::string>;

const std::string kGct =
    "**HEADER**XIC RNG: 12 010/04\nfirst line\nsecond line\n"
    "**HEADER**    RNG: 0013\nrung 13 text\n**END**\n";
const std::string kMoreGct = "**HEADER**    RNG: 12\nadded to 12\n**HEADER**    RNG: 40\nnew one\n**END**\n";

class DirectorySyncTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        // adsc2's reports wait for a key at a terminal: with /dev/null as input they never do.
        int fd = ::open("/dev/null", O_RDONLY);
        ::dup2(fd, 0);
        ::close(fd);
    }
    void SetUp() override {
        old_ = std::filesystem::current_path();
        std::filesystem::current_path(dir.path());  // a stray file in the current folder lands here too
        plat::fault::reset();
    }
    void TearDown() override {
        plat::fault::reset();
        std::filesystem::current_path(old_);
    }

    // Runs `op` with both streams captured into `messages`.
    int quietly(const std::function<int()>& op) {
        testing::internal::CaptureStdout();
        testing::internal::CaptureStderr();
        int status = op();
        std::fflush(stdout);
        std::fflush(stderr);
        messages = testing::internal::GetCapturedStdout();
        messages += testing::internal::GetCapturedStderr();
        return status;
    }
    Files snapshot(const std::vector<std::string>& names) {
        Files files;
        for (const std::string& name : names) files[name] = read_file(dir.file(name));
        return files;
    }
    void clear() {
        for (const std::string& name : dir.entries()) std::filesystem::remove(dir.file(name));
    }

    TempDir dir;
    std::filesystem::path old_;
    std::string messages;
};

struct Case {
    const char* what;
    std::function<void(const TempDir&)> setup;  // runs with the fault seam quiet
    std::function<int()> run;
    std::vector<std::string> replaced;  // as an undisturbed run leaves them
    int status;
    std::string message;  // part of what the failed run writes
    unsigned dir_sync = 1;  // the call of the folder sync that fails: that after the renames
    bool leaves_intent = false;  // a set: its intent P.$ST stays for the next run
};

void must(int status) { ASSERT_EQ(status, 0); }

// The statuses keybuild and msgstrip give when the new file cannot be put in place (keybuild.h,
// strip.h).
constexpr int kKeybuildNotReplaced = 4;
constexpr int kMsgstripNotReplaced = 5;

TEST_F(DirectorySyncTest, AReplacementWhoseFolderCannotBeSyncedFails) {
    const std::string base = dir.file("P");
    const Case cases[] = {
        {"rnote2 -i (by name)",
         [&](const TempDir& d) {
             write_file(d.file("P.GCT"), kMoreGct);
             must(cmt_import(base));
             write_file(d.file("P.GCT"), kGct);
         },
         [&] { return cmt_import(base); }, {"P.CMT"}, RN_E_REPLACE, "\nUnable to replace " + dir.file("P.CMT")},
        {"rnote2 -x (stream)",
         [&](const TempDir& d) {
             write_file(d.file("P.GCT"), kGct);
             must(cmt_import(base));
             write_file(d.file("P.GCT"), "an older text\n");
         },
         [&] { return cmt_extract(base, false); }, {"P.GCT"}, RN_E_TEXT_WRITE, "\nUnable to write " + dir.file("P.GCT")},
        {"rnote2 -d (by name)",
         [&](const TempDir& d) {
             write_file(d.file("P.GCT"), kGct);
             must(cmt_import(base));
         },
         [&] { return cmt_defragment(base); }, {"P.CMT"}, REORG_REPLACE,
         "\nUnable to replace " + dir.file("P.CMT") + " with " + dir.file("P.$MT")},
        {"rnote2 -m (a copy)",
         [&](const TempDir& d) {
             write_file(d.file("P.GCT"), kGct);
             must(cmt_import(base));
             write_file(d.file("P.GCT"), kMoreGct);
         },
         [&] { return cmt_merge(base); }, {"P.CMT"}, RN_E_REPLACE, "\nUnable to replace " + dir.file("P.CMT") + "  err= 12"},
        {"rnote2 -w (a copy)",
         [&](const TempDir& d) {
             write_file(d.file("P.GCT"), kGct);
             must(cmt_import(base));
         },
         [&] { return cmt_wildcard(base); }, {"P.CMT"}, RN_E_REPLACE,
         "\nUnable to replace " + dir.file("P.CMT") + ". err= 12"},
        {"adsc2 -in (a set of files)",
         [&](const TempDir& d) {
             write_file(d.file("P.PRN"), adsc2test::written_line("030/00", "OLD"));
             must(run_import(base, true));
             write_file(d.file("P.PRN"), adsc2test::written_line("010/07", "PUMP 1") + adsc2test::written_line("020/01", "VALVE"));
         },
         [&] { return int{run_import(base, true)}; }, {"P.DBF", "P.AN2", "P.DBT", "P.DUP"}, ADSC_REPLACE,
         "\nERROR=56 Unable to replace \"" + dir.file("P.DUP") + "\" now: the next run on " + base +
             " completes the replacement",
         2, true},
        {"adsc2 -x (stream)",
         [&](const TempDir& d) {
             write_file(d.file("P.PRN"), adsc2test::written_line("010/07", "PUMP 1"));
             must(run_import(base, true));
             write_file(d.file("P.PRN"), "the old export\r\n");
         },
         [&] { return int{run_export(base)}; }, {"P.PRN"}, ADSC_REPLACE,
         "\nERROR=56 Unable to replace \"" + dir.file("P.PRN") + "\""},
        {"adsc2 -rn (a set of files)",
         [&](const TempDir& d) {
             write_file(d.file("P.PRN"), adsc2test::written_line("010/07", "PUMP 1") + adsc2test::written_line("020/01", "VALVE"));
             must(run_import(base, true));
         },
         [&] { return int{run_reindex(base, true)}; }, {"P.DBF", "P.AN2"}, ADSC_REPLACE,
         "\nERROR=56 Unable to replace \"" + dir.file("P.AN2") + "\" now: the next run on " + base +
             " completes the replacement",
         2, true},
        {"keybuild (by name)",
         [&](const TempDir& d) {
             write_file(d.file("h.hlp"), "@@first\ntext\n@@second\nmore text\n");
             write_file(d.file("h.ndx"), "the old index");
         },
         [&] {
             char* buffer = nullptr;
             std::size_t size = 0;
             std::FILE* out = open_memstream(&buffer, &size);
             int status = build_help_index(dir.file("h.hlp"), dir.file("h.ndx"), out);
             std::fclose(out);
             std::fputs(std::string(buffer, size).c_str(), stdout);
             std::free(buffer);
             return status;
         },
         {"h.ndx"}, kKeybuildNotReplaced, "\nUnable to replace: '" + dir.file("h.ndx") + "'"},
        {"msgstrip (stream)",
         [&](const TempDir& d) {
             write_file(d.file("P.LOB"), lobtest::kSignature + lobtest::record(1, "rung") + lobtest::record(0xA9, "messages"));
         },
         [&] { return strip_message_area(base); }, {"P.LOB"}, kMsgstripNotReplaced, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        clear();
        quietly([&] {
            c.setup(dir);
            return 0;
        });
        ASSERT_FALSE(HasFatalFailure()) << messages;
        ASSERT_EQ(quietly(c.run), 0) << messages;
        const Files undisturbed = snapshot(c.replaced);

        clear();
        quietly([&] {
            c.setup(dir);
            return 0;
        });
        plat::fault::reset();
        plat::fault::fail_at(plat::Op::dir_sync, c.dir_sync);
        const int status = quietly(c.run);
        EXPECT_GE(plat::fault::calls(plat::Op::dir_sync), c.dir_sync);
        plat::fault::reset();
        EXPECT_EQ(status, c.status) << messages;
        EXPECT_NE(messages.find(c.message), std::string::npos) << messages;
        EXPECT_EQ(snapshot(c.replaced), undisturbed);
        if (c.leaves_intent) {
            EXPECT_TRUE(testsupport::exists(dir.file("P.$ST")));
            // The next run finds every file in place already, syncs the folder and says so.
            EXPECT_EQ(quietly([&] { return int{recover_database(base)}; }), 0) << messages;
            EXPECT_NE(messages.find("Completed the replacement of "), std::string::npos) << messages;
            EXPECT_EQ(snapshot(c.replaced), undisturbed);
        }
        for (const std::string& name : dir.entries()) EXPECT_EQ(name.find('$'), std::string::npos) << name;
    }
}

}  // namespace
