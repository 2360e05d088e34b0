// Every file operation of the import, the merge and the extract made to fail in turn: a failed
// import leaves an existing store as it was and no work files, a failed merge leaves the store byte
// for byte as it was, a failed extract leaves the old text file as it was; a run that still succeeds
// wrote what a clean run writes.
#include <gtest/gtest.h>

#include <filesystem>

#include "cmtstore/block_file.h"
#include "cmtstore/codes.h"
#include "cmtstore/testing/store_check.h"
#include "platform/fault.h"
#include "tests/support/fault_steps.h"
#include "tools/rnote2/copy_rows.h"
#include "tools/rnote2/operations.h"
#include "tools/rnote2/rnote2_fixture.h"

using testsupport::exists;
using testsupport::read_file;
using testsupport::TempDir;
using testsupport::write_file;

namespace {

// Compares whole files without printing their bytes.
::testing::AssertionResult same_bytes(const std::string& got, const std::string& want) {
    if (got == want) return ::testing::AssertionSuccess();
    std::size_t at = 0;
    while (at < got.size() && at < want.size() && got[at] == want[at]) ++at;
    return ::testing::AssertionFailure() << "files differ at byte " << at << " (sizes " << got.size() << " and "
                                         << want.size() << ")";
}

using plat::Op;
using testsupport::every;
using testsupport::FaultLoop;
using testsupport::Step;
using testsupport::StepStatus;

// The kinds of call each operation makes.
const std::vector<Op> kImportOps = {Op::open,  Op::read,   Op::write,    Op::seek,     Op::flush,
                                    Op::sync,  Op::close,  Op::rename, Op::dir_sync, Op::permissions};
const std::vector<Op> kMergeOps = {Op::open,  Op::read,     Op::write, Op::seek,   Op::flush,    Op::sync,
                                   Op::truncate, Op::close, Op::rename, Op::dir_sync, Op::permissions};
const std::vector<Op> kExtractOps = {Op::open,  Op::read,   Op::write,    Op::seek,       Op::flush,
                                     Op::sync,  Op::close,  Op::rename,   Op::dir_sync,   Op::permissions};

const std::string kMergeGct =
    "**HEADER**    RNG: 12\nadded to 12\n"
    "**HEADER**OTE RNG: 40\nnew one\n" +
    std::string(300, 'n') + "\n**END**\n";

class FaultSeam : public ::testing::Test {
protected:
    void SetUp() override {
        old_ = std::filesystem::current_path();
        std::filesystem::current_path(dir_.path());
    }
    void TearDown() override {
        plat::fault::reset();
        std::filesystem::current_path(old_);
    }
    // Runs `op` with stdout and stderr captured (the operations' messages are not looked at here).
    template <class F>
    int quietly(F f) {
        testing::internal::CaptureStdout();
        testing::internal::CaptureStderr();
        int status = f();
        std::fflush(stdout);
        std::fflush(stderr);
        testing::internal::GetCapturedStdout();
        last_err_ = testing::internal::GetCapturedStderr();
        return status;
    }
    void clear(const std::vector<std::string>& names) {
        for (const auto& n : names) std::filesystem::remove(dir_.file(n));
    }
    // A failure is reported with its status.
    void expect_reported(int status) {
        if (status != 0) {
            EXPECT_NE(last_err_.find("  err= " + std::to_string(status)), std::string::npos) << last_err_;
        }
    }
    TempDir dir_;
    std::filesystem::path old_;
    std::string last_err_;
};

// The status of each failed call of an import of kSampleGct (two comments of one block each).
const std::vector<StepStatus> kImportTable = {
    every(Op::open, "P.GCT", RN_E_GCT_OPEN),
    every(Op::seek, "P.GCT", GCT_E_READ, GCT_E_SEEK_BACK),  // a tell, or the seek back to a header
    every(Op::read, "P.GCT", GCT_E_READ),
    every(Op::flush, "P.GCT", 0),  // the text was only read
    every(Op::close, "P.GCT", 0),
    // The new store: created, block 0, the comments' blocks into its buffer (which first reads
    // what the file holds of their chunk)...
    {Op::open, "P.$MT", 1, 1, CMT_E_CREATE},
    {Op::write, "P.$MT", 1, 1, CMT_E_CREATE_WRITE},
    every(Op::read, "P.$MT", CMT_E_BLOCK_WRITE),
    // ...written back as the store is closed, and reopened for the finish...
    {Op::write, "P.$MT", 2, -5, RN_E_REOPEN_STORE},
    {Op::flush, "P.$MT", 1, 1, RN_E_REOPEN_STORE},
    {Op::close, "P.$MT", 1, 1, RN_E_REOPEN_STORE},
    {Op::open, "P.$MT", 2, 2, RN_E_REOPEN_STORE},
    // ...directory (and its padding), FAT and header after the last block...
    {Op::seek, "P.$MT", -3, -2, CMT_E_FINISH_STORE_SEEK},
    {Op::write, "P.$MT", -4, -3, CMT_E_FINISH_DIR_WRITE},
    {Op::write, "P.$MT", -2, -2, CMT_E_FINISH_FAT_WRITE},
    {Op::seek, "P.$MT", -1, -1, CMT_E_FINISH_HEADER_SEEK},
    {Op::write, "P.$MT", -1, -1, CMT_E_FINISH_HEADER_WRITE},
    // ...then closed, synced and renamed over P.CMT.
    every(Op::flush, "P.$MT", RN_E_REPLACE),
    every(Op::close, "P.$MT", RN_E_REPLACE),
    every(Op::open, "P.$MT", RN_E_REPLACE),
    every(Op::permissions, "P.$MT", RN_E_REPLACE),
    every(Op::sync, "P.$MT", RN_E_REPLACE),
    every(Op::rename, "P.$MT", RN_E_REPLACE),
    every(Op::dir_sync, "P.CMT", RN_E_REPLACE),
};

}  // namespace

TEST_F(FaultSeam, AFailedImportLeavesTheOldStoreAndNoWorkFiles) {
    write_file(dir_.file("P.GCT"), "**HEADER**    RNG: 7\nold\n**END**\n");
    ASSERT_EQ(quietly([] { return cmt_import("P"); }), 0);
    const std::string before = read_file(dir_.file("P.CMT"));
    write_file(dir_.file("P.GCT"), kSampleGct);
    ASSERT_EQ(quietly([] { return cmt_import("P"); }), 0);
    const std::string after = read_file(dir_.file("P.CMT"));
    FaultLoop loop;
    loop.kinds = kImportOps;
    loop.table = kImportTable;
    loop.prepare = [&] {
        write_file(dir_.file("P.CMT"), before);
    };
    loop.run = [&] { return quietly([] { return cmt_import("P"); }); };
    loop.check = [&](const Step& step, int status) {
        // A failed sync of the folder leaves the new store in place, but fails the import.
        const bool renamed = step.op == Op::dir_sync;
        EXPECT_TRUE(same_bytes(read_file(dir_.file("P.CMT")), status == 0 || renamed ? after : before)) << status;
        EXPECT_FALSE(exists(dir_.file("P.$MT")));
        EXPECT_EQ(dir_.entries(), (std::vector<std::string>{"P.CMT", "P.GCT"}));
        expect_reported(status);
    };
    testsupport::run_fault_loop(loop);
}

TEST_F(FaultSeam, AFailedImportWithoutAnOldStoreLeavesNoStore) {
    write_file(dir_.file("P.GCT"), kSampleGct);
    ASSERT_EQ(quietly([] { return cmt_import("P"); }), 0);
    const std::string after = read_file(dir_.file("P.CMT"));
    FaultLoop loop;
    loop.kinds = kImportOps;
    loop.table = kImportTable;
    loop.prepare = [&] { clear({"P.CMT"}); };
    loop.run = [&] { return quietly([] { return cmt_import("P"); }); };
    loop.check = [&](const Step& step, int status) {
        if (status == 0 || step.op == Op::dir_sync) {
            EXPECT_TRUE(same_bytes(read_file(dir_.file("P.CMT")), after));
        } else {
            EXPECT_FALSE(exists(dir_.file("P.CMT")));
        }
        EXPECT_FALSE(exists(dir_.file("P.$MT")));
    };
    testsupport::run_fault_loop(loop);
}

namespace {

// The rows of a merge's copy P.$MT from its first block read on, when the copy's first `written`
// writes came before the text's last record was read (the copy itself, then the write-backs the
// merged blocks made; with `reads_for_writes`, a block written may also read its chunk).
std::vector<StepStatus> merge_rows(int written, bool reads_for_writes) {
    std::vector<StepStatus> rows = {
        // The copy's length, against which its chains are checked for damage.
        {Op::seek, "P.$MT", 3, 3, CMT_E_FILE_LENGTH},
        // The comments read, the merged and new ones written: all through the copy's buffer.
        {Op::read, "P.$MT", 4, -2, CMT_E_BLOCK_READ, reads_for_writes ? CMT_E_BLOCK_WRITE : -1},
        // The write-back: header, the buffered blocks and the directory, FAT, header again, flush
        // and the cut after the last block.
        {Op::seek, "P.$MT", -4, -4, CMT_E_FLUSH_HEADER_SEEK},
        {Op::read, "P.$MT", -1, -1, CMT_E_FLUSH_HEADER_READ},
        {Op::seek, "P.$MT", -3, -3, CMT_E_FLUSH_DIR_SEEK},
        {Op::write, "P.$MT", written + 1, -3, CMT_E_FLUSH_DIR_WRITE},
        {Op::seek, "P.$MT", -2, -2, CMT_E_FLUSH_FAT_SEEK},
        {Op::write, "P.$MT", -2, -2, CMT_E_FLUSH_FAT_WRITE},
        {Op::seek, "P.$MT", -1, -1, CMT_E_FLUSH_HDR_SEEK2},
        {Op::write, "P.$MT", -1, -1, CMT_E_FLUSH_HEADER_WRITE},
        {Op::flush, "P.$MT", 3, 3, CMT_E_FLUSH_BUFFERS},
        {Op::flush, "P.$MT", 4, 4, CMT_E_FLUSH_TRUNCATE},
        every(Op::truncate, "P.$MT", CMT_E_FLUSH_TRUNCATE),
        {Op::sync, "P.$MT", 2, 2, CMT_E_FLUSH_TRUNCATE},
    };
    if (written > 1) rows.push_back({Op::write, "P.$MT", 2, written, CMT_E_BLOCK_WRITE});
    return rows;
}

}  // namespace

TEST_F(FaultSeam, AFailedMergeLeavesTheStoreByteForByte) {
    write_file(dir_.file("P.GCT"), kSampleGct);
    ASSERT_EQ(quietly([] { return cmt_import("P"); }), 0);
    const std::string before = read_file(dir_.file("P.CMT"));
    write_file(dir_.file("P.GCT"), kMergeGct);
    ASSERT_EQ(quietly([] { return cmt_merge("P"); }), 0);
    const std::string after = read_file(dir_.file("P.CMT"));
    ASSERT_EQ(cmt_check_store(dir_.file("P.CMT")), "");
    FaultLoop loop;
    loop.kinds = kMergeOps;
    loop.table = {
        // The text, which cannot be opened without failing the merge: nothing is merged.
        every(Op::open, "P.GCT", 0),
        every(Op::seek, "P.GCT", GCT_E_READ, GCT_E_SEEK_BACK),
        every(Op::read, "P.GCT", GCT_E_READ),
        every(Op::flush, "P.GCT", 0),
        every(Op::close, "P.GCT", 0),
    };
    const std::vector<StepStatus> merged = merge_rows(1, false);
    loop.table.insert(loop.table.end(), merged.begin(), merged.end());
    // The store looked at, copied and the copy opened; the copy closed and put in place.
    for (const auto& rows : {rnote2test::store_copy_rows("P.CMT", "P.$MT"), rnote2test::copy_in_place_rows("P.$MT", "P.CMT")})
        loop.table.insert(loop.table.end(), rows.begin(), rows.end());
    loop.prepare = [&] {
        write_file(dir_.file("P.CMT"), before);
        clear({"P.$MT"});
    };
    loop.run = [&] { return quietly([] { return cmt_merge("P"); }); };
    loop.check = [&](const Step& step, int status) {
        // A text file that cannot be opened merges nothing, successfully; a folder that cannot be
        // synced after the rename leaves the merged store in place, but fails the merge.
        bool nothing = last_err_.find("No comments were merged.") != std::string::npos;
        const bool merged = (status == 0 && !nothing) || step.op == Op::dir_sync;
        EXPECT_TRUE(same_bytes(read_file(dir_.file("P.CMT")), merged ? after : before)) << status;
        EXPECT_FALSE(exists(dir_.file("P.$MT")));
        expect_reported(status);
    };
    testsupport::run_fault_loop(loop);
}

namespace {

// Restores the default size of the store's buffer at the end of a test.
struct SmallStoreBuffer {
    SmallStoreBuffer() { cmt_set_buffer_size({100, 3}); }
    ~SmallStoreBuffer() { cmt_set_buffer_size(kCmtDefaultBuffer); }
};

// Comments of several blocks each: through a buffer of 300 bytes their blocks are written back a
// few at a time while the text is still being read.
std::string long_comments(int first_rung, int count) {
    std::string gct;
    for (int i = 0; i < count; ++i)
        gct += "**HEADER**    RNG: " + std::to_string(first_rung + i) + "\n" + std::string(150 + 40 * i, 'a' + i) + "\n" +
               std::string(90, 'z') + "\n";
    return gct + "**END**\n";
}

// In the calls of a run, the number of writes of `store` made before its last call of `op`
// (0: before the first) and before the last read of the text `gct`.
struct WriteCounts {
    unsigned before_op = 0;
    unsigned before_text_ends = 0;
};
WriteCounts count_writes(const std::vector<Step>& steps, const std::string& store, Op op, const std::string& gct) {
    WriteCounts counts;
    unsigned writes = 0;
    bool op_seen = false;
    for (const Step& step : steps) {
        if (step.file == store && step.op == Op::write) ++writes;
        if (step.file == store && step.op == op && !op_seen) {
            counts.before_op = writes;
            op_seen = true;
        }
        if (step.file == gct && (step.op == Op::read || step.op == Op::seek)) counts.before_text_ends = writes;
    }
    return counts;
}

}  // namespace

TEST_F(FaultSeam, AFailedWriteBackOfTheImportsBlocksLeavesTheOldStore) {
    SmallStoreBuffer small;
    write_file(dir_.file("P.GCT"), "**HEADER**    RNG: 7\nold\n**END**\n");
    ASSERT_EQ(quietly([] { return cmt_import("P"); }), 0);
    const std::string before = read_file(dir_.file("P.CMT"));
    write_file(dir_.file("P.GCT"), long_comments(1, 6));
    auto run = [&] { return quietly([] { return cmt_import("P"); }); };
    auto prepare = [&] { write_file(dir_.file("P.CMT"), before); };
    prepare();
    const WriteCounts counts = count_writes(testsupport::record_steps(run), "P.$MT", Op::flush, "P.GCT");
    const std::string after = read_file(dir_.file("P.CMT"));
    // Blocks are written back while the records are read, and at the close before the finish.
    ASSERT_GT(counts.before_text_ends, 1u);
    ASSERT_GT(counts.before_op, counts.before_text_ends);
    const int evicted = static_cast<int>(counts.before_text_ends), closed = static_cast<int>(counts.before_op);
    FaultLoop loop;
    loop.kinds = {Op::read, Op::write};
    loop.table = {
        every(Op::read, "P.GCT", GCT_E_READ),
        {Op::write, "P.$MT", 1, 1, CMT_E_CREATE_WRITE},
        every(Op::read, "P.$MT", CMT_E_BLOCK_WRITE),  // a slot's chunk read for a block written into it
        {Op::write, "P.$MT", 2, evicted, CMT_E_BLOCK_WRITE},
        {Op::write, "P.$MT", evicted + 1, closed, RN_E_REOPEN_STORE},
        {Op::write, "P.$MT", -4, -3, CMT_E_FINISH_DIR_WRITE},
        {Op::write, "P.$MT", -2, -2, CMT_E_FINISH_FAT_WRITE},
        {Op::write, "P.$MT", -1, -1, CMT_E_FINISH_HEADER_WRITE},
    };
    loop.prepare = prepare;
    loop.run = run;
    loop.check = [&](const Step&, int status) {
        EXPECT_TRUE(same_bytes(read_file(dir_.file("P.CMT")), status == 0 ? after : before)) << status;
        EXPECT_EQ(dir_.entries(), (std::vector<std::string>{"P.CMT", "P.GCT"}));
        expect_reported(status);
    };
    testsupport::run_fault_loop(loop);
}

TEST_F(FaultSeam, AFailedWriteBackOfTheMergesBlocksLeavesTheStore) {
    SmallStoreBuffer small;
    write_file(dir_.file("P.GCT"), long_comments(1, 5));
    ASSERT_EQ(quietly([] { return cmt_import("P"); }), 0);
    const std::string before = read_file(dir_.file("P.CMT"));
    write_file(dir_.file("P.GCT"), long_comments(2, 6));  // four appended to, two new
    auto run = [&] { return quietly([] { return cmt_merge("P"); }); };
    auto prepare = [&] {
        write_file(dir_.file("P.CMT"), before);
        clear({"P.$MT"});
    };
    prepare();
    const WriteCounts counts = count_writes(testsupport::record_steps(run), "P.$MT", Op::truncate, "P.GCT");
    const std::string after = read_file(dir_.file("P.CMT"));
    ASSERT_EQ(cmt_check_store(dir_.file("P.CMT")), "");
    // Besides the copy's own write, blocks are written back while the records are merged, and
    // before the directory is.
    ASSERT_GT(counts.before_text_ends, 1u);
    FaultLoop loop;
    loop.kinds = kMergeOps;
    loop.table = {
        every(Op::open, "P.GCT", 0),
        every(Op::seek, "P.GCT", GCT_E_READ, GCT_E_SEEK_BACK),
        every(Op::read, "P.GCT", GCT_E_READ),
        every(Op::flush, "P.GCT", 0),
        every(Op::close, "P.GCT", 0),
    };
    for (const auto& rows : {merge_rows(static_cast<int>(counts.before_text_ends), true),
                             rnote2test::store_copy_rows("P.CMT", "P.$MT"), rnote2test::copy_in_place_rows("P.$MT", "P.CMT")})
        loop.table.insert(loop.table.end(), rows.begin(), rows.end());
    loop.prepare = prepare;
    loop.run = run;
    loop.check = [&](const Step& step, int status) {
        const bool nothing = last_err_.find("No comments were merged.") != std::string::npos;
        const bool merged = (status == 0 && !nothing) || step.op == Op::dir_sync;
        EXPECT_TRUE(same_bytes(read_file(dir_.file("P.CMT")), merged ? after : before)) << status;
        EXPECT_FALSE(exists(dir_.file("P.$MT")));
        expect_reported(status);
    };
    testsupport::run_fault_loop(loop);
}

// The merge is made on a copy: a write-back or a replacement that fails leaves the store itself
// untouched, whatever else fails with it, and the copy is removed.
TEST_F(FaultSeam, AMergeThatCannotBePutInPlaceNeverTouchedTheStore) {
    write_file(dir_.file("P.GCT"), kSampleGct);
    ASSERT_EQ(quietly([] { return cmt_import("P"); }), 0);
    const std::string before = read_file(dir_.file("P.CMT"));
    write_file(dir_.file("P.GCT"), kMergeGct);
    struct Case {
        std::vector<plat::Op> failing;
        int status;
        const char* message;
    } cases[] = {
        {{plat::Op::truncate, plat::Op::rename}, 3376, "\nUnable to write directory and FAT to disk.  err= 3376"},
        {{plat::Op::rename}, RN_E_REPLACE, "\nUnable to replace P.CMT  err= 12"},
    };
    for (const Case& c : cases) {
        plat::fault::reset();
        for (plat::Op op : c.failing) plat::fault::fail_at(op, 1);
        const int status = quietly([] { return cmt_merge("P"); });
        plat::fault::reset();
        EXPECT_EQ(status, c.status);
        EXPECT_NE(last_err_.find(c.message), std::string::npos) << last_err_;
        EXPECT_EQ(last_err_.find("Unable to put"), std::string::npos) << last_err_;
        EXPECT_TRUE(same_bytes(read_file(dir_.file("P.CMT")), before));
        EXPECT_FALSE(exists(dir_.file("P.$MT")));
    }
}

TEST_F(FaultSeam, AFailedExtractLeavesTheOldTextAndNoWorkFile) {
    write_file(dir_.file("P.GCT"), kSampleGct);
    ASSERT_EQ(quietly([] { return cmt_import("P"); }), 0);
    const std::string store = read_file(dir_.file("P.CMT"));
    const std::string old_text = "**HEADER**    RNG: 0009\nan older text\n**END**\n";
    FaultLoop loop;
    loop.kinds = kExtractOps;
    loop.table = {
        // The store opened with its FAT and directory.
        every(Op::open, "P.CMT", CMT_E_OPEN),
        {Op::read, "P.CMT", 1, 1, CMT_E_HEADER_READ},
        {Op::seek, "P.CMT", 1, 1, CMT_E_FAT_SEEK},
        {Op::read, "P.CMT", 2, 2, CMT_E_FAT_READ},
        {Op::seek, "P.CMT", 2, 2, CMT_E_DIR_SEEK},
        {Op::read, "P.CMT", 3, 3, CMT_E_DIR_READ},
        // The two comments, entries and blocks, from one read of the store's buffer: it stands for
        // the first entry.
        {Op::read, "P.CMT", 4, 4, RN_E_ENTRY_READ},
        // The store's length, against which the blocks are read, learnt before the first comment.
        {Op::seek, "P.CMT", 3, 3, CMT_E_FILE_LENGTH},
        every(Op::flush, "P.CMT", 0),  // the store was only read
        every(Op::close, "P.CMT", 0),
        // The text, written as P.$GT and renamed over P.GCT once it is on the disk.
        every(Op::open, "P.$GT", RN_E_GCT_CREATE),
        every(Op::write, "P.$GT", RN_E_TEXT_WRITE),
        every(Op::permissions, "P.$GT", RN_E_TEXT_WRITE),
        every(Op::flush, "P.$GT", RN_E_TEXT_WRITE),
        every(Op::sync, "P.$GT", RN_E_TEXT_WRITE),
        every(Op::close, "P.$GT", RN_E_TEXT_WRITE),
        every(Op::rename, "P.$GT", RN_E_TEXT_WRITE),
        every(Op::dir_sync, "P.GCT", RN_E_TEXT_WRITE),
    };
    loop.prepare = [&] { write_file(dir_.file("P.GCT"), old_text); };
    loop.run = [&] { return quietly([] { return cmt_extract("P", false); }); };
    loop.check = [&](const Step& step, int status) {
        // A failed sync of the folder leaves the new text in place, but fails the extract.
        const bool renamed = step.op == Op::dir_sync;
        EXPECT_EQ(read_file(dir_.file("P.GCT")), status == 0 || renamed ? kSampleExtract : old_text);
        EXPECT_FALSE(exists(dir_.file("P.$GT")));
        EXPECT_TRUE(same_bytes(read_file(dir_.file("P.CMT")), store));
        expect_reported(status);
    };
    testsupport::run_fault_loop(loop);
}

TEST_F(FaultSeam, ABackupThatCannotBeWrittenWholeIsNoBackup) {
    write_file(dir_.file("S.CMT"), std::string(200000, 's'));
    for (plat::Op op : {plat::Op::write, plat::Op::sync, plat::Op::close, plat::Op::read}) {
        plat::fault::reset();
        plat::fault::fail_at(op, op == plat::Op::write ? 2 : 1);
        int status = copy_file("S.CMT", "S.$MT");
        plat::fault::reset();
        EXPECT_EQ(status, op == plat::Op::read ? RN_E_COPY_OPEN : RN_E_COPY_WRITE);
        EXPECT_FALSE(exists(dir_.file("S.$MT")));
    }
    EXPECT_EQ(copy_file("S.CMT", "S.$MT"), 0);
    EXPECT_EQ(read_file(dir_.file("S.$MT")), std::string(200000, 's'));
    EXPECT_EQ(copy_file("NONE.CMT", "N.$MT"), RN_E_COPY_OPEN);
}
