// Every operation that changes a user's file, killed at each point of its run as a kill -9 or a power
// cut there would end it, then the files it leaves looked at and the same command run again.
//
// Each command is a program's real main (tests/programs/mains.h) run with its command line in a
// child process (tests/support/child_run.h), which the fault seam's kill switch ends as it enters a
// call: for each kind of call that can change what a file holds or whether it is there (open, which
// may create or truncate; write; flush; sync; truncate; close, which hands on what a stream still
// buffers; remove; rename; the sync of a folder; permissions), every call from the first to the last
// of an undisturbed run, one run each. Reads and seeks are left out: a kill as one is entered leaves
// the files as a kill at the next call of those kinds does. After each kill:
//  - each user file holds its old content or its complete new content, byte for byte (absent when
//    it was absent);
//  - a database's files are the old set or the new set, unless the kill left the intent of an
//    interrupted replacement: then each is old or new, and the next adsc2 run on the database
//    completes the set (or, for an intent written only in part, removes it), saying so in one line,
//    after which the set is whole;
//  - a listing holds its old lines and the beginning of the new ones;
//  - the same command run again succeeds, with the complete result of a run from the state the kill
//    left (the old files, or the new ones), and leaves no work file behind.
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "platform/clock.h"
#include "platform/fault.h"
#include "tests/programs/mains.h"
#include "tests/support/child_run.h"
#include "tests/support/test_support.h"
#include "tools/adsc2/adsc2_test_util.h"
#include "tools/adsc2/work_files.h"
#include "tools/msgstrip/lob_test_data.h"

namespace fs = std::filesystem;
using testsupport::ChildResult;
using testsupport::TempDir;

namespace {

using Files = std::map<std::string, std::string>;

constexpr plat::Op kKinds[] = {plat::Op::open,  plat::Op::write,  plat::Op::flush,    plat::Op::sync,
                               plat::Op::truncate, plat::Op::close, plat::Op::remove, plat::Op::rename,
                               plat::Op::dir_sync, plat::Op::permissions};

// The clock of every run, so that the dates in data-file headers and listings repeat.
constexpr std::int64_t kClock = 1700000000;

// Every file under `dir`, by its name relative to it, with its bytes.
Files snapshot(const std::string& dir) {
    Files files;
    for (const auto& e : fs::recursive_directory_iterator(dir))
        if (e.is_regular_file()) files[fs::relative(e.path(), dir).string()] = testsupport::read_file(e.path());
    return files;
}

// Makes `dir` hold exactly `files` (subfolders kept).
void restore(const std::string& dir, const Files& files) {
    for (const auto& e : fs::recursive_directory_iterator(dir))
        if (e.is_regular_file()) fs::remove(e.path());
    for (const auto& [name, bytes] : files) testsupport::write_file(dir + "/" + name, bytes);
}

std::optional<std::string> value(const Files& files, const std::string& name) {
    auto it = files.find(name);
    if (it == files.end()) return std::nullopt;
    return it->second;
}

// A file's value for a failure message: its size and where it differs from `other`, not its bytes.
std::string describe(const std::optional<std::string>& file, const std::optional<std::string>& other) {
    if (!file) return "absent";
    std::size_t at = 0;
    while (other && at < file->size() && at < other->size() && (*file)[at] == (*other)[at]) ++at;
    return std::to_string(file->size()) + " bytes" + (other ? ", differing from byte " + std::to_string(at) : "");
}

// True when every one of `names` has the same value (or absence) in both.
bool same(const Files& a, const Files& b, const std::vector<std::string>& names) {
    for (const std::string& name : names)
        if (value(a, name) != value(b, name)) return false;
    return true;
}

// Runs `command` in a child from `dir`, with the fixed clock; `arm` arms the seam first.
ChildResult run(const std::string& dir, const std::function<int()>& command, const std::function<void()>& arm = {}) {
    return testsupport::run_in_child(
        [&] {
            plat::fix_clock(kClock);
            if (arm) arm();
            return command();
        },
        dir);
}

// The command's calls of each kind in an undisturbed run from the current files of `dir`.
std::map<plat::Op, unsigned> count_calls(const std::string& dir, const std::function<int()>& command) {
    TempDir side;
    const std::string counts = side.file("counts");
    const ChildResult r = run(dir, [&] {
        const int status = command();
        std::ofstream out(counts);
        for (plat::Op kind : kKinds) out << plat::fault::calls(kind) << "\n";
        return status;
    });
    EXPECT_EQ(r.status, 0) << r.err;
    std::map<plat::Op, unsigned> calls;
    std::istringstream in(testsupport::read_file(counts));
    for (plat::Op kind : kKinds) in >> calls[kind];
    return calls;
}

struct Scenario {
    const char* name;
    std::function<void(const std::string& dir)> setup;  // makes the old files (in a child where it runs a program)
    std::function<int()> command;                        // the operation, run from the folder
    std::vector<std::string> files;                      // each old or new on its own
    std::vector<std::string> set;                        // a database's files: the old set or the new set
    std::vector<std::string> listings;                   // appended to
    std::string database;                                // adsc2: its base name, whose intent may be left
};

std::ostream& operator<<(std::ostream& out, const Scenario& s) { return out << s.name; }

// --- The commands: each program's real main (tests/programs/mains.h), run in a child. ------------

std::function<int()> rnote2(std::vector<std::string> args) {
    args.push_back("PLANT");
    return [args] { return testsupport::call_main(rnote2_main, "rnote2", args); };
}
std::function<int()> adsc2(std::vector<std::string> args) {
    return [args] { return testsupport::call_main(adsc2_main, "adsc2", args); };
}

// Runs a setup step in a child from `dir`; it must succeed.
void must(const std::string& dir, const std::function<int()>& step) {
    const ChildResult r = run(dir, step);
    ASSERT_EQ(r.status, 0) << r.err;
}

void put(const std::string& dir, const std::string& name, const std::string& bytes) {
    testsupport::write_file(dir + "/" + name, bytes);
}

// --- The files. --------------------------------------------------------------------------------------

const std::string kGct =
    "**HEADER**XIC RNG: 12 010/04\nfirst line\nsecond line\n"
    "**HEADER**    RNG: 0013\nrung 13 text\n"
    "**HEADER**OTE RNG: 14\n" +
    std::string(150, 'x') + "\n**END**\n";
const std::string kOtherGct = "**HEADER**    RNG: 3\nanother store\n**HEADER**    RNG: 4\nand its second comment\n**END**\n";
const std::string kMergeGct =
    "**HEADER**    RNG: 12\nadded to 12\n"
    "**HEADER**    RNG: 13\n" +
    std::string(200, 'm') + "\n**HEADER**OTE RNG: 40\nnew one\n**END**\n";

// A store with free blocks inside: comments merged into it were written anew and their old blocks
// freed.
void fragmented_store(const std::string& dir) {
    put(dir, "PLANT.GCT", kGct);
    must(dir, rnote2({"-i"}));
    put(dir, "PLANT.GCT", kMergeGct);
    must(dir, rnote2({"-m"}));
    fs::remove(dir + "/PLANT.GCT");
}

std::string sdf(std::initializer_list<std::pair<const char*, const char*>> lines) {
    std::string text;
    for (const auto& [address, tag] : lines) text += adsc2test::sdf_line(address, tag);
    return text;
}

const std::string kOldSdf = sdf({{"010/07", "PUMP 1"}, {"020/01", "VALVE"}, {"030", "MOTOR"}, {"T040", "TIMER"}});

void old_database(const std::string& dir) {
    put(dir, "PLANT.PRN", kOldSdf);
    must(dir, adsc2({"-in", "PLANT"}));
}

const std::string kHelp = "@@OVERVIEW\nthe overview\n@@PUMPS\nabout pumps\n@@VALVES\nabout valves\n@@PUMPS\nagain\n";

std::vector<Scenario> scenarios() {
    const std::vector<std::string> store = {"PLANT.CMT"};
    return {
        {"rnote2_import_over_a_store",
         [](const std::string& dir) {
             put(dir, "PLANT.GCT", kOtherGct);
             must(dir, rnote2({"-i"}));
             put(dir, "PLANT.GCT", kGct);
         },
         rnote2({"-i"}), store, {}, {}, ""},
        {"rnote2_merge",
         [](const std::string& dir) {
             put(dir, "PLANT.GCT", kGct);
             must(dir, rnote2({"-i"}));
             put(dir, "PLANT.GCT", kMergeGct);
         },
         rnote2({"-m"}), store, {}, {}, ""},
        {"rnote2_extract",
         [](const std::string& dir) {
             put(dir, "PLANT.GCT", kGct);
             must(dir, rnote2({"-i"}));
             put(dir, "PLANT.GCT", kOtherGct);
         },
         rnote2({"-x"}), {"PLANT.GCT", "PLANT.CMT"}, {}, {}, ""},
        {"rnote2_defragment", fragmented_store, rnote2({"-d"}),
         store, {}, {}, ""},
        {"rnote2_fat_size", fragmented_store, rnote2({"-f6"}),
         store, {}, {}, ""},
        {"rnote2_block_size", fragmented_store, rnote2({"-b64"}),
         store, {}, {}, ""},
        {"rnote2_wildcard", fragmented_store, rnote2({"-w"}),
         store, {}, {}, ""},
        {"adsc2_import_over_a_database",
         [](const std::string& dir) {
             old_database(dir);
             put(dir, "PLANT.PRN", sdf({{"020/01", "VALVE 2"}, {"050/17", "LAMP"}, {"020/01", "VALVE 3"}}));
         },
         adsc2({"-in", "PLANT"}), {"PLANT.PRN"},
         {"PLANT.DBF", "PLANT.AN2", "PLANT.DBT", "PLANT.DUP"}, {"PLANT.LOG"}, "PLANT"},
        {"adsc2_merge_new_wins",
         [](const std::string& dir) {
             old_database(dir);
             put(dir, "EXTRA.PRN", sdf({{"020/01", "VALVE 2"}, {"050/17", "LAMP"}, {"030", "MOTOR 2"}}));
         },
         adsc2({"-mn", "PLANT", "EXTRA"}),
         {"PLANT.DBT", "EXTRA.PRN"}, {"PLANT.DBF", "PLANT.AN2", "EXTRA.DUP"}, {"PLANT.LOG"}, "PLANT"},
        // The text in another folder: the duplicates are replaced there, with the database here.
        {"adsc2_merge_old_wins",
         [](const std::string& dir) {
             old_database(dir);
             fs::create_directory(dir + "/in");
             put(dir, "in/EXTRA.PRN", sdf({{"020/01", "VALVE 2"}, {"050/17", "LAMP"}}));
             put(dir, "in/EXTRA.DUP", "the duplicates of an older merge");
         },
         adsc2({"-mo", "PLANT", "in/EXTRA"}),
         {"PLANT.DBT", "in/EXTRA.PRN"}, {"PLANT.DBF", "PLANT.AN2", "in/EXTRA.DUP"}, {"PLANT.LOG"}, "PLANT"},
        {"adsc2_export",
         [](const std::string& dir) {
             old_database(dir);
             put(dir, "PLANT.PRN", "the old export\r\n");
         },
         adsc2({"-x", "PLANT"}),
         {"PLANT.PRN", "PLANT.DBF", "PLANT.AN2"}, {}, {}, "PLANT"},
        {"adsc2_reindex",
         [](const std::string& dir) {
             old_database(dir);
             std::vector<std::string> records;
             for (const char* a : {"010/07", "020/01", "10/7", "030", "020/01", "bad!"})
                 records.push_back(adsc2test::descriptor_record(a, std::string("R") + a));
             records.push_back(adsc2test::descriptor_record("040", "DELETED", 'N', '*'));
             put(dir, "PLANT.DBF", adsc2test::descriptor_dbf(records));
         },
         adsc2({"-rn", "PLANT"}), {"PLANT.DBT"},
         {"PLANT.DBF", "PLANT.AN2", "PLANT.DUP"}, {"PLANT.LOG"}, "PLANT"},
        // Without duplicates the older duplicates file goes with the set.
        {"adsc2_reindex_without_duplicates",
         [](const std::string& dir) {
             old_database(dir);
             put(dir, "PLANT.DUP", "the duplicates of an older run\r\n");
         },
         adsc2({"-ro", "PLANT"}), {"PLANT.DBT"},
         {"PLANT.DBF", "PLANT.AN2", "PLANT.DUP"}, {"PLANT.LOG"}, "PLANT"},
        {"keybuild_over_an_index",
         [](const std::string& dir) {
             put(dir, "help.hlp", "@@OLD\nan older help file\n");
             must(dir, [] { return testsupport::call_main(keybuild_main, "keybuild", {"help.hlp", "help.ndx"}); });
             put(dir, "help.hlp", kHelp);
         },
         [] { return testsupport::call_main(keybuild_main, "keybuild", {"help.hlp", "help.ndx"}); }, {"help.ndx"}, {}, {}, ""},
        {"msgstrip",
         [](const std::string& dir) {
             put(dir, "PLANT.LOB",
                 lobtest::kSignature + lobtest::record(1, "rung one") + lobtest::record(2, std::string(300, 'r')) +
                     lobtest::record(0xA9, "the messages") + lobtest::record(3, "after them"));
         },
         [] { return testsupport::call_main(msgstrip_main, "msgstrip", {"PLANT"}); }, {"PLANT.LOB"}, {}, {}, ""},
    };
}

class CrashTest : public ::testing::TestWithParam<Scenario> {};

TEST_P(CrashTest, AKillAtAnyPointLeavesOldOrCompleteFilesAndTheRunCanBeRepeated) {
    const Scenario& sc = GetParam();
    TempDir dir;
    sc.setup(dir.path());
    ASSERT_FALSE(HasFatalFailure());
    const Files start = snapshot(dir.path());
    const std::map<plat::Op, unsigned> calls = count_calls(dir.path(), sc.command);
    const Files done = snapshot(dir.path());
    ASSERT_FALSE(same(start, done, sc.files) && same(start, done, sc.set)) << "the command changed nothing";
    // The complete result of a second run, from the new files.
    ASSERT_EQ(run(dir.path(), sc.command).status, 0);
    const Files again = snapshot(dir.path());

    std::vector<std::string> user = sc.files;
    user.insert(user.end(), sc.set.begin(), sc.set.end());
    const std::string intent = sc.database.empty() ? "" : sc.database + ".$ST";
    // What a run appends to a listing: from the old files, or from the new ones.
    auto appended = [&](const std::string& listing, bool from_new) {
        return from_new ? again.at(listing).substr(done.at(listing).size())
                        : done.at(listing).substr(start.at(listing).size());
    };

    unsigned kills = 0, completed = 0, removed = 0;
    for (plat::Op kind : kKinds) {
        for (unsigned n = 1; n <= calls.at(kind); ++n) {
            const std::string what = std::string(plat::op_name(kind)) + " " + std::to_string(n);
            SCOPED_TRACE("killed as it entered " + what);
            restore(dir.path(), start);
            const ChildResult killed = run(dir.path(), sc.command, [&] { plat::fault::kill_at(kind, n); });
            ASSERT_TRUE(killed.killed) << "status " << killed.status << killed.err;
            ++kills;
            const Files left = snapshot(dir.path());

            for (const std::string& name : user) {
                EXPECT_TRUE(value(left, name) == value(start, name) || value(left, name) == value(done, name))
                    << name << ": " << describe(value(left, name), value(done, name)) << " (new: "
                    << describe(value(done, name), std::nullopt) << ")";
            }
            const bool interrupted = !intent.empty() && left.count(intent) > 0;
            if (!interrupted) {
                EXPECT_TRUE(same(left, start, sc.set) || same(left, done, sc.set)) << "a set neither old nor new";
            }
            for (const std::string& name : sc.listings) {
                EXPECT_TRUE(left.at(name).starts_with(start.at(name)) && done.at(name).starts_with(left.at(name)))
                    << name << ":\n" << left.at(name);
            }

            // The next run on the database finds what the kill interrupted first.
            Files whole = left;
            std::string recovery_line;
            if (!intent.empty()) {
                const ChildResult r = run(dir.path(), [&] { return int{recover_database(sc.database)}; });
                EXPECT_EQ(r.status, 0) << r.err;
                whole = snapshot(dir.path());
                EXPECT_EQ(whole.count(intent), 0u);
                if (interrupted) {
                    recovery_line = r.err;
                    EXPECT_TRUE(r.err.ends_with("\n") && r.err.find('\n') == r.err.size() - 1) << r.err;
                    if (r.err.starts_with("Completed the replacement of ")) {
                        ++completed;
                        EXPECT_TRUE(same(whole, done, sc.set)) << "completed, but not the new set";
                    } else {
                        ++removed;
                        EXPECT_TRUE(r.err.starts_with("Removed " + intent + ": ")) << r.err;
                        EXPECT_TRUE(same(whole, start, sc.set)) << "removed, but not the old set";
                    }
                } else {
                    EXPECT_EQ(r.err, "");
                }
                EXPECT_TRUE(same(whole, start, sc.set) || same(whole, done, sc.set)) << "a set neither old nor new";
            }
            const bool was_done = same(whole, done, user) && !same(whole, start, user);
            EXPECT_TRUE(was_done || same(whole, start, user)) << "the files are of two runs";

            // The same command again, from what the kill left: it completes what was interrupted
            // itself, and its result is that of a run from the old files or from the new ones.
            restore(dir.path(), left);
            const ChildResult rerun = run(dir.path(), sc.command);
            EXPECT_EQ(rerun.status, 0) << rerun.err;
            EXPECT_TRUE(rerun.err.starts_with(recovery_line)) << rerun.err;
            const Files after = snapshot(dir.path());
            const Files& expected = was_done ? again : done;
            for (const std::string& name : user) {
                EXPECT_TRUE(value(after, name) == value(expected, name))
                    << name << ": " << describe(value(after, name), value(expected, name));
            }
            for (const std::string& name : sc.listings) EXPECT_EQ(after.at(name), left.at(name) + appended(name, was_done)) << name;
            for (const auto& [name, bytes] : after) EXPECT_EQ(name.find('$'), std::string::npos) << name << " left";
            if (HasFailure()) return;  // one kill point's report is enough to go on
        }
    }
    EXPECT_GT(kills, 0u);
    // A set is replaced through its intent: some kills came between its renames, and some while it
    // was being written.
    if (!sc.set.empty()) {
        EXPECT_GT(completed, 0u);
        EXPECT_GT(removed, 0u);
    }
    std::printf("%s: %u kill points, %u interrupted replacements completed, %u intents removed\n", sc.name, kills,
                completed, removed);
}

INSTANTIATE_TEST_SUITE_P(EveryOperation, CrashTest, ::testing::ValuesIn(scenarios()),
                         [](const ::testing::TestParamInfo<Scenario>& info) { return std::string(info.param.name); });

}  // namespace
