// Imports, merges and rebuilds made while the store's buffer is far smaller than the store give
// byte for byte the files they give with the default buffer.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "cmtstore/block_file.h"
#include "cmtstore/reorganise.h"
#include "tests/support/test_support.h"
#include "tools/rnote2/operations.h"

using testsupport::read_file;
using testsupport::TempDir;
using testsupport::write_file;

namespace {

// Comments of one line to a few thousand bytes, so that chains cross the buffer's slots.
std::string import_text() {
    std::string gct;
    for (int i = 1; i <= 60; ++i) {
        gct += (i % 4 == 0 ? "**HEADER**XIC RNG: " : "**HEADER**    RNG: ") + std::to_string(i) + "\n";
        const int lines = i % 11 == 0 ? 40 : i % 5 + 1;
        for (int l = 0; l < lines; ++l) gct += "rung " + std::to_string(i) + " line " + std::to_string(l) + std::string(static_cast<std::size_t>((i * 7 + l * 13) % 150), '.') + "\n";
    }
    return gct + "**END**\n";
}

// Lines added to every third comment, and new comments behind.
std::string merge_text() {
    std::string gct;
    for (int i = 3; i <= 60; i += 3)
        gct += "**HEADER**    RNG: " + std::to_string(i) + "\nmerged into " + std::to_string(i) + std::string(static_cast<std::size_t>(i * 3), '+') + "\n";
    for (int i = 61; i <= 70; ++i) gct += "**HEADER**OTE RNG: " + std::to_string(i) + "\nnew " + std::string(static_cast<std::size_t>(i * 4), 'n') + "\n";
    return gct + "**END**\n";
}

// The store after each step of import, merge, defragmentation and two rebuilds, and its text.
std::vector<std::string> run_steps(const TempDir& dir, CmtBufferSize size) {
    cmt_set_buffer_size(size);
    const std::string base = dir.file("P");
    std::vector<std::string> files;
    const std::vector<std::function<int()>> steps = {
        [&] {
            write_file(dir.file("P.GCT"), import_text());
            return cmt_import(base);
        },
        [&] {
            write_file(dir.file("P.GCT"), merge_text());
            return cmt_merge(base);
        },
        [&] { return cmt_defragment(base); },
        [&] { return cmt_change_block_size(base, 20); },
        [&] { return cmt_change_fat_size(base, 3); },
    };
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    for (const auto& step : steps) {
        EXPECT_EQ(step(), 0);
        files.push_back(read_file(dir.file("P.CMT")));
    }
    EXPECT_EQ(cmt_extract(base, false), 0);
    files.push_back(read_file(dir.file("P.GCT")));
    testing::internal::GetCapturedStdout();
    testing::internal::GetCapturedStderr();
    cmt_set_buffer_size(kCmtDefaultBuffer);
    return files;
}

TEST(StoreBuffer, ASmallBufferWritesTheSameFilesAsALargeOne) {
    TempDir large;
    const std::vector<std::string> want = run_steps(large, kCmtDefaultBuffer);
    ASSERT_GT(want[1].size(), 20000u);  // the store is many times the small buffers below
    const CmtBufferSize sizes[] = {{1, 1}, {100, 3}, {128, 4}, {1000, 2}};
    for (CmtBufferSize size : sizes) {
        SCOPED_TRACE("slots of " + std::to_string(size.slot_bytes) + " x " + std::to_string(size.slots));
        TempDir small;
        const std::vector<std::string> got = run_steps(small, size);
        ASSERT_EQ(got.size(), want.size());
        for (std::size_t i = 0; i < want.size(); ++i) EXPECT_TRUE(got[i] == want[i]) << "step " << i;
    }
}

}  // namespace
