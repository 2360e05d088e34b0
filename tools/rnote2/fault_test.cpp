// Every file operation of the import, the merge and the extract made to fail in turn: a failed
// import leaves an existing store as it was and no work files, a failed merge leaves the store byte
// for byte as it was, a failed extract leaves the old text file as it was; a run that still succeeds
// wrote what a clean run writes.
#include <gtest/gtest.h>

#include <filesystem>

#include "cmtstore/testing/store_check.h"
#include "platform/fault.h"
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

constexpr plat::Op kOps[] = {plat::Op::open,     plat::Op::read,  plat::Op::write,  plat::Op::seek,
                             plat::Op::flush,    plat::Op::sync,  plat::Op::truncate, plat::Op::close,
                             plat::Op::remove,   plat::Op::rename};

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
    TempDir dir_;
    std::filesystem::path old_;
    std::string last_err_;
};

}  // namespace

TEST_F(FaultSeam, AFailedImportLeavesTheOldStoreAndNoWorkFiles) {
    write_file(dir_.file("P.GCT"), "**HEADER**    RNG: 7\nold\n**END**\n");
    ASSERT_EQ(quietly([] { return cmt_import("P"); }), 0);
    const std::string before = read_file(dir_.file("P.CMT"));
    write_file(dir_.file("P.GCT"), kSampleGct);
    ASSERT_EQ(quietly([] { return cmt_import("P"); }), 0);
    const std::string after = read_file(dir_.file("P.CMT"));
    for (plat::Op op : kOps) {
        write_file(dir_.file("P.CMT"), before);
        plat::fault::reset();
        ASSERT_EQ(quietly([] { return cmt_import("P"); }), 0);
        unsigned calls = plat::fault::calls(op);
        for (unsigned n = 1; n <= calls; ++n) {
            write_file(dir_.file("P.CMT"), before);
            plat::fault::reset();
            plat::fault::fail_at(op, n);
            int status = quietly([] { return cmt_import("P"); });
            plat::fault::reset();
            SCOPED_TRACE("op " + std::to_string(static_cast<int>(op)) + " call " + std::to_string(n));
            EXPECT_TRUE(same_bytes(read_file(dir_.file("P.CMT")), status == 0 ? after : before)) << status;
            EXPECT_FALSE(exists(dir_.file("P.$MT")));
            if (op != plat::Op::remove) {
                EXPECT_FALSE(exists(dir_.file("TMPDIR.$DR")));
            }
            if (status != 0) {
                EXPECT_NE(last_err_.find("  err= " + std::to_string(status)), std::string::npos);
            }
            clear({"TMPDIR.$DR"});
        }
    }
}

TEST_F(FaultSeam, AFailedImportWithoutAnOldStoreLeavesNoStore) {
    write_file(dir_.file("P.GCT"), kSampleGct);
    ASSERT_EQ(quietly([] { return cmt_import("P"); }), 0);
    const std::string after = read_file(dir_.file("P.CMT"));
    for (plat::Op op : kOps) {
        clear({"P.CMT"});
        plat::fault::reset();
        ASSERT_EQ(quietly([] { return cmt_import("P"); }), 0);
        unsigned calls = plat::fault::calls(op);
        for (unsigned n = 1; n <= calls; ++n) {
            clear({"P.CMT"});
            plat::fault::reset();
            plat::fault::fail_at(op, n);
            int status = quietly([] { return cmt_import("P"); });
            plat::fault::reset();
            SCOPED_TRACE("op " + std::to_string(static_cast<int>(op)) + " call " + std::to_string(n));
            if (status == 0) {
                EXPECT_TRUE(same_bytes(read_file(dir_.file("P.CMT")), after));
            } else {
                EXPECT_FALSE(exists(dir_.file("P.CMT")));
            }
            EXPECT_FALSE(exists(dir_.file("P.$MT")));
            clear({"TMPDIR.$DR"});
        }
    }
}

TEST_F(FaultSeam, AFailedMergeLeavesTheStoreByteForByte) {
    write_file(dir_.file("P.GCT"), kSampleGct);
    ASSERT_EQ(quietly([] { return cmt_import("P"); }), 0);
    const std::string before = read_file(dir_.file("P.CMT"));
    write_file(dir_.file("P.GCT"), kMergeGct);
    ASSERT_EQ(quietly([] { return cmt_merge("P"); }), 0);
    const std::string after = read_file(dir_.file("P.CMT"));
    ASSERT_EQ(cmt_check_store(dir_.file("P.CMT")), "");
    for (plat::Op op : kOps) {
        write_file(dir_.file("P.CMT"), before);
        plat::fault::reset();
        ASSERT_EQ(quietly([] { return cmt_merge("P"); }), 0);
        unsigned calls = plat::fault::calls(op);
        if (op == plat::Op::write || op == plat::Op::seek || op == plat::Op::truncate || op == plat::Op::sync) {
            EXPECT_GT(calls, 0u);
        }
        for (unsigned n = 1; n <= calls; ++n) {
            write_file(dir_.file("P.CMT"), before);
            plat::fault::reset();
            plat::fault::fail_at(op, n);
            int status = quietly([] { return cmt_merge("P"); });
            plat::fault::reset();
            SCOPED_TRACE("op " + std::to_string(static_cast<int>(op)) + " call " + std::to_string(n));
            // A text file that cannot be opened merges nothing, successfully.
            bool nothing = last_err_.find("No comments were merged.") != std::string::npos;
            EXPECT_TRUE(same_bytes(read_file(dir_.file("P.CMT")), status == 0 && !nothing ? after : before)) << status;
            if (op != plat::Op::remove) {
                EXPECT_FALSE(exists(dir_.file("P.$MT")));
            }
            if (status != 0) {
                EXPECT_NE(last_err_.find("  err= " + std::to_string(status)), std::string::npos);
            }
            clear({"P.$MT"});
        }
    }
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
    for (plat::Op op : kOps) {
        write_file(dir_.file("P.GCT"), old_text);
        plat::fault::reset();
        ASSERT_EQ(quietly([] { return cmt_extract("P", false); }), 0);
        unsigned calls = plat::fault::calls(op);
        for (unsigned n = 1; n <= calls; ++n) {
            write_file(dir_.file("P.GCT"), old_text);
            plat::fault::reset();
            plat::fault::fail_at(op, n);
            int status = quietly([] { return cmt_extract("P", false); });
            plat::fault::reset();
            SCOPED_TRACE("op " + std::to_string(static_cast<int>(op)) + " call " + std::to_string(n));
            if (status == 0) {
                EXPECT_EQ(read_file(dir_.file("P.GCT")), kSampleExtract);
            } else {
                EXPECT_EQ(read_file(dir_.file("P.GCT")), old_text);
            }
            EXPECT_FALSE(exists(dir_.file("P.$GT")));
            EXPECT_TRUE(same_bytes(read_file(dir_.file("P.CMT")), store));
        }
    }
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
