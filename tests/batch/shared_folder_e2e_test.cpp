// rnote2's imports and rebuilds write nothing outside the folder of the store they make: eight
// imports into eight stores of one folder at the same time never meet, and a run from a current
// folder it cannot write works on a store in a folder it can.
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/support/test_support.h"

using testsupport::read_file;
using testsupport::RunOptions;
using testsupport::RunResult;
using testsupport::TempDir;
using testsupport::write_file;

namespace fs = std::filesystem;

namespace {

// A text of `records` comments, each naming its store, so that a store holding another's comments
// shows in its bytes.
std::string text_of(const std::string& store, int records) {
    std::string gct;
    for (int i = 1; i <= records; ++i) {
        gct += "**HEADER**XIC RNG: " + std::to_string(i) + " 010/0" + std::to_string(i % 8) + "\n";
        gct += store + " comment " + std::to_string(i) + "\n" + std::string(static_cast<std::size_t>(i % 150), '-') + "\n";
    }
    return gct + "**END**\n";
}

TEST(SharedFolder, EightImportsAtOnceIntoOneFolderNeverMeet) {
    TempDir dir, alone;
    std::vector<std::string> names, expected;
    for (int i = 1; i <= 8; ++i) {
        const std::string name = "LINE" + std::to_string(i);
        names.push_back(name);
        // Different sizes, so the runs are at different steps when they overlap.
        const std::string gct = text_of(name, 1500 + 100 * i);
        write_file(dir.file(name + ".GCT"), gct);
        write_file(alone.file(name + ".GCT"), gct);
        // The store a run on its own makes from the same text.
        RunResult r = testsupport::run(RNOTE2_PATH, {"-i", name}, alone.path());
        ASSERT_EQ(r.status, 0) << r.err;
        expected.push_back(read_file(alone.file(name + ".CMT")));
    }
    for (int round = 0; round < 3; ++round) {
        std::vector<testsupport::Running> runs;
        for (const std::string& name : names) runs.emplace_back(RNOTE2_PATH, std::vector<std::string>{"-i", name}, dir.path());
        std::vector<std::string> left;
        for (std::size_t i = 0; i < runs.size(); ++i) {
            RunResult r = runs[i].finish();
            EXPECT_EQ(r.status, 0) << names[i] << " round " << round << r.err.substr(r.err.size() > 300 ? r.err.size() - 300 : 0);
            EXPECT_TRUE(read_file(dir.file(names[i] + ".CMT")) == expected[i]) << names[i] << " round " << round;
            left.push_back(names[i] + ".CMT");
            left.push_back(names[i] + ".GCT");
        }
        std::sort(left.begin(), left.end());
        EXPECT_EQ(dir.entries(), left) << "round " << round;
    }
}

// Whether a run with `options` in `folder` can create a file there.
bool can_write(const std::string& folder, const RunOptions& options) {
    RunResult r = testsupport::run("/bin/sh", {"-c", ": >probe"}, folder, options);
    if (testsupport::exists(folder + "/probe")) fs::remove(folder + "/probe");
    return r.status == 0;
}

TEST(SharedFolder, ARunFromAFolderItCannotWriteWorksOnAStoreInOneItCan) {
    TempDir dir;
    // The run reaches its program, the store's folder and its files as an unprivileged user, when the
    // tests run as root: a copy of the program beside them, every folder open to it.
    const std::string program = dir.file("rnote2");
    fs::copy_file(RNOTE2_PATH, program);
    const std::string here = dir.file("here"), work = dir.file("work");
    fs::create_directory(here);
    fs::create_directory(work);
    fs::permissions(dir.path(), fs::perms(0755));
    fs::permissions(program, fs::perms(0755));
    fs::permissions(work, fs::perms(0777));
    const std::string gct = text_of("P", 40);
    write_file(work + "/P.GCT", gct);
    fs::permissions(work + "/P.GCT", fs::perms(0644));
    fs::permissions(here, fs::perms(0555));

    RunOptions options;
    options.unprivileged = true;
    if (can_write(here, options)) {
        ADD_FAILURE() << "the test cannot make a folder the run may not write: it runs as root and cannot run "
                         "the program as user "
                      << testsupport::kUnprivilegedUser;
        return;
    }
    // The same steps in a folder of its own, for the bytes they must give.
    TempDir ref;
    write_file(ref.file("P.GCT"), gct);
    for (const auto& args : {std::vector<std::string>{"-i", "P"}, {"-d", "P"}, {"-x", "P"}})
        ASSERT_EQ(testsupport::run(RNOTE2_PATH, args, ref.path()).status, 0) << args[0];

    RunResult r = testsupport::run(program, {"-i", "../work/P"}, here, options);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err.find("Unable"), std::string::npos) << r.err;
    RunResult rebuilt = testsupport::run(program, {"-d", "-s", work + "/P"}, here, options);
    EXPECT_EQ(rebuilt.status, 0) << rebuilt.err;
    EXPECT_NE(rebuilt.out.find("\ndirused= 40\n"), std::string::npos) << rebuilt.out.substr(0, 300);
    EXPECT_TRUE(read_file(work + "/P.CMT") == read_file(ref.file("P.CMT")));
    EXPECT_EQ(testsupport::run(program, {"-x", "../work/P"}, here, options).status, 0);
    EXPECT_TRUE(read_file(work + "/P.GCT") == read_file(ref.file("P.GCT")));
    EXPECT_TRUE(fs::is_empty(here));
    std::vector<std::string> left;
    for (const auto& e : fs::directory_iterator(work)) left.push_back(e.path().filename().string());
    std::sort(left.begin(), left.end());
    EXPECT_EQ(left, (std::vector<std::string>{"P.CMT", "P.GCT"}));
    fs::permissions(here, fs::perms(0755));
}

}  // namespace
