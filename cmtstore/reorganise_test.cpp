// The three rebuilds of a rung comment store, on stores laid out by hand: the bytes they produce,
// the sizes they refuse, and what every failure leaves behind.
#include <gtest/gtest.h>

#include <unistd.h>

#include <functional>

#include "cmtstore/codes.h"
#include "cmtstore/reorganise.h"
#include "cmtstore/testing/store_check.h"
#include "cmtstore/testing/store_image.h"
#include "platform/fault.h"
#include "tests/support/fault_steps.h"
#include "tests/support/test_support.h"

using storeimage::Comment;
using storeimage::Entry;
using storeimage::key;
using storeimage::Layout;
using testsupport::exists;
using testsupport::read_file;
using testsupport::TempDir;
using testsupport::write_file;

namespace {

// A body of exactly `size` bytes (line count included) made of lines of up to 60 characters.
std::string body_of(std::size_t size, char fill = 'a') {
    std::vector<std::string> lines;
    std::size_t left = size - 2;
    while (left > 0) {
        std::size_t n = std::min<std::size_t>(61, left);
        lines.emplace_back(n - 1, static_cast<char>(fill + lines.size() % 20));
        left -= n;
    }
    return storeimage::body(lines);
}

// A store as it looks after many merges: chains scattered over the file, free blocks between them,
// directory and FAT in the middle, an entry without a comment and one whose first block is free.
Layout merged_store() {
    Layout l;
    l.blocksz = 128;
    l.dir_block = 7;
    l.fat_block = 12;
    l.total_blocks = 20;
    l.comments = {
        Comment{key(5, 0x00, 0x1234), body_of(261, 'a'), {3, 9, 15}},
        Comment{key(7), "", {}},
        Comment{key(12 | 0xA000, 0x81, 0, 0x55), body_of(100, 'k'), {1}},
        Comment{key(3, 0x10, 0xBEEF), body_of(256, 'p'), {19, 2}},
        Comment{key(9), "", {}},
    };
    l.comments[4].entry.fat1st = 5;  // block 5 is free: an empty comment
    return l;
}

// The non-empty comments of a layout, in directory order, for the expected rebuild.
std::vector<std::pair<Entry, std::string>> comments_of(const Layout& l) {
    std::vector<std::pair<Entry, std::string>> out;
    for (const Comment& c : l.comments) out.emplace_back(c.entry, c.body);
    return out;
}

class RebuildTest : public ::testing::Test {
protected:
    void SetUp() override {
        plat::fault::reset();
        ASSERT_NE(getcwd(saved_, sizeof saved_), nullptr);
        ASSERT_EQ(chdir(dir_.path().c_str()), 0);  // a file written to the current folder shows too
    }
    void TearDown() override {
        plat::fault::reset();
        ASSERT_EQ(chdir(saved_), 0);
    }
    std::string store() const { return dir_.file("PLANT.CMT"); }
    std::string backup() const { return dir_.file("PLANT.$MT"); }
    std::string base() const { return dir_.file("PLANT"); }
    // Nothing but the store (when there is one) is left in the folder.
    void expect_no_work_files() const {
        EXPECT_FALSE(exists(backup()));
        for (const std::string& name : dir_.entries()) EXPECT_EQ(name, "PLANT.CMT");
    }

    TempDir dir_;
    char saved_[4096] = {};
};

TEST_F(RebuildTest, DefragmentLaysEveryCommentOutInConsecutiveBlocksAndDropsEmptyOnes) {
    const Layout l = merged_store();
    const std::string before = storeimage::build(l);
    write_file(store(), before);
    ASSERT_EQ(cmt_defragment(base()), 0);
    const std::string after = read_file(store());
    EXPECT_EQ(after, storeimage::rebuilt(comments_of(l), 128, 1));
    EXPECT_EQ(cmt_check_store(store()), "");
    EXPECT_LE(after.size(), before.size());
    expect_no_work_files();

    storeimage::Parsed p = storeimage::parse(after);
    ASSERT_TRUE(p.ok);
    ASSERT_EQ(p.dir.size(), 3u);
    // Old order kept, keys (rung_ext and no_rung bits too) copied whole.
    EXPECT_EQ(p.dir[0].rnum, 5);
    EXPECT_EQ(p.dir[1].rnum, 12 | 0xA000);
    EXPECT_EQ(p.dir[1].packed, 0x55);
    EXPECT_EQ(p.dir[1].iout, 0x81);
    EXPECT_EQ(p.dir[2].hash, 0xBEEF);
    EXPECT_EQ(p.bodies[0], l.comments[0].body);
    EXPECT_EQ(p.bodies[1], l.comments[2].body);
    EXPECT_EQ(p.bodies[2], l.comments[3].body);
    EXPECT_EQ(p.chains[0], (std::vector<int>{1, 2, 3}));
    EXPECT_EQ(p.chains[1], (std::vector<int>{4}));
    EXPECT_EQ(p.chains[2], (std::vector<int>{5, 6}));
    EXPECT_EQ(p.fat[6], storeimage::kEndFull);  // 256 bytes: the second block is full
    for (std::uint32_t b = 0; b < p.dirloc / 128; ++b) EXPECT_NE(p.fat[b], storeimage::kFree) << b;

    // A second defragment changes nothing.
    ASSERT_EQ(cmt_defragment(base()), 0);
    EXPECT_EQ(read_file(store()), after);
}

TEST_F(RebuildTest, BlockSizeTwentySplitsA261ByteCommentOverFourteenBlocks) {
    Layout l;
    l.comments = {Comment{key(12, 0x00, 0x4321), body_of(261), {1, 2, 3}}};
    l.dir_block = 4;
    l.fat_block = 5;
    l.total_blocks = 6;
    write_file(store(), storeimage::build(l));
    ASSERT_EQ(cmt_change_block_size(base(), 20), 0);
    const std::string after = read_file(store());
    EXPECT_EQ(after, storeimage::rebuilt(comments_of(l), 20, 1));
    EXPECT_EQ(cmt_check_store(store()), "");
    storeimage::Parsed p = storeimage::parse(after);
    ASSERT_TRUE(p.ok);
    EXPECT_EQ(p.blocksz, 20);
    ASSERT_EQ(p.chains.size(), 1u);
    ASSERT_EQ(p.chains[0].size(), 14u);
    for (int b = 1; b <= 13; ++b) EXPECT_EQ(p.fat[b], b + 1);
    EXPECT_EQ(p.fat[14], -1);
    EXPECT_EQ(p.bodies[0], l.comments[0].body);
    expect_no_work_files();
}

TEST_F(RebuildTest, FatSizeOneGrowsTheFatToCoverAStoreOfMoreThan300Blocks) {
    Layout l;
    for (int i = 0; i < 155; ++i) {
        l.comments.push_back(Comment{key(static_cast<std::uint16_t>(i + 1)), body_of(200, 'a' + i % 5), {1 + 2 * i, 2 + 2 * i}});
    }
    l.dir_block = 311;
    l.dir_blocks = 10;  // 155 entries of 8 bytes
    l.fat_block = 321;
    l.fat_blocks = 6;  // 384 entries
    l.total_blocks = 327;
    write_file(store(), storeimage::build(l));
    ASSERT_EQ(cmt_change_fat_size(base(), 1), 0);
    const std::string after = read_file(store());
    EXPECT_EQ(after, storeimage::rebuilt(comments_of(l), 128, 1));
    EXPECT_EQ(cmt_check_store(store()), "");
    storeimage::Parsed p = storeimage::parse(after);
    ASSERT_TRUE(p.ok);
    EXPECT_GE(p.fat.size() * 128, after.size());  // an entry for every block of the file
    EXPECT_EQ(p.dir.size(), 155u);
    EXPECT_EQ(p.bodies[154], l.comments[154].body);
}

TEST_F(RebuildTest, FatSizeFiftyLeavesMostEntriesFree) {
    Layout l;
    l.comments = {Comment{key(1), body_of(40), {1}}, Comment{key(2), body_of(300), {2, 3, 4}}};
    l.dir_block = 5;
    l.fat_block = 6;
    l.total_blocks = 7;
    write_file(store(), storeimage::build(l));
    ASSERT_EQ(cmt_change_fat_size(base(), 50), 0);
    const std::string after = read_file(store());
    EXPECT_EQ(after, storeimage::rebuilt(comments_of(l), 128, 50));
    EXPECT_EQ(cmt_check_store(store()), "");
    storeimage::Parsed p = storeimage::parse(after);
    ASSERT_TRUE(p.ok);
    EXPECT_EQ(p.fatsize, 50 * 128);
    std::size_t free_entries = 0;
    for (auto v : p.fat) free_entries += v == storeimage::kFree;
    EXPECT_EQ(free_entries, p.fat.size() - 1 - 4 - 1 - 50);  // header, comments, directory, FAT
}

TEST_F(RebuildTest, SizesOutOfRangeAreRefusedAndTheStoreStaysAsItWas) {
    const std::string before = storeimage::build(merged_store());
    struct Case {
        const char* what;
        std::function<int()> run;
        int status;
    };
    const std::string b = base();
    const std::vector<Case> cases = {
        {"-f0", [&] { return cmt_change_fat_size(b, 0); }, REORG_FAT_TOO_FEW},
        {"-f-3", [&] { return cmt_change_fat_size(b, -3); }, REORG_FAT_TOO_FEW},
        {"-b19", [&] { return cmt_change_block_size(b, 19); }, REORG_BLOCK_TOO_SMALL},
        {"-b0", [&] { return cmt_change_block_size(b, 0); }, REORG_BLOCK_TOO_SMALL},
        // 128 x 512 = 65536 bytes would wrap the header's fatsize to 0.
        {"-f512", [&] { return cmt_change_fat_size(b, 512); }, REORG_FAT_TOO_LARGE},
        {"-f70000", [&] { return cmt_change_fat_size(b, 70000); }, REORG_FAT_TOO_LARGE},
        {"-b9991", [&] { return cmt_change_block_size(b, 9991); }, REORG_BLOCK_TOO_LARGE},
        {"-b70000", [&] { return cmt_change_block_size(b, 70000); }, REORG_BLOCK_TOO_LARGE},
    };
    for (const Case& c : cases) {
        write_file(store(), before);
        EXPECT_EQ(c.run(), c.status) << c.what;
        EXPECT_EQ(read_file(store()), before) << c.what;
        expect_no_work_files();
    }
}

TEST_F(RebuildTest, BlockSizeWhoseOldFatWouldPassTheHeaderStartsWithTheLargestFatThatFits) {
    Layout l = merged_store();
    l.fat_block = 20;
    l.fat_blocks = 2;  // 2 x 9990 bytes fit: the old count is kept
    l.total_blocks = 22;
    const std::string before = storeimage::build(l);
    write_file(store(), before);
    EXPECT_EQ(cmt_change_block_size(base(), 9990), 0);
    storeimage::Parsed p = storeimage::parse(read_file(store()));
    ASSERT_TRUE(p.ok);
    EXPECT_EQ(p.blocksz, 9990);
    EXPECT_EQ(p.fatsize, 2 * 9990);
    EXPECT_EQ(p.bodies[0], l.comments[0].body);

    // 8191 x 8 fits, so the old count is kept and the bytes are those of every rebuild so far;
    // 8192 x 8 = 65536 does not: the FAT starts at 7 blocks, the most that fit.
    l.fat_blocks = 8;
    l.total_blocks = 28;
    const std::string eight = storeimage::build(l);
    write_file(store(), eight);
    EXPECT_EQ(cmt_change_block_size(base(), 8191), 0);
    EXPECT_EQ(read_file(store()), storeimage::rebuilt(comments_of(l), 8191, 8));
    write_file(store(), eight);
    EXPECT_EQ(cmt_change_block_size(base(), 8192), 0);
    EXPECT_EQ(read_file(store()), storeimage::rebuilt(comments_of(l), 8192, 7));
    EXPECT_EQ(cmt_check_store(store()), "");
    expect_no_work_files();
}

TEST_F(RebuildTest, ALargeStoreTakesLargerBlocksThatItsOldFatCountWouldNotAllow) {
    // 6,000 comments of five 128-byte blocks each: a store of 30,859 blocks with a FAT of 483 blocks,
    // which 483 x n bytes of a larger block size could not hold.
    Layout l;
    for (int i = 0; i < 6000; ++i) {
        const int first = 1 + 5 * i;
        l.comments.push_back(Comment{key(static_cast<std::uint16_t>(i % 8000 + 1), static_cast<std::uint8_t>(i % 200)),
                                     body_of(600, static_cast<char>('a' + i % 7)),
                                     {first, first + 1, first + 2, first + 3, first + 4}});
    }
    l.dir_block = 30001;
    l.dir_blocks = 375;
    l.fat_block = 30376;
    l.fat_blocks = 483;
    l.total_blocks = l.fat_block + l.fat_blocks;
    const std::string before = storeimage::build(l);
    struct Case {
        int blocksz;
        int fat_blocks;  // the largest count whose FAT fits in 65535 bytes
        int comment_blocks;
    };
    for (const Case& c : {Case{256, 255, 3}, Case{1024, 63, 1}}) {
        write_file(store(), before);
        ASSERT_EQ(cmt_change_block_size(base(), c.blocksz), 0) << c.blocksz;
        const std::string after = read_file(store());
        EXPECT_EQ(cmt_check_store(store()), "") << c.blocksz;
        storeimage::Parsed p = storeimage::parse(after);
        ASSERT_TRUE(p.ok) << c.blocksz;
        EXPECT_EQ(p.blocksz, c.blocksz);
        EXPECT_EQ(p.dirused, 6000);
        ASSERT_EQ(p.bodies.size(), l.comments.size());
        for (std::size_t i = 0; i < l.comments.size(); ++i) ASSERT_EQ(p.bodies[i], l.comments[i].body) << i;
        // The FAT has the blocks it started with and an entry for every block the store uses.
        EXPECT_EQ(p.fatsize, c.fat_blocks * c.blocksz) << c.blocksz;
        const long blocks = 1 + 6000L * c.comment_blocks + (6000L * 8 + c.blocksz - 1) / c.blocksz + c.fat_blocks;
        EXPECT_EQ(static_cast<long>(after.size()), blocks * c.blocksz) << c.blocksz;
        EXPECT_GE(p.fatsize / 2, blocks) << c.blocksz;
        expect_no_work_files();
    }
}

TEST_F(RebuildTest, ACopyWhoseDirectoryWouldPassTheHeaderIsRefused) {
    // 8190 one-block comments on 20-byte blocks: 65520 bytes of directory. On 22-byte blocks that
    // directory needs 2979 blocks, 65538 bytes, more than dirsize can say.
    Layout l;
    l.blocksz = 20;
    for (int i = 0; i < 8190; ++i) {
        l.comments.push_back(Comment{key(static_cast<std::uint16_t>(i % 8000 + 1)), storeimage::body({"X"}), {1 + i}});
    }
    l.dir_block = 8191;
    l.dir_blocks = 3276;
    l.fat_block = 8191 + 3276;
    l.fat_blocks = 1275;
    l.total_blocks = l.fat_block + l.fat_blocks;
    const std::string before = storeimage::build(l);
    write_file(store(), before);
    EXPECT_EQ(cmt_change_block_size(base(), 22), REORG_BLOCK_TOO_LARGE);
    EXPECT_EQ(read_file(store()), before);
    expect_no_work_files();
    // 24-byte blocks hold it: 2730 blocks of 24 bytes.
    EXPECT_EQ(cmt_change_block_size(base(), 24), 0);
    storeimage::Parsed p = storeimage::parse(read_file(store()));
    ASSERT_TRUE(p.ok);
    EXPECT_EQ(p.dirused, 8190);
    EXPECT_EQ(p.dirsize, 2730 * 24);
    EXPECT_EQ(cmt_check_store(store()), "");
}

TEST_F(RebuildTest, ACopyThatWouldNeedMoreBlocksThanTheFatCanNumberIsRefused) {
    // 5200 full 128-byte blocks become 36400 blocks of 20 bytes: more than 32767 FAT entries.
    Layout l;
    for (int i = 0; i < 5200; ++i) {
        l.comments.push_back(Comment{key(static_cast<std::uint16_t>(i % 8000 + 1)), body_of(128), {1 + i}});
    }
    l.dir_block = 5201;
    l.dir_blocks = 325;
    l.fat_block = 5526;
    l.fat_blocks = 1;
    while (l.fat_blocks * 64 < l.fat_block + l.fat_blocks) ++l.fat_blocks;
    l.total_blocks = l.fat_block + l.fat_blocks;
    const std::string before = storeimage::build(l);
    write_file(store(), before);
    EXPECT_EQ(cmt_change_block_size(base(), 20), REORG_BLOCK_TOO_LARGE);
    EXPECT_EQ(read_file(store()), before);
    expect_no_work_files();
}

TEST_F(RebuildTest, AMissingOrDamagedStoreFailsWithoutLeavingWorkFiles) {
    EXPECT_EQ(cmt_defragment(base()), CMT_E_OPEN);
    EXPECT_FALSE(exists(store()));
    expect_no_work_files();
    write_file(store(), std::string("\xDE\x0A", 2) + std::string(30, '\0'));  // block size 0
    EXPECT_NE(cmt_defragment(base()), 0);
    expect_no_work_files();
}

// A rebuild would copy a damaged comment cut (or a shared chain twice) and replace the store: each
// refuses such a store with the damage's code and leaves it byte for byte as it was.
TEST_F(RebuildTest, AStoreWithADamagedChainIsRefusedAndLeftAsItWas) {
    const Layout l = merged_store();  // FAT at block 12: entry b at 12 * 128 + 2b
    const std::string good = storeimage::build(l);
    auto with_fat = [&](std::vector<std::pair<int, int>> changes) {
        std::string b = good;
        for (auto [block, value] : changes) {
            b.at(12 * 128 + 2 * block) = static_cast<char>(value & 0xFF);
            b.at(12 * 128 + 2 * block + 1) = static_cast<char>((value >> 8) & 0xFF);
        }
        return b;
    };
    struct Case {
        const char* what;
        std::string bytes;
        int code;
    } cases[] = {
        {"a chain cut at a free block", with_fat({{3, 4}}), CMT_E_CHAIN_CUT},  // rung 5: 3 -> 4 (free)
        {"a chain cut at the directory", with_fat({{3, 7}}), CMT_E_CHAIN_CUT},
        {"a chain past the end of the file", with_fat({{9, 60}, {60, -5}}), CMT_E_CHAIN_PAST_END},
        {"a chain that loops", with_fat({{9, 3}}), CMT_E_DAMAGED_CHAIN},
        {"two chains sharing a block", with_fat({{1, 2}}), CMT_E_CHAIN_SHARED},  // rung 12 joins rung 3 at block 2
    };
    for (const auto& c : cases) {
        for (int which = 0; which < 3; ++which) {
            write_file(store(), c.bytes);
            const int status = which == 0   ? cmt_defragment(base())
                               : which == 1 ? cmt_change_fat_size(base(), 2)
                                            : cmt_change_block_size(base(), 64);
            EXPECT_EQ(status, c.code) << c.what << " " << which;
            EXPECT_EQ(read_file(store()), c.bytes) << c.what << " " << which;
            expect_no_work_files();
        }
    }
}

// Makes each call of each kind of file operation fail in turn: a run either succeeds with the right
// bytes or fails with its step's status and the store byte for byte as before, and never leaves a
// work file.
void check_every_fault(const std::function<int()>& run, const std::string& before,
                       const std::string& expected, const std::string& store, const std::function<void()>& no_work_files) {
    using plat::Op;
    using testsupport::every;
    testsupport::FaultLoop loop;
    loop.kinds = {Op::open,  Op::read,   Op::write,    Op::seek,     Op::flush,
                  Op::sync,  Op::close,  Op::rename, Op::dir_sync, Op::permissions};
    loop.table = {
        // The old store opened with its FAT and directory...
        every(Op::open, "PLANT.CMT", CMT_E_OPEN),
        {Op::read, "PLANT.CMT", 1, 1, CMT_E_HEADER_READ},
        {Op::seek, "PLANT.CMT", 1, 1, CMT_E_FAT_SEEK},
        {Op::read, "PLANT.CMT", 2, 2, CMT_E_FAT_READ},
        {Op::seek, "PLANT.CMT", 2, 2, CMT_E_DIR_SEEK},
        {Op::read, "PLANT.CMT", 3, 3, CMT_E_DIR_READ},
        // ...its length, against which its chains are checked for damage...
        {Op::seek, "PLANT.CMT", 3, 3, CMT_E_FILE_LENGTH},
        // ...then each entry and the blocks of its comment, through the store's buffer.
        {Op::read, "PLANT.CMT", 4, -1, REORG_ENTRY_READ, CMT_E_BLOCK_READ},
        every(Op::flush, "PLANT.CMT", 0),  // the old store was only read
        every(Op::close, "PLANT.CMT", 0),
        // The new store: created with block 0, the comments written into its buffer (which first
        // reads what the file holds of their chunk)...
        {Op::open, "PLANT.$MT", 1, 1, CMT_E_CREATE},
        {Op::write, "PLANT.$MT", 1, 1, CMT_E_CREATE_WRITE},
        every(Op::read, "PLANT.$MT", CMT_E_BLOCK_WRITE),
        // ...written back as it is closed and reopened for the finish: directory (and its padding),
        // FAT and header...
        {Op::write, "PLANT.$MT", 2, -5, REORG_REOPEN_STORE},
        {Op::flush, "PLANT.$MT", 1, 1, REORG_REOPEN_STORE},
        {Op::close, "PLANT.$MT", 1, 1, REORG_REOPEN_STORE},
        {Op::open, "PLANT.$MT", 2, 2, REORG_REOPEN_STORE},
        {Op::seek, "PLANT.$MT", -3, -2, CMT_E_FINISH_STORE_SEEK},
        {Op::write, "PLANT.$MT", -4, -3, CMT_E_FINISH_DIR_WRITE},
        {Op::write, "PLANT.$MT", -2, -2, CMT_E_FINISH_FAT_WRITE},
        {Op::seek, "PLANT.$MT", -1, -1, CMT_E_FINISH_HEADER_SEEK},
        {Op::write, "PLANT.$MT", -1, -1, CMT_E_FINISH_HEADER_WRITE},
        // ...closed, synced and renamed over the old store.
        every(Op::flush, "PLANT.$MT", REORG_REPLACE),
        every(Op::close, "PLANT.$MT", REORG_REPLACE),
        every(Op::open, "PLANT.$MT", REORG_REPLACE),
        every(Op::permissions, "PLANT.$MT", REORG_REPLACE),
        every(Op::sync, "PLANT.$MT", REORG_REPLACE),
        every(Op::rename, "PLANT.$MT", REORG_REPLACE),
        every(Op::dir_sync, "PLANT.CMT", REORG_REPLACE),
    };
    loop.prepare = [&] { write_file(store, before); };
    loop.run = run;
    loop.check = [&](const testsupport::Step& step, int status) {
        // A failed sync of the folder leaves the new store in place, but fails the rebuild.
        const bool renamed = step.op == Op::dir_sync;
        EXPECT_EQ(read_file(store), status == 0 || renamed ? expected : before);
        no_work_files();
    };
    ASSERT_EQ(read_file(store), before);
    testsupport::run_fault_loop(loop);
}

TEST_F(RebuildTest, EveryFailedFileOperationLeavesTheStoreAsItWas) {
    const Layout l = merged_store();
    const std::string before = storeimage::build(l);
    const std::string b = base();
    auto none = [&] { expect_no_work_files(); };
    write_file(store(), before);
    check_every_fault([&] { return cmt_defragment(b); }, before,
                      storeimage::rebuilt(comments_of(l), 128, 1), store(), none);
    write_file(store(), before);
    check_every_fault([&] { return cmt_change_fat_size(b, 3); }, before,
                      storeimage::rebuilt(comments_of(l), 128, 3), store(), none);
    write_file(store(), before);
    check_every_fault([&] { return cmt_change_block_size(b, 20); }, before,
                      storeimage::rebuilt(comments_of(l), 20, 1), store(), none);
}

}  // namespace
