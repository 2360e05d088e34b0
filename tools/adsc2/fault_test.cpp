// Every file operation of the import, merge, export and reindex made to fail in turn through the
// platform's fault seam. Each time the run must report the failure, and what it leaves must be either
// the old files byte for byte (the database and the duplicates, nothing half-replaced, no temporary
// file) or, when the faulted call did not matter, exactly what an undisturbed run leaves.
#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "dbase/dbf_slot.h"
#include "platform/fault.h"
#include "platform/file_system.h"
#include "tests/support/test_support.h"
#include "tools/adsc2/adsc2.h"
#include "tools/adsc2/adsc2_test_util.h"

using namespace adsc2test;
using testsupport::read_file;
using testsupport::TempDir;
using testsupport::write_file;

namespace {

using Files = std::map<std::string, std::string>;

const plat::Op kOps[] = {plat::Op::open,  plat::Op::read,     plat::Op::write, plat::Op::seek,  plat::Op::flush,
                         plat::Op::sync,  plat::Op::truncate, plat::Op::close, plat::Op::rename};
const char* const kOpNames[] = {"open", "read", "write", "seek", "flush", "sync", "truncate", "close", "remove", "rename"};

// 45 SDF lines: enough for several windows and a split of the index's root leaf, with duplicates.
std::string sample_sdf(const char* tag) {
    std::string sdf;
    for (int i = 0; i < 45; ++i) {
        char address[8], name[16];
        std::snprintf(address, sizeof address, "%03o", (i * 7) % 40);  // 40 addresses, 5 repeated
        std::snprintf(name, sizeof name, "%s%d", tag, i);
        sdf += sdf_line(address, name);
    }
    return sdf;
}

class FaultTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        // Reports wait for a key: with no input they return at once.
        int fd = ::open("/dev/null", O_RDONLY);
        ::dup2(fd, 0);
        ::close(fd);
    }
    void TearDown() override { plat::fault::reset(); }

    // Every file of the folder with its bytes, the listing without its dated lines.
    Files snapshot() {
        Files files;
        for (const std::string& name : dir.entries()) files[name] = read_file(dir.file(name));
        return files;
    }
    void restore(const Files& files) {
        for (const std::string& name : dir.entries()) plat::remove_file(dir.file(name));
        for (const auto& [name, bytes] : files) write_file(dir.file(name), bytes);
    }
    // Runs `op` once undisturbed, then once with each call of each kind failing. `old_state` is what
    // a failed run must leave of the files named in `kept` (all other files are checked for
    // temporary names only).
    void run_faults(const Files& start, const std::function<std::uint16_t()>& op, const std::vector<std::string>& kept) {
        restore(start);
        plat::fault::reset();
        ASSERT_EQ(quiet(op), 0);
        std::map<plat::Op, unsigned> calls;
        for (plat::Op kind : kOps) calls[kind] = plat::fault::calls(kind);
        Files success = snapshot();
        ASSERT_GT(calls[plat::Op::write], 0u);
        ASSERT_GT(calls[plat::Op::seek], 0u);

        for (plat::Op kind : kOps) {
            for (unsigned n = 1; n <= calls[kind]; ++n) {
                std::string what = std::string(kOpNames[static_cast<int>(kind)]) + " " + std::to_string(n);
                restore(start);
                plat::fault::reset();
                plat::fault::fail_at(kind, n);
                std::string out, err;
                std::uint16_t result = quiet(op, &out, &err);
                plat::fault::reset();
                for (const DbfSlot& slot : dbf_slots) ASSERT_EQ(slot.state, WINDOW_FREE) << what;
                Files now = snapshot();
                for (const auto& [name, bytes] : now) EXPECT_EQ(name.find('$'), std::string::npos) << what << ": " << name;
                if (result == 0) {
                    for (const std::string& name : kept) EXPECT_EQ(now[name], success[name]) << what << ": " << name;
                    continue;
                }
                ++failures;
                EXPECT_TRUE(err.find("\nERROR=") != std::string::npos || out.find("\nError=") != std::string::npos)
                    << what << " failed silently: " << result;
                if (check_failure) check_failure(what, start, now);
            }
        }
        EXPECT_GT(failures, 0u);
    }
    std::string base() { return dir.file("PLANT"); }

    // Runs `op` with both streams captured; its result, and its standard output and error stream
    // in `out` and `err`.
    std::uint16_t quiet(const std::function<std::uint16_t()>& op, std::string* out = nullptr, std::string* err = nullptr) {
        testing::internal::CaptureStdout();
        testing::internal::CaptureStderr();
        std::uint16_t result = op();
        std::fflush(stdout);
        std::string o = testing::internal::GetCapturedStdout();
        std::string e = testing::internal::GetCapturedStderr();
        if (out != nullptr) *out = o;
        if (err != nullptr) *err = e;
        return result;
    }
    // The database PLANT imported from the SDF text `sdf`.
    void import_database(const std::string& sdf) {
        write_file(dir.file("PLANT.PRN"), sdf);
        ASSERT_EQ(quiet([this] { return run_import(base(), true); }), 0);
    }

    TempDir dir;
    unsigned failures = 0;
    std::function<void(const std::string&, const Files&, Files&)> check_failure;
};

// The named files are as they were, byte for byte (absent when they were absent).
void expect_unchanged(const std::string& what, const Files& start, Files& now, const std::vector<std::string>& names) {
    for (const std::string& name : names) {
        EXPECT_EQ(now.count(name), start.count(name)) << what << ": " << name;
        if (start.count(name)) {
            EXPECT_EQ(now[name], start.at(name)) << what << ": " << name;
        }
    }
}

TEST_F(FaultTest, Import) {
    // Over an existing database: a failed import must leave it as it was.
    ASSERT_NO_FATAL_FAILURE(import_database(sample_sdf("OLD")));
    write_file(dir.file("PLANT.PRN"), sample_sdf("NEW"));
    Files start = snapshot();
    check_failure = [](const std::string& what, const Files& start, Files& now) {
        expect_unchanged(what, start, now, {"PLANT.DBF", "PLANT.AN2", "PLANT.DBT", "PLANT.DUP"});
        std::string added = now["PLANT.LOG"].substr(start.at("PLANT.LOG").size());
        EXPECT_EQ(added.find("no problems found"), std::string::npos) << what;
    };
    run_faults(start, [this] { return run_import(base(), true); }, {"PLANT.DBF", "PLANT.AN2", "PLANT.DBT", "PLANT.DUP"});
}

TEST_F(FaultTest, ImportIntoAnEmptyFolder) {
    write_file(dir.file("PLANT.PRN"), sample_sdf("NEW"));
    Files start = snapshot();
    check_failure = [](const std::string& what, const Files&, Files& now) {
        for (const char* name : {"PLANT.DBF", "PLANT.AN2", "PLANT.DBT"}) EXPECT_EQ(now.count(name), 0u) << what << ": " << name;
    };
    run_faults(start, [this] { return run_import(base(), false); }, {"PLANT.DBF", "PLANT.AN2", "PLANT.DBT", "PLANT.DUP"});
}

TEST_F(FaultTest, Merge) {
    ASSERT_NO_FATAL_FAILURE(import_database(sample_sdf("OLD").substr(0, 20 * 60)));
    write_file(dir.file("NEW.PRN"), sample_sdf("NEW"));
    Files start = snapshot();
    // The merge works on copies: a failure to read, write, sync or close leaves the database and the
    // duplicates exactly as they were.
    check_failure = [](const std::string& what, const Files& start, Files& now) {
        expect_unchanged(what, start, now, {"PLANT.DBF", "PLANT.AN2", "PLANT.DBT", "NEW.DUP"});
    };
    run_faults(start, [this] { return run_merge(base(), dir.file("NEW"), true); }, {"PLANT.DBF", "PLANT.AN2", "NEW.DUP"});
}

TEST_F(FaultTest, Export) {
    ASSERT_NO_FATAL_FAILURE(import_database(sample_sdf("OLD")));
    write_file(dir.file("PLANT.PRN"), "the old export");
    Files start = snapshot();
    check_failure = [](const std::string& what, const Files& start, Files& now) {
        expect_unchanged(what, start, now, {"PLANT.PRN", "PLANT.DBF", "PLANT.AN2"});
    };
    run_faults(start, [this] { return run_export(base()); }, {"PLANT.PRN"});
}

TEST_F(FaultTest, Reindex) {
    std::vector<std::string> records;
    for (int i = 0; i < 45; ++i) {
        char address[8], name[16];
        std::snprintf(address, sizeof address, "%03o", (i * 7) % 40);
        std::snprintf(name, sizeof name, "R%d", i);
        records.push_back(descriptor_record(address, name, i % 3 ? 'Y' : 'x', i % 11 ? ' ' : '*'));
    }
    write_file(dir.file("PLANT.DBF"), descriptor_dbf(records));
    write_file(dir.file("PLANT.AN2"), "the old index");
    Files start = snapshot();
    check_failure = [](const std::string& what, const Files& start, Files& now) {
        expect_unchanged(what, start, now, {"PLANT.DBF", "PLANT.AN2", "PLANT.DUP"});
        EXPECT_EQ(now["PLANT.LOG"].find("no problems found"), std::string::npos) << what;
    };
    run_faults(start, [this] { return run_reindex(base(), true); }, {"PLANT.DBF", "PLANT.AN2", "PLANT.DUP"});
}

// An old-wins merge of an address the database holds touches nothing, whichever read fails: a
// failed index search is a failure, never taken for an absent address.
TEST_F(FaultTest, AFailedSearchIsNoNewAddress) {
    ASSERT_NO_FATAL_FAILURE(import_database(sdf_line("010/07", "OLD")));
    write_file(dir.file("NEW.PRN"), sdf_line("010/07", "NEW"));
    Files start = snapshot();
    plat::fault::reset();
    ASSERT_EQ(quiet([this] { return run_merge(base(), dir.file("NEW"), false); }), 0);
    const unsigned reads = plat::fault::calls(plat::Op::read);
    for (unsigned n = 1; n <= reads; ++n) {
        const std::string what = "read " + std::to_string(n);
        restore(start);
        plat::fault::reset();
        plat::fault::fail_at(plat::Op::read, n);
        std::string err;
        std::uint16_t result = quiet([this] { return run_merge(base(), dir.file("NEW"), false); }, nullptr, &err);
        plat::fault::reset();
        Files now = snapshot();
        expect_unchanged(what, start, now, {"PLANT.DBF", "PLANT.AN2"});
        EXPECT_NE(result, 0) << what;
        if (err.find("\nERROR=48 Record insert failure (48)") != std::string::npos) ++failures;
    }
    EXPECT_GT(failures, 0u);  // the search itself failed at one of the reads
}

}  // namespace
