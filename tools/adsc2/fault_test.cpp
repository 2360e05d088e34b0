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

#include "btree/testing/cache_budget.h"
#include "dbase/dbf_slot.h"
#include "platform/fault.h"
#include "platform/file_system.h"
#include "tests/support/fault_steps.h"
#include "tests/support/test_support.h"
#include "tools/adsc2/adsc2.h"
#include "tools/adsc2/adsc2_test_util.h"
#include "tools/adsc2/work_files.h"

using namespace adsc2test;
using testsupport::read_file;
using testsupport::TempDir;
using testsupport::write_file;

namespace {

using Files = std::map<std::string, std::string>;
using plat::Op;
using testsupport::every;
using testsupport::Step;
using testsupport::StepStatus;
using Table = std::vector<StepStatus>;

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

// The kinds of call the operations make: every kind, or all but the removal of copies no longer needed.
const std::vector<Op> kAllOps = {Op::open,  Op::read,   Op::write,  Op::seek,     Op::flush,      Op::sync,
                                 Op::close, Op::remove, Op::rename, Op::dir_sync, Op::permissions};
const std::vector<Op> kReplacingOps = {Op::open,  Op::read,   Op::write,    Op::seek,    Op::flush,
                                       Op::sync,  Op::close,  Op::rename,   Op::dir_sync, Op::permissions};

// Rows shared by the tables: the duplicates (built under their work name `dup`, synced and closed
// once the run has ended) and the listing file.
Table side_files(const std::string& dup, std::uint16_t dup_create, std::uint16_t log_open, bool closing_line = true) {
    Table t = {
        every(Op::open, dup, dup_create),      every(Op::write, dup, ADSC_DUP_WRITE),
        every(Op::flush, dup, ADSC_DUP_WRITE), every(Op::close, dup, ADSC_DUP_WRITE),
        every(Op::permissions, dup, ADSC_DUP_WRITE), every(Op::sync, dup, ADSC_DUP_WRITE),
        every(Op::open, "PLANT.LOG", log_open), every(Op::write, "PLANT.LOG", ADSC_LOG_WRITE),
        every(Op::flush, "PLANT.LOG", ADSC_LOG_WRITE), every(Op::close, "PLANT.LOG", ADSC_LOG_WRITE),
    };
    // The place of the closing line, which is cut again should the replacement fail.
    if (closing_line) t.push_back(every(Op::seek, "PLANT.LOG", ADSC_LOG_WRITE));
    return t;
}
// The rows of a set put in place through the intent file PLANT.$ST: the old files that have a backup
// name copied there (`backups`, each synced), each new file of `finished` reopened, given its
// target's permissions, synced and closed, the intent written and synced with its folder, then every
// member of `renamed` (work file, target) renamed, each target's folder synced, the backups and the
// intent removed.
void add_set(Table& t, const std::vector<std::string>& finished,
             const std::vector<std::pair<std::string, std::string>>& renamed,
             const std::vector<std::pair<std::string, std::string>>& backups) {
    for (const std::string& work : finished) {
        for (Op op : {Op::open, Op::permissions, Op::flush, Op::sync, Op::close}) t.push_back(every(op, work, ADSC_REPLACE));
    }
    for (const auto& [target, copy] : backups) {
        t.push_back(every(Op::open, target, ADSC_REPLACE));
        t.push_back(every(Op::read, target, ADSC_REPLACE));
        for (Op op : {Op::open, Op::write, Op::permissions, Op::flush, Op::sync, Op::close}) {
            t.push_back(every(op, copy, ADSC_REPLACE));
        }
        t.push_back(every(Op::remove, copy, 0));  // a copy not needed stays behind, harmless
    }
    for (Op op : {Op::open, Op::write, Op::flush, Op::sync, Op::close}) t.push_back(every(op, "PLANT.$ST", ADSC_REPLACE));
    t.push_back({Op::dir_sync, "PLANT.$ST", 1, 1, ADSC_REPLACE});
    for (const auto& [work, target] : renamed) {
        t.push_back(every(Op::rename, work, ADSC_REPLACE));
        t.push_back(every(Op::dir_sync, target, ADSC_REPLACE));
    }
    // The set is whole on the disk: an intent that cannot be removed is left for the next run.
    t.push_back(every(Op::remove, "PLANT.$ST", 0));
    t.push_back({Op::dir_sync, "PLANT.$ST", 2, 2, 0});
}

// The tables below are those of runs without the index's page cache, where each change of the index
// is written as it is made. The default cache holds every page of these small indexes, so that the
// close makes every write of the index from its `first`-th on: the table of a run with the cache.
Table cached_writes(Table t, const std::string& index, int first) {
    std::erase_if(t, [&](const StepStatus& row) {
        return row.op == Op::write && row.file == index && (row.first >= first || row.first < 0);
    });
    t.push_back({Op::write, index, first, -1, DESC_CLOSE_FAILED});
    return t;
}

// The import of sample_sdf(): over an old database (whose files are copied aside while the new ones
// go in place) or into an empty folder; new or old duplicates win.
Table import_table(bool over_old, bool new_wins) {
    Table t = side_files("PLANT.$UP", ADSC_IMPORT_DUP_CREATE, ADSC_IMPORT_LOG_OPEN);
    const Table rows = {
        every(Op::open, "PLANT.PRN", ADSC_IMPORT_NO_SDF),
        every(Op::read, "PLANT.PRN", ADSC_SDF_UNREADABLE),
        every(Op::flush, "PLANT.PRN", 0),  // only read
        every(Op::close, "PLANT.PRN", 0),
        // The new files created under their work names...
        {Op::open, "PLANT.$BF", 1, 1, DESC_CREATE_DATA},
        {Op::write, "PLANT.$BF", 1, 1, DESC_CREATE_DATA},
        {Op::flush, "PLANT.$BF", 1, 1, DESC_CREATE_DATA},
        {Op::close, "PLANT.$BF", 1, 1, DESC_CREATE_DATA},
        {Op::open, "PLANT.$N3", 1, 1, DESC_CREATE_INDEX},
        {Op::write, "PLANT.$N3", 1, 1, DESC_CREATE_INDEX},
        {Op::flush, "PLANT.$N3", 1, 1, DESC_CREATE_INDEX},
        {Op::close, "PLANT.$N3", 1, 1, DESC_CREATE_INDEX},
        {Op::open, "PLANT.$BT", 1, 1, DESC_CREATE_MEMO},
        {Op::write, "PLANT.$BT", 1, 1, DESC_CREATE_MEMO},
        {Op::flush, "PLANT.$BT", 1, 1, DESC_CREATE_MEMO},
        {Op::close, "PLANT.$BT", 1, 1, DESC_CREATE_MEMO},
        // ...and opened.
        {Op::open, "PLANT.$BF", 2, 2, DESC_OPEN_DATA},
        {Op::seek, "PLANT.$BF", 1, 1, DESC_OPEN_DATA},
        {Op::read, "PLANT.$BF", 1, 1, DESC_OPEN_DATA},
        {Op::open, "PLANT.$N3", 2, 2, DESC_OPEN_INDEX},
        {Op::seek, "PLANT.$N3", 1, 1, DESC_OPEN_INDEX},  // its size, at open
        {Op::read, "PLANT.$N3", 1, 1, DESC_OPEN_INDEX},
        // Each line: the search for its address, the append of a new one (the window written out
        // when full, the root leaf split) or, where new duplicates win, the fetch of the stored one.
        {Op::read, "PLANT.$N3", 2, -1, ADSC_IMPORT_STORE_NEW},
        {Op::seek, "PLANT.$BF", 2, 3, ADSC_IMPORT_STORE_NEW},
        {Op::write, "PLANT.$BF", 2, 3, ADSC_IMPORT_STORE_NEW},
        {Op::write, "PLANT.$N3", 2, -2, ADSC_IMPORT_STORE_NEW},
    };
    t.insert(t.end(), rows.begin(), rows.end());
    if (new_wins) {
        const Table fetch = {
            {Op::seek, "PLANT.$BF", 4, 5, ADSC_IMPORT_FETCH},
            {Op::write, "PLANT.$BF", 4, 4, ADSC_IMPORT_FETCH},
            {Op::read, "PLANT.$BF", 2, 2, ADSC_IMPORT_FETCH},
        };
        t.insert(t.end(), fetch.begin(), fetch.end());
    }
    // The close writes the index's header, the last window and the data file's header.
    const Table closing = {
        {Op::write, "PLANT.$N3", -1, -1, DESC_CLOSE_FAILED}, {Op::flush, "PLANT.$N3", 2, 2, DESC_CLOSE_FAILED},
        {Op::close, "PLANT.$N3", 2, 2, DESC_CLOSE_FAILED},   {Op::seek, "PLANT.$BF", -2, -1, DESC_CLOSE_FAILED},
        {Op::write, "PLANT.$BF", -2, -1, DESC_CLOSE_FAILED}, {Op::flush, "PLANT.$BF", 2, 2, DESC_CLOSE_FAILED},
        {Op::close, "PLANT.$BF", 2, 2, DESC_CLOSE_FAILED},
    };
    t.insert(t.end(), closing.begin(), closing.end());
    std::vector<std::pair<std::string, std::string>> backups;
    if (over_old) backups = {{"PLANT.DUP", "PLANT.$UB"}, {"PLANT.DBT", "PLANT.$TB"}, {"PLANT.AN2", "PLANT.$NB"}};
    add_set(t, {"PLANT.$BT", "PLANT.$N3", "PLANT.$BF"},
            {{"PLANT.$UP", "PLANT.DUP"}, {"PLANT.$BT", "PLANT.DBT"}, {"PLANT.$N3", "PLANT.AN2"}, {"PLANT.$BF", "PLANT.DBF"}},
            backups);
    return t;
}

class FaultTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        // Reports wait for a key at a terminal: with /dev/null as input they never do.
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
    // Runs `op` once undisturbed, then once with each call of each of `kinds` failing: the run must
    // give the status `table` has for the call and report it. `kept` are the files an undisturbed run
    // leaves that a run which still succeeds must leave the same; check_failure says what a failed run
    // must leave. No work file is left either way (but a copy whose removal was the call that failed).
    void run_faults(const Files& start, const std::function<std::uint16_t()>& op, const std::vector<std::string>& kept,
                    const std::vector<Op>& kinds, const Table& table) {
        restore(start);
        ASSERT_EQ(quiet(op), 0);
        Files success = snapshot();
        testsupport::FaultLoop loop;
        loop.kinds = kinds;
        loop.table = table;
        loop.prepare = [&] { restore(start); };
        std::string out, err;
        loop.run = [&] { return int{quiet(op, &out, &err)}; };
        loop.check = [&](const Step& step, int result) {
            for (const DbfSlot& slot : dbf_slots) ASSERT_EQ(slot.state, WINDOW_FREE);
            Files now = snapshot();
            // A folder that cannot be synced after the renames leaves the set decided: its intent
            // stays, and the next run completes the replacement and removes the files it kept.
            const bool target_sync = step.op == Op::dir_sync && step.file.find('$') == std::string::npos;
            if (now.count("PLANT.$ST") != 0 && step.op != Op::remove) {
                EXPECT_TRUE(target_sync) << describe(step);
                EXPECT_EQ(quiet([this] { return recover_database(base()); }), 0);
                now = snapshot();
            }
            for (const auto& [name, bytes] : now) {
                if (step.op != Op::remove) {
                    EXPECT_EQ(name.find('$'), std::string::npos) << name;
                }
            }
            if (result == 0) {
                for (const std::string& name : kept) EXPECT_EQ(now[name], success[name]) << name;
                return;
            }
            ++failures;
            EXPECT_TRUE(err.find("\nERROR=") != std::string::npos || out.find("\nError=") != std::string::npos)
                << "failed silently: " << result;
            // A folder that cannot be synced after a rename leaves the new files in place.
            if (target_sync) {
                for (const std::string& name : kept) EXPECT_EQ(now[name], success[name]) << name;
            } else if (check_failure) {
                check_failure(describe(step), start, now);
            }
        };
        testsupport::run_fault_loop(loop);
        EXPECT_GT(failures, 0u);
    }
    // Runs the loop with the index's default page cache, then without a cache (see cached_writes).
    void run_faults(const Files& start, const std::function<std::uint16_t()>& op, const std::vector<std::string>& kept,
                    const std::vector<Op>& kinds, const Table& table, const std::string& index, int first) {
        {
            SCOPED_TRACE("cached");
            run_faults(start, op, kept, kinds, cached_writes(table, index, first));
        }
        SCOPED_TRACE("writing through");
        ixcheck::CacheBudget none(0);
        run_faults(start, op, kept, kinds, table);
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
    run_faults(start, [this] { return run_import(base(), true); }, {"PLANT.DBF", "PLANT.AN2", "PLANT.DBT", "PLANT.DUP"},
               kAllOps, import_table(true, true), "PLANT.$N3", 2);
}

TEST_F(FaultTest, ImportIntoAnEmptyFolder) {
    write_file(dir.file("PLANT.PRN"), sample_sdf("NEW"));
    Files start = snapshot();
    check_failure = [](const std::string& what, const Files&, Files& now) {
        for (const char* name : {"PLANT.DBF", "PLANT.AN2", "PLANT.DBT"}) EXPECT_EQ(now.count(name), 0u) << what << ": " << name;
    };
    run_faults(start, [this] { return run_import(base(), false); }, {"PLANT.DBF", "PLANT.AN2", "PLANT.DBT", "PLANT.DUP"},
               kAllOps, import_table(false, false), "PLANT.$N3", 2);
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
    Table table = side_files("NEW.$UP", ADSC_MERGE_DUP_CREATE, ADSC_MERGE_LOG_OPEN, false);
    const Table rows = {
        // The data file and the index copied to their work names...
        {Op::open, "PLANT.DBF", 1, 1, DESC_OPEN_DATA},
        {Op::read, "PLANT.DBF", 1, 1, DESC_OPEN_DATA},
        {Op::open, "PLANT.$BF", 1, 1, ADSC_WORK_COPY},
        {Op::write, "PLANT.$BF", 1, 1, ADSC_WORK_COPY},
        {Op::permissions, "PLANT.$BF", 1, 1, ADSC_WORK_COPY},
        {Op::flush, "PLANT.$BF", 1, 2, ADSC_WORK_COPY},
        {Op::sync, "PLANT.$BF", 1, 1, ADSC_WORK_COPY},
        {Op::close, "PLANT.$BF", 1, 1, ADSC_WORK_COPY},
        {Op::open, "PLANT.AN2", 1, 1, DESC_OPEN_INDEX},
        {Op::read, "PLANT.AN2", 1, 1, DESC_OPEN_INDEX},
        {Op::open, "PLANT.$N3", 1, 1, ADSC_WORK_COPY},
        {Op::write, "PLANT.$N3", 1, 1, ADSC_WORK_COPY},
        {Op::permissions, "PLANT.$N3", 1, 1, ADSC_WORK_COPY},
        {Op::flush, "PLANT.$N3", 1, 2, ADSC_WORK_COPY},
        {Op::sync, "PLANT.$N3", 1, 1, ADSC_WORK_COPY},
        {Op::close, "PLANT.$N3", 1, 1, ADSC_WORK_COPY},
        // ...the copies opened, then the text.
        {Op::open, "PLANT.$BF", 2, 2, DESC_OPEN_DATA},
        {Op::seek, "PLANT.$BF", 1, 1, DESC_OPEN_DATA},
        {Op::read, "PLANT.$BF", 1, 1, DESC_OPEN_DATA},
        {Op::open, "PLANT.$N3", 2, 2, DESC_OPEN_INDEX},
        every(Op::seek, "PLANT.$N3", DESC_OPEN_INDEX),  // its size, at open
        {Op::read, "PLANT.$N3", 1, 1, DESC_OPEN_INDEX},
        every(Op::open, "NEW.PRN", ADSC_MERGE_SDF_OPEN),
        every(Op::read, "NEW.PRN", ADSC_SDF_UNREADABLE),
        every(Op::flush, "NEW.PRN", 0),
        every(Op::close, "NEW.PRN", 0),
        // Each line: the search, the fetch of a stored duplicate (the window written out first when it
        // holds a change), the append of a new address (the root leaf split).
        {Op::read, "PLANT.$N3", 2, -1, ADSC_MERGE_STORE_NEW},
        {Op::write, "PLANT.$N3", 2, -2, ADSC_MERGE_STORE_NEW},
        {Op::seek, "PLANT.$BF", 2, 4, ADSC_MERGE_FETCH},
        {Op::read, "PLANT.$BF", 2, -1, ADSC_MERGE_FETCH},
        {Op::write, "PLANT.$BF", 2, 2, ADSC_MERGE_FETCH},
        {Op::seek, "PLANT.$BF", 5, 6, ADSC_MERGE_STORE_NEW},
        {Op::write, "PLANT.$BF", 3, 4, ADSC_MERGE_STORE_NEW},
        {Op::seek, "PLANT.$BF", 7, 8, ADSC_MERGE_FETCH},
        {Op::write, "PLANT.$BF", 5, 5, ADSC_MERGE_FETCH},
        // The close: the index's header, the last window and the data file's header.
        {Op::write, "PLANT.$N3", -1, -1, DESC_CLOSE_FAILED},
        {Op::flush, "PLANT.$N3", 3, 3, DESC_CLOSE_FAILED},
        {Op::close, "PLANT.$N3", 2, 2, DESC_CLOSE_FAILED},
        {Op::seek, "PLANT.$BF", -2, -1, DESC_CLOSE_FAILED},
        {Op::write, "PLANT.$BF", -2, -1, DESC_CLOSE_FAILED},
        {Op::flush, "PLANT.$BF", 3, 3, DESC_CLOSE_FAILED},
        {Op::close, "PLANT.$BF", 2, 2, DESC_CLOSE_FAILED},
    };
    table.insert(table.end(), rows.begin(), rows.end());
    add_set(table, {"PLANT.$N3", "PLANT.$BF"},
            {{"NEW.$UP", "NEW.DUP"}, {"PLANT.$N3", "PLANT.AN2"}, {"PLANT.$BF", "PLANT.DBF"}}, {{"PLANT.AN2", "PLANT.$NB"}});
    run_faults(start, [this] { return run_merge(base(), dir.file("NEW"), true); }, {"PLANT.DBF", "PLANT.AN2", "NEW.DUP"},
               kAllOps, table, "PLANT.$N3", 2);
}

TEST_F(FaultTest, Export) {
    ASSERT_NO_FATAL_FAILURE(import_database(sample_sdf("OLD")));
    write_file(dir.file("PLANT.PRN"), "the old export");
    Files start = snapshot();
    check_failure = [](const std::string& what, const Files& start, Files& now) {
        expect_unchanged(what, start, now, {"PLANT.PRN", "PLANT.DBF", "PLANT.AN2"});
    };
    const Table table = {
        every(Op::open, "PLANT.$RN", ADSC_EXPORT_CREATE),
        every(Op::open, "PLANT.DBF", DESC_OPEN_DATA),
        {Op::seek, "PLANT.DBF", 1, 1, DESC_OPEN_DATA},
        {Op::read, "PLANT.DBF", 1, 1, DESC_OPEN_DATA},
        every(Op::open, "PLANT.AN2", DESC_OPEN_INDEX),
        every(Op::seek, "PLANT.AN2", DESC_OPEN_INDEX),  // its size, at open
        {Op::read, "PLANT.AN2", 1, 1, DESC_OPEN_INDEX},
        // The walk: the next key, the record it names, its line.
        {Op::read, "PLANT.AN2", 2, -1, ADSC_EXPORT_NEXT_KEY},
        {Op::seek, "PLANT.DBF", 2, -1, ADSC_EXPORT_FETCH},
        {Op::read, "PLANT.DBF", 2, -1, ADSC_EXPORT_FETCH},
        every(Op::write, "PLANT.$RN", ADSC_SDF_WRITE),
        every(Op::flush, "PLANT.AN2", DESC_CLOSE_FAILED),
        every(Op::close, "PLANT.AN2", DESC_CLOSE_FAILED),
        every(Op::flush, "PLANT.DBF", DESC_CLOSE_FAILED),
        every(Op::close, "PLANT.DBF", DESC_CLOSE_FAILED),
        // The text completed on the disk, then renamed over the old one.
        every(Op::permissions, "PLANT.$RN", ADSC_SDF_WRITE),
        every(Op::flush, "PLANT.$RN", ADSC_SDF_WRITE),
        every(Op::sync, "PLANT.$RN", ADSC_SDF_WRITE),
        every(Op::close, "PLANT.$RN", ADSC_SDF_WRITE),
        every(Op::rename, "PLANT.$RN", ADSC_REPLACE),
        every(Op::dir_sync, "PLANT.PRN", ADSC_REPLACE),
    };
    run_faults(start, [this] { return run_export(base()); }, {"PLANT.PRN"}, kReplacingOps, table);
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
    Table table = side_files("PLANT.$UP", ADSC_REINDEX_DUP_CREATE, ADSC_REINDEX_LOG_OPEN);
    const Table rows = {
        // The new files created and the old data file opened and checked, the new ones opened.
        {Op::open, "PLANT.$BF", 1, 1, ADSC_REINDEX_CREATE},
        {Op::write, "PLANT.$BF", 1, 1, ADSC_REINDEX_CREATE},
        {Op::flush, "PLANT.$BF", 1, 1, ADSC_REINDEX_CREATE},
        {Op::close, "PLANT.$BF", 1, 1, ADSC_REINDEX_CREATE},
        {Op::open, "PLANT.$N3", 1, 1, ADSC_REINDEX_CREATE},
        {Op::write, "PLANT.$N3", 1, 1, ADSC_REINDEX_CREATE},
        {Op::flush, "PLANT.$N3", 1, 1, ADSC_REINDEX_CREATE},
        {Op::close, "PLANT.$N3", 1, 1, ADSC_REINDEX_CREATE},
        every(Op::open, "PLANT.DBF", ADSC_REINDEX_OPEN_OLD),
        {Op::seek, "PLANT.DBF", 1, 1, ADSC_REINDEX_OPEN_OLD},
        {Op::read, "PLANT.DBF", 1, 1, ADSC_REINDEX_OPEN_OLD},
        {Op::open, "PLANT.$BF", 2, 2, ADSC_REINDEX_OPEN_NEW},
        {Op::seek, "PLANT.$BF", 1, 1, ADSC_REINDEX_OPEN_NEW},
        {Op::read, "PLANT.$BF", 1, 1, ADSC_REINDEX_OPEN_NEW},
        {Op::open, "PLANT.$N3", 2, 2, ADSC_REINDEX_OPEN_NEW},
        {Op::seek, "PLANT.$N3", 1, 1, ADSC_REINDEX_OPEN_NEW},  // its size, at open
        {Op::read, "PLANT.$N3", 1, 1, ADSC_REINDEX_OPEN_NEW},
        // Each record: read (a failed read passes its dBASE status on), searched (a failed search is a
        // failed store, 1), appended (the failed write's status, 4) or, where the latest wins, the
        // stored duplicate fetched.
        {Op::seek, "PLANT.DBF", 2, -1, DBF_FAILED},
        {Op::read, "PLANT.DBF", 2, -1, DBF_FAILED},
        {Op::read, "PLANT.$N3", 2, -1, IX_FAILED},
        {Op::seek, "PLANT.$BF", 2, 3, DBF_WRITE_FAILED},
        {Op::write, "PLANT.$BF", 2, 3, DBF_WRITE_FAILED},
        {Op::write, "PLANT.$N3", 2, 2, IX_WRITE_FAILED},
        {Op::seek, "PLANT.$BF", 4, 5, ADSC_REINDEX_FETCH},
        {Op::write, "PLANT.$BF", 4, 4, ADSC_REINDEX_FETCH},
        {Op::read, "PLANT.$BF", 2, 2, ADSC_REINDEX_FETCH},
        {Op::write, "PLANT.$N3", 3, 3, IX_FAILED},
        // The closes: the old data file, then the new one and the index with their headers.
        every(Op::flush, "PLANT.DBF", DESC_CLOSE_FAILED),
        every(Op::close, "PLANT.DBF", DESC_CLOSE_FAILED),
        {Op::seek, "PLANT.$BF", -2, -1, DESC_CLOSE_FAILED},
        {Op::write, "PLANT.$BF", -2, -1, DESC_CLOSE_FAILED},
        {Op::flush, "PLANT.$BF", 2, 2, DESC_CLOSE_FAILED},
        {Op::close, "PLANT.$BF", 2, 2, DESC_CLOSE_FAILED},
        {Op::write, "PLANT.$N3", -1, -1, DESC_CLOSE_FAILED},
        {Op::flush, "PLANT.$N3", 2, 2, DESC_CLOSE_FAILED},
        {Op::close, "PLANT.$N3", 2, 2, DESC_CLOSE_FAILED},
    };
    table.insert(table.end(), rows.begin(), rows.end());
    add_set(table, {"PLANT.$N3", "PLANT.$BF"},
            {{"PLANT.$UP", "PLANT.DUP"}, {"PLANT.$N3", "PLANT.AN2"}, {"PLANT.$BF", "PLANT.DBF"}}, {{"PLANT.AN2", "PLANT.$NB"}});
    run_faults(start, [this] { return run_reindex(base(), true); }, {"PLANT.DBF", "PLANT.AN2", "PLANT.DUP"}, kAllOps,
               table, "PLANT.$N3", 2);
}

// An old-wins merge of an address the database holds touches nothing, whichever read fails: a
// failed index search is a failure, never taken for an absent address.
TEST_F(FaultTest, AFailedSearchIsNoNewAddress) {
    ASSERT_NO_FATAL_FAILURE(import_database(sdf_line("010/07", "OLD")));
    write_file(dir.file("NEW.PRN"), sdf_line("010/07", "NEW"));
    Files start = snapshot();
    testsupport::FaultLoop loop;
    loop.kinds = {Op::read};
    loop.table = {
        // The copies made and opened.
        every(Op::read, "PLANT.DBF", DESC_OPEN_DATA),
        {Op::read, "PLANT.AN2", 1, 1, DESC_OPEN_INDEX},
        every(Op::read, "PLANT.$BF", DESC_OPEN_DATA),
        {Op::read, "PLANT.$N3", 1, 1, DESC_OPEN_INDEX},
        {Op::read, "PLANT.$N3", 2, -1, ADSC_MERGE_STORE_NEW},  // the search
        every(Op::read, "NEW.PRN", ADSC_SDF_UNREADABLE),
        // The old index copied aside while the set goes in place.
        {Op::read, "PLANT.AN2", 2, 2, ADSC_REPLACE},
    };
    loop.prepare = [&] { restore(start); };
    std::string err;
    loop.run = [&] { return int{quiet([this] { return run_merge(base(), dir.file("NEW"), false); }, nullptr, &err)}; };
    loop.check = [&](const Step& step, int result) {
        Files now = snapshot();
        expect_unchanged(describe(step), start, now, {"PLANT.DBF", "PLANT.AN2"});
        if (result == ADSC_MERGE_STORE_NEW) {
            EXPECT_NE(err.find("\nERROR=48 Record insert failure (48)"), std::string::npos) << err;
        }
    };
    testsupport::run_fault_loop(loop);
}

}  // namespace
