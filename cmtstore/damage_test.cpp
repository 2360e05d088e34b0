// Finding the damage that a change of a store would turn into lost text, on stores laid out by hand
// and then damaged; and reading a damaged chain as far as it is sound.
#include <gtest/gtest.h>

#include <filesystem>

#include "cmtstore/cmtstore.h"
#include "cmtstore/testing/store_image.h"
#include "common/coding.h"
#include "tests/support/test_support.h"

using storeimage::Comment;
using storeimage::key;
using storeimage::Layout;
using testsupport::TempDir;

namespace {

// Rung 5 in blocks 1, 2, 3 (261 bytes), rung 7 in block 4, an entry without a comment; directory in
// block 5, FAT (64 entries) in block 6.
Layout sound_store() {
    Layout l;
    l.dir_block = 5;
    l.fat_block = 6;
    l.total_blocks = 7;
    l.comments = {
        Comment{key(5), storeimage::body({std::string(200, 'a'), std::string(56, 'b')}), {1, 2, 3}},
        Comment{key(7), storeimage::body({"seven"}), {4}},
        Comment{key(9), "", {}},
    };
    return l;
}

// The same comments with rung 7 in the last block of the file, after the directory and the FAT.
Layout last_block_at_the_end() {
    Layout l = sound_store();
    l.dir_block = 4;
    l.fat_block = 5;
    l.comments[1].blocks = {6};
    return l;
}

constexpr std::size_t kFatAt = 6 * 128;

std::string with_u16(std::string bytes, std::size_t at, int value) {
    bytes[at] = static_cast<char>(value & 0xFF);
    bytes[at + 1] = static_cast<char>((value >> 8) & 0xFF);
    return bytes;
}

std::string with_fat(std::string bytes, std::vector<std::pair<int, int>> changes) {
    for (auto [block, value] : changes) bytes = with_u16(bytes, kFatAt + 2 * block, value);
    return bytes;
}

// fat1st of directory entry i (the directory is at block 5).
std::string with_first(std::string bytes, int entry, int first) {
    return with_u16(bytes, 5 * 128 + 8 * entry + kEntryFat1st, first);
}

struct Found {
    int status = -1;
    CmtDamage damage;
};

Found find(const TempDir& dir, const std::string& bytes, CmtChange change) {
    testsupport::write_file(dir.file("S.CMT"), bytes);
    CmtFile store;
    std::vector<CmtDirEntry> entries;
    Found f;
    if (cmt_open_with_directory(dir.file("S"), store, entries) != 0) return f;
    f.status = cmt_find_damage(store, entries, change, f.damage);
    cmt_close_with_directory(store, entries);
    return f;
}

}  // namespace

TEST(CmtFindDamage, NamesTheDamageAChangeWouldMakeFinal) {
    TempDir dir;
    const std::string good = storeimage::build(sound_store());
    const std::int16_t F = FAT_FREE;
    struct Case {
        const char* what;
        std::string bytes;
        int rebuild;   // the code for a rebuild
        int in_place;  // the code for a change in place
        std::size_t entry;
        std::uint32_t block;
    } cases[] = {
        {"a sound store", good, 0, 0, 0, 0},
        {"a first block that is free: no comment", with_first(with_fat(good, {{4, F}}), 1, 4), 0, 0, 0, 0},
        {"a first block outside the FAT: no comment", with_first(good, 1, 500), 0, 0, 0, 0},
        {"a chain cut at a free block", with_fat(good, {{1, 40}}), 3112, 3112, 0, 40},
        {"a chain cut at a system block", with_fat(good, {{2, 6}}), 3112, 3112, 0, 6},
        {"a chain cut at block 0", with_fat(good, {{2, 0}}), 3112, 3112, 0, 2},
        {"a chain that loops", with_fat(good, {{3, 1}}), 3111, 3111, 0, 1},
        {"a chain that leaves the FAT", with_fat(good, {{2, 64}}), 3111, 3111, 0, 2},
        {"a last block claiming more than a block", with_fat(good, {{4, -129}}), 3111, 3111, 1, 4},
        {"a chain past the end of the file", with_fat(good, {{3, 20}, {20, -5}}), 3113, 3113, 0, 20},
        {"a last block cut by the end of the file", storeimage::build(last_block_at_the_end()).substr(0, 6 * 128 + 5),
         3113, 3113, 1, 6},
        // A change in place would free one chain with the other, a copy copy the blocks again.
        {"two entries naming one chain", with_first(good, 1, 1), 3114, 3114, 1, 1},
        {"a chain joining another", with_first(with_fat(good, {{4, 3}}), 1, 4), 3114, 3114, 1, 3},
        // A write-back would put its first free block there, far past the end.
        {"a block past the end marked in use", with_fat(good, {{30, FAT_SYSTEM}}), 0, 3115, 0, 30},
        {"every entry past the end in use",
         [&] {
             std::string b = good;
             for (int block = 7; block < 64; ++block) b = with_fat(b, {{block, -1}});
             return b;
         }(),
         0, 3115, 0, 7},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        for (CmtChange change : {CmtChange::rebuild, CmtChange::in_place}) {
            const int code = change == CmtChange::rebuild ? c.rebuild : c.in_place;
            Found f = find(dir, c.bytes, change);
            EXPECT_EQ(f.status, code);
            EXPECT_EQ(f.damage.code, code);
            if (code == 0) continue;
            EXPECT_EQ(f.damage.entry, c.entry);
            EXPECT_EQ(f.damage.block, c.block);
        }
    }
    Found f = find(dir, with_fat(good, {{1, 40}}), CmtChange::rebuild);
    EXPECT_EQ(cmt_damage_text(f.damage), "the chain of entry 0 (rung 5) runs into a free or system block at block 40");
    f = find(dir, with_fat(good, {{3, 1}}), CmtChange::rebuild);
    EXPECT_EQ(cmt_damage_text(f.damage), "the chain of entry 0 (rung 5) loops at block 1");
}

TEST(CmtSalvageComment, ReadsAChainAsFarAsItIsSound) {
    TempDir dir;
    const Layout l = sound_store();
    const std::string good = storeimage::build(l);
    const std::string body = l.comments[0].body;
    struct Case {
        const char* what;
        std::string bytes;
        CmtChainEnd end;
        std::uint32_t block, blocks;
        std::string text;
        bool past_end;
        std::size_t entry = 0;
    } cases[] = {
        {"a whole chain", good, CmtChainEnd::last_block, 3, 3, body, false},
        {"cut at a free block", with_fat(good, {{2, 40}}), CmtChainEnd::free_or_system, 40, 2, body.substr(0, 256), false},
        {"a loop: up to the block reached again", with_fat(good, {{3, 2}}), CmtChainEnd::loops, 2, 3,
         body.substr(0, 256) + good.substr(3 * 128, 128), false},
        {"leaving the FAT: the block that names the outside", with_fat(good, {{2, 900}}), CmtChainEnd::outside_fat, 2,
         2, body.substr(0, 256), false},
        {"a last block claiming too much: the whole block", with_fat(good, {{3, -200}}), CmtChainEnd::oversize, 3, 2,
         body.substr(0, 256) + good.substr(3 * 128, 128), false},
        {"past the end of the file: up to its end", with_fat(good, {{2, 30}, {30, -4}}), CmtChainEnd::past_end, 30, 2,
         body.substr(0, 256), false},
        {"a last block cut by the end of the file: blanks", storeimage::build(last_block_at_the_end()).substr(0, 6 * 128 + 5),
         CmtChainEnd::last_block, 6, 1, "       \n", true, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        testsupport::write_file(dir.file("S.CMT"), c.bytes);
        CmtFile store;
        std::vector<CmtDirEntry> entries;
        ASSERT_EQ(cmt_open_with_directory(dir.file("S"), store, entries), 0);
        std::vector<std::uint8_t> got;
        CmtChainWalk walk;
        bool past_end = false;
        CmtSalvageBlocks taken;
        ASSERT_EQ(cmt_salvage_comment(store, entries[c.entry].fat1st, got, walk, past_end, taken), 0);
        EXPECT_EQ(walk.end, c.end);
        EXPECT_EQ(walk.block, c.block);
        EXPECT_EQ(walk.blocks, c.blocks);
        EXPECT_EQ(std::string(got.begin(), got.end()), c.text);
        EXPECT_EQ(past_end, c.past_end);
        cmt_close_with_directory(store, entries);
    }
}

TEST(CmtSalvageComment, ReadsNoBlockTwice) {
    TempDir dir;
    const Layout l = sound_store();
    const std::string good = storeimage::build(l);
    // Rung 7's chain joins rung 5's at block 3, the entry without a comment names rung 5's first
    // block; then every entry names it.
    std::string joined = with_first(with_first(with_fat(good, {{4, 3}}), 1, 4), 2, 1);
    for (const std::string& bytes : {joined, with_first(with_first(good, 1, 1), 2, 1)}) {
        testsupport::write_file(dir.file("S.CMT"), bytes);
        CmtFile store;
        std::vector<CmtDirEntry> entries;
        ASSERT_EQ(cmt_open_with_directory(dir.file("S"), store, entries), 0);
        CmtSalvageBlocks taken;
        std::vector<std::uint8_t> got;
        CmtChainWalk walk;
        bool past_end = false;
        ASSERT_EQ(cmt_salvage_comment(store, entries[0].fat1st, got, walk, past_end, taken), 0);
        EXPECT_EQ(walk.end, CmtChainEnd::last_block);
        EXPECT_EQ(std::string(got.begin(), got.end()), l.comments[0].body);
        for (std::size_t i = 1; i < entries.size(); ++i) {
            ASSERT_EQ(cmt_salvage_comment(store, entries[i].fat1st, got, walk, past_end, taken), 0);
            EXPECT_EQ(walk.end, CmtChainEnd::joins) << i;
            // Rung 7 keeps its own first block; an entry naming rung 5's first block gets nothing.
            EXPECT_EQ(std::string(got.begin(), got.end()), i == 1 && bytes == joined ? good.substr(4 * 128, 128) : "")
                << i;
        }
        cmt_close_with_directory(store, entries);
    }
}
