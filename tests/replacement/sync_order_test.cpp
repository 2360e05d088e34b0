// The order of the calls on every replacement path, as the fault seam records them: each work file
// is written, then synced and closed, and only then renamed over its target, whose folder is synced
// after the rename; a backup copy that may have to be put back is on the disk before the file it
// copies is changed. A replacement whose sync turned into a mere flush would still leave the right
// bytes, and only this order shows it.
#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "cmtstore/reorganise.h"
#include "platform/fault.h"
#include "tests/support/test_support.h"
#include "tools/adsc2/adsc2.h"
#include "tools/adsc2/adsc2_test_util.h"
#include "tools/keybuild/keybuild.h"
#include "tools/msgstrip/lob_test_data.h"
#include "tools/msgstrip/strip.h"
#include "tools/rnote2/operations.h"
#include "tools/rnote2/wildcard.h"

using plat::Op;
using plat::fault::Call;
using testsupport::TempDir;
using testsupport::write_file;

namespace {

const std::string kGct =
    "**HEADER**XIC RNG: 12 010/04\nfirst line\nsecond line\n"
    "**HEADER**    RNG: 0013\nrung 13 text\n**END**\n";
const std::string kMoreGct = "**HEADER**    RNG: 12\nadded to 12\n**HEADER**    RNG: 40\nnew one\n**END**\n";

struct Case {
    const char* what;
    std::function<void(const TempDir&)> setup;  // runs with the fault seam quiet
    std::function<int()> run;
    int status;
    // The renames the run makes, work file -> target, in this order.
    std::vector<std::pair<std::string, std::string>> renames;
    // Backup copies -> the files they copy: each copy is on the disk before its file first changes.
    std::vector<std::pair<std::string, std::string>> copies = {};
};

void must(int status) { ASSERT_EQ(status, 0); }

class SyncOrderTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        // adsc2's reports wait for a key: with no input they return at once.
        int fd = ::open("/dev/null", O_RDONLY);
        ::dup2(fd, 0);
        ::close(fd);
    }
    void SetUp() override {
        old_ = std::filesystem::current_path();
        std::filesystem::current_path(dir.path());  // the store's entry file goes to the current folder
        plat::fault::reset();
    }
    void TearDown() override {
        plat::fault::reset();
        std::filesystem::current_path(old_);
    }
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

    TempDir dir;
    std::filesystem::path old_;
    std::string messages;
};

// Positions in the recording of the successful calls of kinds `ops` on `file`.
std::vector<std::size_t> where(const std::vector<Call>& calls, std::initializer_list<Op> ops, const std::string& file) {
    std::vector<std::size_t> at;
    for (std::size_t i = 0; i < calls.size(); ++i) {
        const Call& c = calls[i];
        if (c.failed || c.file != file) continue;
        for (Op op : ops) {
            if (c.op == op) at.push_back(i);
        }
    }
    return at;
}

// True when some position of `at` lies strictly between `after` and `before`.
bool any_between(const std::vector<std::size_t>& at, std::size_t after, std::size_t before) {
    for (std::size_t i : at) {
        if (i > after && i < before) return true;
    }
    return false;
}

TEST_F(SyncOrderTest, EveryWorkFileIsSyncedAndClosedBeforeItsRename) {
    const std::string base = dir.file("P");
    const std::string P = base;
    auto build_index = [&] {
        std::FILE* out = std::fopen("/dev/null", "w");
        int status = build_help_index(dir.file("h.hlp"), dir.file("h.ndx"), out);
        std::fclose(out);
        return status;
    };
    auto store = [&](const TempDir& d) {
        write_file(d.file("P.GCT"), kGct);
        must(cmt_import(base));
    };
    const Case cases[] = {
        {"rnote2 -i", [&](const TempDir& d) { write_file(d.file("P.GCT"), kGct); }, [&] { return cmt_import(base); }, 0,
         {{P + ".$MT", P + ".CMT"}}},
        {"rnote2 -x",
         [&](const TempDir& d) {
             store(d);
             write_file(d.file("P.GCT"), "an older text\n");
         },
         [&] { return cmt_extract(base, false); }, 0, {{P + ".$GT", P + ".GCT"}}},
        {"rnote2 -d", store, [&] { return cmt_defragment(base); }, 0, {{P + ".$MT", P + ".CMT"}}},
        {"rnote2 -f", store, [&] { return cmt_change_fat_size(base, 3); }, 0, {{P + ".$MT", P + ".CMT"}}},
        {"rnote2 -b", store, [&] { return cmt_change_block_size(base, 64); }, 0, {{P + ".$MT", P + ".CMT"}}},
        // The merge and the wildcarding change a copy, which is renamed over the store.
        {"rnote2 -m",
         [&](const TempDir& d) {
             store(d);
             write_file(d.file("P.GCT"), kMoreGct);
         },
         [&] { return cmt_merge(base); }, 0, {{P + ".$MT", P + ".CMT"}}},
        {"rnote2 -w", store, [&] { return cmt_wildcard(base); }, 0, {{P + ".$MT", P + ".CMT"}}},
        {"adsc2 -in over a database",
         [&](const TempDir& d) {
             // Duplicates in both, so that the old P.DUP is copied aside and the new one written.
             write_file(d.file("P.PRN"), adsc2test::written_line("030/00", "OLD") + adsc2test::written_line("030/00", "OLDER"));
             must(run_import(base, true));
             write_file(d.file("P.PRN"),
                        adsc2test::written_line("010/07", "PUMP 1") + adsc2test::written_line("020/01", "VALVE") + adsc2test::written_line("010/07", "PUMP 2"));
         },
         [&] { return int{run_import(base, true)}; }, 0,
         {{P + ".$UP", P + ".DUP"}, {P + ".$BT", P + ".DBT"}, {P + ".$N3", P + ".AN2"}, {P + ".$BF", P + ".DBF"}},
         {{P + ".$UB", P + ".DUP"}, {P + ".$TB", P + ".DBT"}, {P + ".$NB", P + ".AN2"}}},
        {"adsc2 -mn (copies)",
         [&](const TempDir& d) {
             write_file(d.file("P.PRN"), adsc2test::written_line("030/00", "OLD"));
             must(run_import(base, true));
             write_file(d.file("N.PRN"), adsc2test::written_line("010/07", "PUMP 1") + adsc2test::written_line("030/00", "NEW"));
         },
         [&] { return int{run_merge(base, dir.file("N"), true)}; }, 0,
         {{dir.file("N.$UP"), dir.file("N.DUP")}, {P + ".$N3", P + ".AN2"}, {P + ".$BF", P + ".DBF"}},
         {{P + ".$NB", P + ".AN2"}}},
        {"adsc2 -x",
         [&](const TempDir& d) {
             write_file(d.file("P.PRN"), adsc2test::written_line("010/07", "PUMP 1"));
             must(run_import(base, true));
         },
         [&] { return int{run_export(base)}; }, 0, {{P + ".$RN", P + ".PRN"}}},
        {"adsc2 -rn",
         [&](const TempDir& d) {
             write_file(d.file("P.PRN"), adsc2test::written_line("010/07", "PUMP 1") + adsc2test::written_line("020/01", "VALVE"));
             must(run_import(base, true));
         },
         [&] { return int{run_reindex(base, true)}; }, 0, {{P + ".$N3", P + ".AN2"}, {P + ".$BF", P + ".DBF"}},
         {{P + ".$NB", P + ".AN2"}}},
        {"keybuild",
         [&](const TempDir& d) {
             write_file(d.file("h.hlp"), "@@first\ntext\n@@second\nmore text\n");
             write_file(d.file("h.ndx"), "the old index");
         },
         build_index, 0, {{dir.file("h.$dx"), dir.file("h.ndx")}}},
        {"msgstrip",
         [&](const TempDir& d) {
             write_file(d.file("P.LOB"), lobtest::kSignature + lobtest::record(1, "rung") + lobtest::record(0xA9, "messages"));
         },
         [&] { return strip_message_area(base); }, 0, {{P + ".$OB", P + ".LOB"}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        for (const std::string& name : dir.entries()) std::filesystem::remove(dir.file(name));
        quietly([&] {
            c.setup(dir);
            return 0;
        });
        ASSERT_FALSE(HasFatalFailure()) << messages;
        plat::fault::reset();
        plat::fault::record(true);
        const int status = quietly(c.run);
        const std::vector<Call> calls = plat::fault::recorded();
        plat::fault::reset();
        EXPECT_EQ(status, c.status) << messages;

        std::vector<std::pair<std::string, std::string>> renamed;
        for (const Call& call : calls) {
            if (call.op == Op::rename && !call.failed) renamed.emplace_back(call.file, call.to);
        }
        EXPECT_EQ(renamed, c.renames);
        for (const auto& [work, target] : c.renames) {
            SCOPED_TRACE(work);
            const std::vector<std::size_t> rename = where(calls, {Op::rename}, work);
            ASSERT_EQ(rename.size(), 1u);
            const std::vector<std::size_t> writes = where(calls, {Op::write, Op::truncate}, work);
            ASSERT_FALSE(writes.empty());
            const std::size_t last_write = writes.back();
            EXPECT_LT(last_write, rename[0]);
            EXPECT_TRUE(any_between(where(calls, {Op::sync}, work), last_write, rename[0]))
                << "no sync of the work file after its last write and before its rename";
            EXPECT_TRUE(any_between(where(calls, {Op::close}, work), last_write, rename[0]))
                << "no close of the work file after its last write and before its rename";
            EXPECT_TRUE(any_between(where(calls, {Op::dir_sync}, target), rename[0], calls.size()))
                << "no sync of the folder after the rename";
        }
        for (const auto& [copy, original] : c.copies) {
            SCOPED_TRACE(copy);
            const std::vector<std::size_t> writes = where(calls, {Op::write}, copy);
            ASSERT_FALSE(writes.empty());
            // The first change of the original: a write to it, or a rename over it.
            std::size_t change = calls.size();
            for (std::size_t i = 0; i < calls.size() && change == calls.size(); ++i) {
                const Call& k = calls[i];
                if (k.failed) continue;
                if (((k.op == Op::write || k.op == Op::truncate) && k.file == original) ||
                    (k.op == Op::rename && k.to == original))
                    change = i;
            }
            ASSERT_LT(change, calls.size());
            EXPECT_LT(writes.front(), change);
            std::size_t first_sync = calls.size();
            for (std::size_t i : where(calls, {Op::sync}, copy)) {
                if (i > writes.front()) {
                    first_sync = i;
                    break;
                }
            }
            for (std::size_t w : writes) {
                if (w < change) {
                    EXPECT_LT(w, first_sync);
                }
            }
            EXPECT_LT(first_sync, change) << "the copy is not on the disk before its file changes";
        }
    }
}

}  // namespace
