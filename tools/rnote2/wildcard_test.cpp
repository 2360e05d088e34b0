// Wildcarding a rung comment store: which entries change, which stores are refused, and what every
// failure leaves behind.
#include <gtest/gtest.h>

#include "cmtstore/testing/store_check.h"
#include "cmtstore/testing/store_image.h"
#include "cmtstore/codes.h"
#include "platform/fault.h"
#include "tests/support/fault_steps.h"
#include "tools/rnote2/copy_rows.h"
#include "tests/support/test_support.h"
#include "tools/rnote2/wildcard.h"

using storeimage::Comment;
using storeimage::Entry;
using storeimage::key;
using storeimage::Layout;
using testsupport::exists;
using testsupport::read_file;
using testsupport::TempDir;
using testsupport::write_file;

namespace {

// A store as an import leaves it: comments from block 1 on, then the directory, then the FAT. Entry 0
// has no rung number (allowed for the first entry); entry 2 carries no comment.
Layout synchronized_store() {
    Layout l;
    l.comments = {
        Comment{key(0, 0x00, 0x1111), storeimage::body({"first comment, no rung"}), {1}},
        Comment{key(5 | 0x6000, 0x81, 0x2222, 0x85), storeimage::body({"rung five", std::string(150, 'x')}), {2, 3}},
        Comment{key(0, 0x10, 0x3333), "", {}},
        Comment{key(9, 0x05, 0x4444), storeimage::body({"rung nine"}), {4}},
    };
    l.dir_block = 5;
    l.fat_block = 6;
    l.total_blocks = 7;
    return l;
}

// The same store with every entry in use wildcarded.
Layout wildcarded(Layout l) {
    for (Comment& c : l.comments) {
        if (c.blocks.empty()) continue;
        c.entry.iout = 0xFF;
        c.entry.hash = 0;
    }
    return l;
}

class WildcardTest : public ::testing::Test {
protected:
    void SetUp() override { plat::fault::reset(); }
    void TearDown() override { plat::fault::reset(); }
    std::string store() const { return dir_.file("LINE1.CMT"); }
    std::string base() const { return dir_.file("LINE1"); }
    TempDir dir_;
};

TEST_F(WildcardTest, SetsTheKeysOfEveryEntryInUseAndKeepsEverythingElse) {
    const Layout l = synchronized_store();
    write_file(store(), storeimage::build(l));
    ASSERT_EQ(cmt_wildcard(base()), 0);
    const std::string once = read_file(store());
    EXPECT_EQ(once, storeimage::build(wildcarded(l)));
    CmtCheckOptions options;
    options.allow_empty_entries = true;
    EXPECT_EQ(cmt_check_store(store(), options), "");
    storeimage::Parsed p = storeimage::parse(once);
    ASSERT_TRUE(p.ok);
    EXPECT_EQ(p.dir[1].rnum, 5 | 0x6000);  // rung_ext and no_rung bits stay
    EXPECT_EQ(p.dir[1].packed, 0x85);
    EXPECT_EQ(p.dir[2], l.comments[2].entry);  // no comment: keys kept
    EXPECT_FALSE(exists(dir_.file("LINE1.$MT")));

    // Already wildcards: a second run gives the same bytes.
    ASSERT_EQ(cmt_wildcard(base()), 0);
    EXPECT_EQ(read_file(store()), once);
}

TEST_F(WildcardTest, AStoreWithoutRungNumbersIsRefusedUnchanged) {
    Layout l = synchronized_store();
    // The third entry in use has rung 0; the entry without a comment is ignored by the check.
    l.comments[3].entry.rnum = 0x2000;  // rung_ext bits but rung number 0
    const std::string before = storeimage::build(l);
    write_file(store(), before);
    EXPECT_EQ(cmt_wildcard(base()), WILDCARD_NOT_SYNCHRONIZED);
    EXPECT_EQ(read_file(store()), before);
    EXPECT_FALSE(exists(dir_.file("LINE1.$MT")));
}

TEST_F(WildcardTest, AMissingStoreFailsWithTheOpenCode) {
    EXPECT_EQ(cmt_wildcard(base()), 3100);
    EXPECT_FALSE(exists(store()));
}

TEST_F(WildcardTest, EveryFailedFileOperationLeavesTheStoreAsItWas) {
    // The directory and the FAT move on write-back: a store with a hole before them and free blocks at
    // its end.
    Layout l = synchronized_store();
    l.comments[3].blocks = {6};
    l.dir_block = 8;
    l.fat_block = 9;
    l.total_blocks = 12;
    const std::string before = storeimage::build(l);
    write_file(store(), before);
    ASSERT_EQ(cmt_wildcard(base()), 0);
    const std::string expected = read_file(store());
    ASSERT_LT(expected.size(), before.size());
    using plat::Op;
    using testsupport::every;
    testsupport::FaultLoop loop;
    loop.kinds = {Op::open,     Op::read,  Op::write,  Op::seek,     Op::flush,      Op::sync,
                  Op::truncate, Op::close, Op::rename, Op::dir_sync, Op::permissions};
    loop.table = {
        // The store's length, against which its chains are checked for damage before it is copied.
        {Op::seek, "LINE1.CMT", 3, 3, CMT_E_FILE_LENGTH},
        // The write-back: header, directory, FAT, header again, flush and the cut after the last block.
        {Op::seek, "LINE1.$MT", 3, 3, CMT_E_FLUSH_HEADER_SEEK},
        {Op::read, "LINE1.$MT", 4, 4, CMT_E_FLUSH_HEADER_READ},
        {Op::seek, "LINE1.$MT", 4, 4, CMT_E_FLUSH_DIR_SEEK},
        {Op::write, "LINE1.$MT", 2, 2, CMT_E_FLUSH_DIR_WRITE},
        {Op::seek, "LINE1.$MT", 5, 5, CMT_E_FLUSH_FAT_SEEK},
        {Op::write, "LINE1.$MT", 3, 3, CMT_E_FLUSH_FAT_WRITE},
        {Op::seek, "LINE1.$MT", 6, 6, CMT_E_FLUSH_HDR_SEEK2},
        {Op::write, "LINE1.$MT", 4, 4, CMT_E_FLUSH_HEADER_WRITE},
        {Op::flush, "LINE1.$MT", 3, 3, CMT_E_FLUSH_BUFFERS},
        {Op::flush, "LINE1.$MT", 4, 4, CMT_E_FLUSH_TRUNCATE},
        every(Op::truncate, "LINE1.$MT", CMT_E_FLUSH_TRUNCATE),
        {Op::sync, "LINE1.$MT", 2, 2, CMT_E_FLUSH_TRUNCATE},
    };
    // The store looked at, copied and the copy opened; the copy closed and put in place.
    for (const auto& rows : {rnote2test::store_copy_rows("LINE1.CMT", "LINE1.$MT"), rnote2test::copy_in_place_rows("LINE1.$MT", "LINE1.CMT")})
        loop.table.insert(loop.table.end(), rows.begin(), rows.end());
    loop.prepare = [&] { write_file(store(), before); };
    loop.run = [&] { return cmt_wildcard(base()); };
    loop.check = [&](const testsupport::Step& step, int status) {
        // A folder that cannot be synced after the rename leaves the new store in place, but fails.
        EXPECT_EQ(read_file(store()), status == 0 || step.op == Op::dir_sync ? expected : before);
        EXPECT_FALSE(exists(dir_.file("LINE1.$MT")));
    };
    testing::internal::CaptureStderr();
    testsupport::run_fault_loop(loop);
    testing::internal::GetCapturedStderr();
}

}  // namespace
