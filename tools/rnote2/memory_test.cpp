// Without memory for the new store's directory, the import and the rebuilds fail before they make
// any file. The entry list's room comes from new (std::nothrow), which this test program replaces so
// that exactly that allocation can be refused.
#include <gtest/gtest.h>

#include <functional>
#include <new>

#include "cmtstore/cmtstore.h"
#include "cmtstore/reorganise.h"
#include "tools/rnote2/operations.h"
#include "tools/rnote2/rnote2_fixture.h"

using testsupport::read_file;
using testsupport::TempDir;
using testsupport::write_file;

namespace {

bool refuse_entry_list = false;

}  // namespace

void* operator new[](std::size_t n, const std::nothrow_t&) noexcept {
    if (refuse_entry_list && n == CMT_MAX_DIR_ENTRIES * CMT_ENTRY_SIZE) return nullptr;
    try {
        return ::operator new[](n);
    } catch (...) {
        return nullptr;
    }
}

namespace {

// Runs `f` with its messages captured; returns its status, the error stream in `err`.
template <class F>
int quietly(F f, std::string& err) {
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    int status = f();
    testing::internal::GetCapturedStdout();
    err = testing::internal::GetCapturedStderr();
    return status;
}

TEST(EntryListMemory, ImportAndRebuildsFailWithTheirCodeAndChangeNothing) {
    TempDir dir;
    const std::string base = dir.file("P");
    write_file(dir.file("P.GCT"), kSampleGct);
    std::string err;
    ASSERT_EQ(quietly([&] { return cmt_import(base); }, err), 0);
    const std::string store = read_file(dir.file("P.CMT"));
    const struct {
        const char* what;
        std::function<int()> run;
    } cases[] = {
        {"-i", [&] { return cmt_import(base); }},
        {"-d", [&] { return cmt_defragment(base); }},
        {"-f", [&] { return cmt_change_fat_size(base, 2); }},
        {"-b", [&] { return cmt_change_block_size(base, 64); }},
    };
    for (const auto& c : cases) {
        write_file(dir.file("P.CMT"), store);
        refuse_entry_list = true;
        const int status = quietly(c.run, err);
        refuse_entry_list = false;
        EXPECT_EQ(status, CMT_E_ENTRY_MEMORY) << c.what;
        EXPECT_NE(err.find("\nUnable to allocate memory  err= 3306"), std::string::npos) << c.what << err;
        EXPECT_TRUE(read_file(dir.file("P.CMT")) == store) << c.what;
        EXPECT_EQ(dir.entries(), (std::vector<std::string>{"P.CMT", "P.GCT"})) << c.what;
        // With the memory there, the same run succeeds.
        EXPECT_EQ(quietly(c.run, err), 0) << c.what;
    }
}

TEST(EntryList, HoldsTheLargestDirectoryAndNoMore) {
    CmtEntryList list;
    CmtDirEntry entry;
    EXPECT_EQ(list.append(entry), CMT_E_ENTRY_MEMORY);  // never allocated
    ASSERT_EQ(list.allocate(), 0);
    for (std::uint32_t i = 0; i < CMT_MAX_DIR_ENTRIES; ++i) {
        entry.set_rung(static_cast<std::uint16_t>(i % 8000));
        entry.fat1st = static_cast<std::int16_t>(i + 1);
        ASSERT_EQ(list.append(entry), 0) << i;
    }
    EXPECT_EQ(list.append(entry), CMT_E_FINISH_DIR_LIMIT);
    EXPECT_EQ(list.count(), 8191u);
    ASSERT_EQ(list.bytes().size(), 8191u * CMT_ENTRY_SIZE);
    // Encoded as the file holds them: the last entry's fat1st at its offset 2.
    EXPECT_EQ(cmt_decode_entry(list.bytes().subspan(8190 * CMT_ENTRY_SIZE)).fat1st, 8191);
    // allocate() starts the list again.
    ASSERT_EQ(list.allocate(), 0);
    EXPECT_EQ(list.count(), 0u);
}

}  // namespace
