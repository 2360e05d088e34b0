#include "platform/file_set.h"

#include <sys/stat.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/fault.h"
#include "platform/file_system.h"
#include "tests/support/child_run.h"
#include "tests/support/test_support.h"

using testsupport::exists;
using testsupport::read_file;
using testsupport::TempDir;
using testsupport::write_file;

namespace {

// A set of three: A.DAT replaced, sub/B.DAT made new (it was absent, in another folder), C.DAT
// replaced last. Names are relative to the folder the set is committed from.
struct Member {
    const char* target;
    const char* work;
    const char* backup;
    const char* old_bytes;  // nullptr: the target is absent before
    const char* new_bytes;
};
const Member kMembers[] = {
    {"A.DAT", "A.$WK", "A.$BK", "old A", "new A, longer"},
    {"sub/B.DAT", "sub/B.$WK", "sub/B.$BK", nullptr, "new B"},
    {"C.DAT", "C.$WK", "", "old C", "new C"},
};
constexpr const char* kIntent = "S.$ST";

using Files = std::map<std::string, std::string>;  // every file under the folder, with its bytes

class FileSetTest : public ::testing::Test {
protected:
    void SetUp() override {
        plat::fault::reset();
        ::mkdir(dir.file("sub").c_str(), 0755);
    }
    void TearDown() override { plat::fault::reset(); }

    std::string at(const std::string& name) const { return dir.file(name); }

    // The targets as they were, and the work files with the new bytes.
    void prepare() {
        for (const std::string& name : files_now()) std::remove(at(name).c_str());
        for (const Member& m : kMembers) {
            if (m.old_bytes) write_file(at(m.target), m.old_bytes);
            write_file(at(m.work), m.new_bytes);
        }
    }
    // Every file under the folder (the folder sub/ itself left out), as a name relative to it.
    std::vector<std::string> files_now() const {
        std::vector<std::string> names;
        for (const auto& e : std::filesystem::recursive_directory_iterator(dir.path())) {
            if (e.is_directory() && e.path().filename() == "sub") continue;
            names.push_back(std::filesystem::relative(e.path(), dir.path()).string());
        }
        return names;
    }
    Files snapshot() const {
        Files files;
        for (const std::string& name : files_now()) files[name] = read_file(at(name));
        return files;
    }
    static Files targets(const Files& files) {
        Files t;
        for (const Member& m : kMembers)
            if (files.count(m.target)) t[m.target] = files.at(m.target);
        return t;
    }
    static Files old_targets() {
        Files t;
        for (const Member& m : kMembers)
            if (m.old_bytes) t[m.target] = m.old_bytes;
        return t;
    }
    static Files new_targets() {
        Files t;
        for (const Member& m : kMembers) t[m.target] = m.new_bytes;
        return t;
    }

    // Commits the set from `folder` + the members' names (a folder of "" means the current one).
    plat::SetCommit commit(const std::string& folder, std::string& failed, const std::function<bool()>& decided = {}) {
        std::vector<std::unique_ptr<plat::WorkFile>> works;
        std::vector<plat::SetMember> members;
        for (const Member& m : kMembers) {
            works.push_back(std::make_unique<plat::WorkFile>(folder + m.work, folder + m.target));
            works.back()->claim();
        }
        for (std::size_t i = 0; i < works.size(); ++i)
            members.push_back({*works[i], *kMembers[i].backup ? folder + kMembers[i].backup : ""});
        return plat::commit_set(members, folder + kIntent, failed, decided);
    }

    TempDir dir;
};

TEST_F(FileSetTest, ACommitPutsEveryFileInPlaceAfterItsIntentIsOnTheDisk) {
    prepare();
    plat::fault::record(true);
    std::string failed;
    ASSERT_EQ(commit(dir.path() + "/", failed), plat::SetCommit::done) << failed;
    EXPECT_EQ(snapshot(), new_targets());  // no work file, backup or intent left

    // The intent is synced with its folder before the first rename, and removed after the last
    // rename's folder is synced.
    const std::string intent = at(kIntent);
    std::vector<std::string> steps;
    for (const plat::fault::Call& c : plat::fault::recorded()) {
        if (c.op == plat::Op::rename) steps.push_back("rename " + c.file.substr(dir.path().size() + 1));
        if (c.file != intent) continue;
        if (c.op == plat::Op::sync || c.op == plat::Op::dir_sync || c.op == plat::Op::remove)
            steps.push_back(std::string(plat::op_name(c.op)) + " intent");
    }
    EXPECT_EQ(steps, (std::vector<std::string>{"sync intent", "dir_sync intent", "rename A.$WK", "rename sub/B.$WK",
                                               "rename C.$WK", "remove intent", "dir_sync intent"}));
}

// A failed rename puts back what the renames before it replaced: every target is as it was, and
// nothing of the run is left.
TEST_F(FileSetTest, AFailedRenameIsUndone) {
    for (unsigned n = 1; n <= 3; ++n) {
        SCOPED_TRACE("rename " + std::to_string(n));
        prepare();
        plat::fault::reset();
        plat::fault::fail_at(plat::Op::rename, n);
        std::string failed;
        EXPECT_EQ(commit(dir.path() + "/", failed), plat::SetCommit::not_renamed);
        plat::fault::reset();
        EXPECT_EQ(failed, at(kMembers[n - 1].target));
        EXPECT_EQ(snapshot(), old_targets());
    }
}

// Every failure before the set is decided replaces nothing and leaves nothing of the run. Each case
// fails the first call of a kind on one file, found in a recording of an undisturbed commit.
TEST_F(FileSetTest, AFailureBeforeTheCommitPointReplacesNothing) {
    prepare();
    plat::fault::record(true);
    std::string failed;
    ASSERT_EQ(commit(dir.path() + "/", failed), plat::SetCommit::done);
    const std::vector<plat::fault::Call> calls = plat::fault::recorded();
    plat::fault::reset();
    auto first_call = [&](plat::Op op, const std::string& name) {
        for (const plat::fault::Call& c : calls)
            if (c.op == op && c.file == at(name)) return c.first;
        ADD_FAILURE() << "no " << plat::op_name(op) << " of " << name;
        return 0u;
    };
    struct Case {
        const char* what;
        plat::Op op;
        const char* file;
        plat::SetCommit result;
    } cases[] = {
        {"the last work file's sync", plat::Op::sync, "C.$WK", plat::SetCommit::not_written},
        {"the backup's write", plat::Op::write, "A.$BK", plat::SetCommit::not_written},
        {"the intent's creation", plat::Op::open, kIntent, plat::SetCommit::not_written},
        {"the intent's write", plat::Op::write, kIntent, plat::SetCommit::not_written},
        {"the intent's sync", plat::Op::sync, kIntent, plat::SetCommit::not_written},
        {"the intent's folder sync", plat::Op::dir_sync, kIntent, plat::SetCommit::not_written},
        {"the step at the commit point", plat::Op::count_, "", plat::SetCommit::refused},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const unsigned n = c.op == plat::Op::count_ ? 0 : first_call(c.op, c.file);
        prepare();
        plat::fault::reset();
        if (n > 0) plat::fault::fail_at(c.op, n);
        bool asked = false;
        plat::SetCommit result = commit(dir.path() + "/", failed, [&] {
            asked = true;
            return c.op != plat::Op::count_;
        });
        plat::fault::reset();
        EXPECT_EQ(result, c.result);
        EXPECT_EQ(asked, c.result == plat::SetCommit::refused);
        EXPECT_FALSE(failed.empty());
        EXPECT_EQ(snapshot(), old_targets());
    }
}

// An undo that fails half-way leaves a set the intent still describes: the next run completes it.
// C.DAT is a folder here, so the last rename fails (and fails again until the folder is gone); each
// rename of the undo is then failed in turn: B back to its work name (4), A back (5), A's backup
// over A (6).
TEST_F(FileSetTest, AnUndoThatFailsLeavesTheSetToBeCompleted) {
    for (unsigned undo = 4; undo <= 6; ++undo) {
        SCOPED_TRACE("undo rename " + std::to_string(undo));
        prepare();
        std::remove(at("C.DAT").c_str());
        ::mkdir(at("C.DAT").c_str(), 0755);
        write_file(at("C.DAT/in the way"), "");
        plat::fault::reset();
        plat::fault::fail_at(plat::Op::rename, undo);
        std::string failed;
        EXPECT_EQ(commit(dir.path() + "/", failed), plat::SetCommit::unfinished);
        plat::fault::reset();
        EXPECT_EQ(failed, at("C.DAT"));
        EXPECT_TRUE(exists(at(kIntent)));
        EXPECT_TRUE(exists(at("C.$WK")));

        plat::SetRecovery r = plat::recover_set(at(kIntent));
        EXPECT_EQ(r.outcome, plat::SetRecovery::Outcome::failed);
        EXPECT_EQ(r.failed, at("C.DAT"));
        std::remove(at("C.DAT/in the way").c_str());
        std::remove(at("C.DAT").c_str());
        r = plat::recover_set(at(kIntent));
        EXPECT_EQ(r.outcome, plat::SetRecovery::Outcome::completed) << r.failed;
        EXPECT_EQ(r.targets, (std::vector<std::string>{at("A.DAT"), at("sub/B.DAT"), at("C.DAT")}));
        EXPECT_EQ(snapshot(), new_targets());
    }
}

TEST_F(FileSetTest, AnIntentWrittenOnlyInPartIsRemovedAndAWholeOneCompleted) {
    prepare();
    std::string intent, failed;
    ASSERT_EQ(commit(dir.path() + "/", failed, [&] {
        intent = read_file(at(kIntent));
        return false;
    }),
              plat::SetCommit::refused);
    ASSERT_GT(intent.size(), 20u);
    std::vector<std::string> damaged;
    for (std::size_t cut = 0; cut < intent.size(); ++cut) damaged.push_back(intent.substr(0, cut));
    for (std::size_t at_byte : {std::size_t{0}, intent.size() / 2, intent.size() - 3}) {
        std::string changed = intent;
        changed[at_byte] ^= 0x01;
        damaged.push_back(changed);
    }
    damaged.push_back(intent + "more\n");
    for (const std::string& bytes : damaged) {
        SCOPED_TRACE(testing::PrintToString(bytes));
        prepare();
        write_file(at(kIntent), bytes);
        const Files before = snapshot();
        const plat::SetRecovery r = plat::recover_set(at(kIntent));
        EXPECT_EQ(r.outcome, plat::SetRecovery::Outcome::discarded);
        Files after = before;
        after.erase(kIntent);
        EXPECT_EQ(snapshot(), after);
    }

    prepare();
    write_file(at(kIntent), intent);
    std::rename(at("A.$WK").c_str(), at("A.DAT").c_str());  // the first rename had been made
    write_file(at("A.$BK"), "old A");
    const plat::SetRecovery r = plat::recover_set(at(kIntent));
    EXPECT_EQ(r.outcome, plat::SetRecovery::Outcome::completed) << r.failed;
    EXPECT_EQ(snapshot(), new_targets());
    EXPECT_EQ(plat::recover_set(at(kIntent)).outcome, plat::SetRecovery::Outcome::none);
}

// A work file that is not the length the intent recorded is not the one it was written for: nothing
// is renamed, and the intent stays.
TEST_F(FileSetTest, AWorkFileOfAnotherLengthIsNotPutInPlace) {
    prepare();
    std::string intent, failed;
    commit(dir.path() + "/", failed, [&] {
        intent = read_file(at(kIntent));
        return false;
    });
    prepare();
    write_file(at(kIntent), intent);
    write_file(at("A.$WK"), "something else");
    const Files before = snapshot();
    const plat::SetRecovery r = plat::recover_set(at(kIntent));
    EXPECT_EQ(r.outcome, plat::SetRecovery::Outcome::failed);
    EXPECT_EQ(r.failed, at("A.DAT"));
    EXPECT_EQ(snapshot(), before);
}

// A commit from the set's folder, by relative names, killed at each of its calls in turn; then the
// recovery, killed at each of its calls, and run again from another folder until it ends. At every
// point each target is old or new; without an intent they are all old or all new; and once the
// recovery has run, the set is whole: all new when the kill came after the intent was complete.
TEST_F(FileSetTest, AKillAtAnyPointLeavesASetThatIsWholeOnceRecovered) {
    auto commit_here = [this] {
        std::string failed;
        return static_cast<int>(commit("", failed));
    };
    prepare();
    const testsupport::ChildResult whole = testsupport::run_in_child(commit_here, dir.path());
    ASSERT_EQ(whole.status, 0);
    ASSERT_EQ(snapshot(), new_targets());
    ASSERT_GT(whole.calls, 20u);

    const Files old_set = old_targets(), new_set = new_targets();
    auto each_old_or_new = [&](const Files& files) {
        for (const Member& m : kMembers) {
            const bool is_old = m.old_bytes ? files.count(m.target) && files.at(m.target) == m.old_bytes
                                            : files.count(m.target) == 0;
            const bool is_new = files.count(m.target) && files.at(m.target) == m.new_bytes;
            EXPECT_TRUE(is_old || is_new) << m.target;
        }
    };
    unsigned recoveries = 0;
    for (unsigned n = 1; n <= whole.calls; ++n) {
        SCOPED_TRACE("commit killed at call " + std::to_string(n));
        prepare();
        const testsupport::ChildResult killed = testsupport::run_in_child(
            [&] {
                plat::fault::kill_at(n);
                return commit_here();
            },
            dir.path());
        ASSERT_TRUE(killed.killed);
        const Files left = snapshot();
        each_old_or_new(left);
        const bool decided = plat::recover_set(at(kIntent)).outcome == plat::SetRecovery::Outcome::completed;
        if (left.count(kIntent) == 0) {
            EXPECT_TRUE(targets(left) == old_set || targets(left) == new_set);
        }
        // The recovery killed at each of its calls from this state, then run to its end.
        for (unsigned m = 1;; ++m) {
            for (const std::string& name : files_now()) std::remove(at(name).c_str());
            for (const auto& [name, bytes] : left) write_file(at(name), bytes);
            const testsupport::ChildResult r = testsupport::run_in_child(
                [&] {
                    plat::fault::kill_at(m);
                    return static_cast<int>(plat::recover_set(kIntent).outcome);
                },
                dir.path());
            each_old_or_new(snapshot());
            const plat::SetRecovery again = plat::recover_set(at(kIntent));
            EXPECT_NE(again.outcome, plat::SetRecovery::Outcome::failed) << again.failed;
            const Files now = snapshot();
            EXPECT_EQ(now.count(kIntent), 0u);
            EXPECT_EQ(targets(now), decided ? new_set : targets(now) == new_set ? new_set : old_set);
            ++recoveries;
            if (!r.killed) break;
        }
    }
    EXPECT_GT(recoveries, whole.calls);
}

// A file the set removes (an old file with no new one) goes with the set: after a kill at any call
// of the commit and the recovery that follows, it is there with its old bytes beside the old member,
// or gone beside the new one.
TEST_F(FileSetTest, AFileTheSetRemovesGoesWithItsMembers) {
    auto prepare_pair = [this] {
        for (const std::string& name : files_now()) std::remove(at(name).c_str());
        write_file(at("A.DAT"), "old A");
        write_file(at("A.$WK"), "new A");
        write_file(at("D.DAT"), "old D");
    };
    auto commit_pair = [] {
        plat::WorkFile a("A.$WK", "A.DAT");
        a.claim();
        const plat::SetMember members[] = {{a, ""}};
        const std::string removed[] = {"D.DAT"};
        std::string failed;
        return static_cast<int>(plat::commit_set(members, kIntent, failed, {}, removed));
    };
    prepare_pair();
    const testsupport::ChildResult whole = testsupport::run_in_child(commit_pair, dir.path());
    ASSERT_EQ(whole.status, static_cast<int>(plat::SetCommit::done));
    EXPECT_EQ(snapshot(), (Files{{"A.DAT", "new A"}}));
    const Files old_pair{{"A.DAT", "old A"}, {"D.DAT", "old D"}}, new_pair{{"A.DAT", "new A"}};
    unsigned completed = 0;
    for (unsigned n = 1; n <= whole.calls; ++n) {
        SCOPED_TRACE("commit killed at call " + std::to_string(n));
        prepare_pair();
        const testsupport::ChildResult killed = testsupport::run_in_child(
            [&] {
                plat::fault::kill_at(n);
                return commit_pair();
            },
            dir.path());
        ASSERT_TRUE(killed.killed);
        const plat::SetRecovery r = plat::recover_set(at(kIntent));
        EXPECT_NE(r.outcome, plat::SetRecovery::Outcome::failed) << r.failed;
        if (r.outcome == plat::SetRecovery::Outcome::completed) ++completed;
        Files now = snapshot();
        now.erase("A.$WK");  // a work file the kill left before the intent was complete
        EXPECT_TRUE(now == old_pair || now == new_pair);
        if (r.outcome == plat::SetRecovery::Outcome::completed) {
            EXPECT_EQ(now, new_pair);
        }
    }
    EXPECT_GT(completed, 0u);
}

}  // namespace
