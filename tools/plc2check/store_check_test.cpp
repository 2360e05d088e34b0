// plc2check on rung comment stores: sound stores made by rnote2, and one damaged store per check.
#include <gtest/gtest.h>

#include <functional>

#include "tools/plc2check/plc2check_test_util.h"
#include "tools/plc2check/store_check.h"

namespace {

using p2test::expect_problems;
using p2test::Folder;

// Three comments; the second takes two blocks. rnote2 -i lays the store out as: block 0 header,
// blocks 1 to 4 the comments (1; 2 -> 3; 4), block 5 the directory, blocks 6 to 9 the FAT: 1280 bytes.
const char kGct[] =
    "**HEADER**XIC RNG: 0001 010/00\n"
    "Start push button, normally open.\n"
    "**HEADER**XIO RNG: 0001 010/01\n"
    "Stop push button, normally closed; it opens the\n"
    "seal-in branch and drops the conveyor motor\n"
    "starter out, whatever the other stations do at\n"
    "the time it is pressed.\n"
    "**HEADER**OTE RNG: 0002 011/00\n"
    "Conveyor motor starter M1.\n"
    "**END**\n";

// Byte offsets of block 5 and block 6 in 128-byte blocks. SetUp() compares them with the header,
// so a change of layout fails there and not in puzzling damage later.
constexpr std::size_t kDirLoc = 640, kFatLoc = 768;

// Members are public because the damage functions reach them through a const StoreCheck&, which a
// test class derived from this one could not do with protected members. The helpers are const for
// the same reason.
class StoreCheck : public ::testing::Test {
public:
    void SetUp() override {
        f.write("PLANT.GCT", kGct);
        // An ASSERT here ends SetUp() with a fatal failure, and the test body is then not run on a
        // store with another layout.
        ASSERT_EQ(f.rnote2({"-i", "PLANT"}).status, 0);
        ASSERT_EQ(f.size("PLANT.CMT"), 1280u);
        ASSERT_EQ(f.get("PLANT.CMT", 4, 4), kDirLoc);
        ASSERT_EQ(f.get("PLANT.CMT", 10, 4), kFatLoc);
        ASSERT_EQ(f.get("PLANT.CMT", kFatLoc + 4, 2), 3u);  // block 2 goes on in block 3
    }
    // A negative mark is passed as its two's complement: -9999 becomes 0xFFFFD8F1, and its low two
    // bytes are the 16-bit FAT value.
    void fat(std::size_t block, int value) const { f.put("PLANT.CMT", kFatLoc + 2 * block, 2, static_cast<std::uint32_t>(value)); }
    // As the cases use it, field 0 is the rung number, 2 the first block, 4 the instruction and 6
    // the address hash.
    void entry(std::size_t i, std::size_t field, int width, std::uint32_t value) const {
        f.put("PLANT.CMT", kDirLoc + 8 * i + field, width, value);
    }
    // Offsets used below: 0 magic, 2 directory size, 4 directory offset, 8 FAT size, 10 FAT
    // offset, 14 entries in use, 16 block size.
    void header(std::size_t at, int width, std::uint32_t value) const { f.put("PLANT.CMT", at, width, value); }

    Folder f;
};

TEST_F(StoreCheck, TheStoreAsMadeIsSound) {
    auto r = f.plc2check({"PLANT"});
    EXPECT_EQ(r.status, 0) << r.out;
    // The six system blocks are the header, the directory and the FAT's four. The FAT has 256
    // entries, but those from 10 on lie beyond the file and are not counted as free.
    EXPECT_EQ(r.out, "PLANT.CMT: sound: 3 comments in 10 blocks of 128 bytes: 4 in comments, 6 system, 0 free\n");
    EXPECT_EQ(r.err, "");
}

TEST_F(StoreCheck, EachDamageIsReportedWhereItLies) {
    struct Case {
        const char* label;
        std::function<void(const StoreCheck&)> damage;
        std::vector<std::string> lines;  // the problems reported
        bool exact = true;               // and no others
    };
    const std::string original = f.read("PLANT.CMT");
    // The two cases that allow further problems make the checker read one structure from another's
    // bytes: the FAT from the header, or the directory from the FAT. What follows from that is not
    // spelled out; only the header's own problem is.
    const std::vector<Case> cases = {
        {"magic", [](const StoreCheck& t) { t.header(0, 2, 0x1234); },
         {"PLANT.CMT: header: magic is 0x1234, not 0x0ADE: this is no rung comment store"}},
        {"block size", [](const StoreCheck& t) { t.header(16, 2, 10); }, {"PLANT.CMT: header: block size 10 is below 20"}},
        {"directory size", [](const StoreCheck& t) { t.header(2, 2, 100); },
         {"PLANT.CMT: header: directory size 100 is not a whole number of 128-byte blocks"}},
        {"no directory", [](const StoreCheck& t) { t.header(2, 2, 0); },
         {"PLANT.CMT: header: directory size is 0: the directory has at least one block",
          "PLANT.CMT: header: 3 entries in use need 24 bytes, more than the directory's 0",
          "PLANT.CMT: block 5: marked as a system block, but it holds no header, directory or FAT"}},
        {"FAT size", [](const StoreCheck& t) { t.header(8, 2, 500); },
         {"PLANT.CMT: header: FAT size 500 is not a whole number of 128-byte blocks"}},
        {"FAT in the header block", [](const StoreCheck& t) { t.header(10, 4, 0); },
         {"PLANT.CMT: header: the FAT starts in the header block (offset 0)"}, false},
        {"directory and FAT overlap", [](const StoreCheck& t) { t.header(4, 4, kFatLoc); },
         {"PLANT.CMT: header: the directory (block 6) and the FAT (blocks 6 to 9) overlap"}, false},
        {"directory past the end", [](const StoreCheck& t) { t.header(4, 4, 1280); },
         {"PLANT.CMT: header: the directory's entries in use (bytes 1280 to 1303) run past the end of the file (1280 bytes)"}},
        {"FAT past the end", [](const StoreCheck& t) { t.header(10, 4, 1280); },
         {"PLANT.CMT: header: the FAT (bytes 1280 to 1791) runs past the end of the file (1280 bytes)"}},
        {"entries in use pass the directory",
         [](const StoreCheck& t) {
             // 0xFFFF is -1, no comment, so raising the count to 17 brings no reports from entries
             // 3 to 15.
             for (std::size_t i = 3; i < 16; ++i) t.entry(i, 2, 2, 0xFFFF);  // entries without a comment
             // Its first-block field, at 640 + 8 * 16 + 2 = 770, is the FAT value of block 1: -36,
             // for the first comment's 2-byte count and 34 bytes of text.
             t.header(14, 2, 17);  // entry 16 is read from the FAT's first bytes
         },
         {"PLANT.CMT: header: 17 entries in use need 136 bytes, more than the directory's 128",
          "PLANT.CMT: directory entry 16: its first block -36 lies outside the FAT's 256 entries"}},
        {"chain into a free block", [](const StoreCheck& t) { t.fat(3, -9999); },
         {"PLANT.CMT: directory entry 1: its chain runs into free block 3"}},
        {"chain into a system block", [](const StoreCheck& t) { t.fat(2, 6); },
         {"PLANT.CMT: directory entry 1: its chain runs into system block 6", "PLANT.CMT: block 3: in use, but no comment's chain reaches it"}},
        {"loop", [](const StoreCheck& t) { t.fat(3, 2); }, {"PLANT.CMT: directory entry 1: its chain loops back to block 2"}},
        {"shared block", [](const StoreCheck& t) { t.entry(2, 2, 2, 3); },
         {"PLANT.CMT: directory entry 2: its chain shares block 3 with directory entry 1",
          "PLANT.CMT: block 4: in use, but no comment's chain reaches it"}},
        {"chain leaves the FAT", [](const StoreCheck& t) { t.fat(2, 300); },
         {"PLANT.CMT: directory entry 1: its chain leaves the FAT: block 2 names next block 300, beyond the FAT's 256 entries",
          "PLANT.CMT: block 3: in use, but no comment's chain reaches it"}},
        {"bad last-block mark", [](const StoreCheck& t) { t.fat(3, -128); },
         {"PLANT.CMT: directory entry 1: its chain ends at block 3 with FAT value -128, no last-block mark for 128-byte blocks"}},
        {"first block outside the FAT", [](const StoreCheck& t) { t.entry(0, 2, 2, 400); },
         {"PLANT.CMT: directory entry 0: its first block 400 lies outside the FAT's 256 entries",
          "PLANT.CMT: block 1: in use, but no comment's chain reaches it"}},
        {"chain past the end of the file",
         [](const StoreCheck& t) {
             // Block 20 has a FAT entry but would start at byte 2560 of a 1280-byte file. It also
             // needs a last-block mark, or the chain would be reported as running into a free
             // block.
             t.entry(2, 2, 2, 20);
             t.fat(20, -10);
         },
         {"PLANT.CMT: directory entry 2: its chain runs past the end of the file at block 20",
          "PLANT.CMT: block 4: in use, but no comment's chain reaches it"}},
        {"header block not marked", [](const StoreCheck& t) { t.fat(0, -9999); },
         {"PLANT.CMT: block 0: the header block, not marked as a system block (FAT value -9999)"}},
        {"FAT block not marked", [](const StoreCheck& t) { t.fat(7, -9999); },
         {"PLANT.CMT: block 7: a FAT block, not marked as a system block (FAT value -9999)"}},
        {"directory block not marked", [](const StoreCheck& t) { t.fat(5, -9999); },
         {"PLANT.CMT: block 5: a directory block, not marked as a system block (FAT value -9999)"}},
        {"stray system mark", [](const StoreCheck& t) { t.fat(12, 0); },
         {"PLANT.CMT: block 12: marked as a system block, but it holds no header, directory or FAT"}},
        {"unused block", [](const StoreCheck& t) { t.header(14, 2, 2); },
         {"PLANT.CMT: block 4: in use, but no comment's chain reaches it"}},
        {"line count", [](const StoreCheck& t) { t.f.put("PLANT.CMT", 128, 2, 5); },
         {"PLANT.CMT: directory entry 0: its line count says 5 lines, its text holds 1"}},
        {"text without its last line feed", [](const StoreCheck& t) { t.f.put_text("PLANT.CMT", 128 + 35, "x"); },
         {"PLANT.CMT: directory entry 0: its line count says 1 line, its text holds 0",
          "PLANT.CMT: directory entry 0: its text does not end with a line feed"}},
        {"comment shorter than its line count", [](const StoreCheck& t) { t.fat(1, -1); },
         {"PLANT.CMT: directory entry 0: its comment of 1 byte is shorter than its 2-byte line count"}},
        {"same key",
         [](const StoreCheck& t) {
             // Only the key fields are copied. The entry keeps its own first block, so its chain
             // stays sound and the shared key is the single problem.
             t.entry(2, 0, 2, t.f.get("PLANT.CMT", kDirLoc, 2));
             t.entry(2, 4, 1, t.f.get("PLANT.CMT", kDirLoc + 4, 1));
             t.entry(2, 6, 2, t.f.get("PLANT.CMT", kDirLoc + 6, 2));
         },
         {"PLANT.CMT: directory entry 2: same key as directory entry 0 (rung 1, instruction XIC, address hash 0x2B3C): a "
          "lookup finds entry 0 only"}},
        {"bytes past the last used block", [](const StoreCheck& t) { t.f.write("PLANT.CMT", t.f.read("PLANT.CMT") + std::string(200, 'x')); },
         {"PLANT.CMT: file: it runs 200 bytes past its last used block, block 9",
          "PLANT.CMT: file: its length 1480 is not a whole number of 128-byte blocks"}},
    };
    for (const Case& c : cases) {
        // Each case starts from the sound store, so damage does not add up from one to the next.
        f.write("PLANT.CMT", original);
        c.damage(*this);
        expect_problems(f, {"PLANT"}, c.lines, c.exact, c.label);
    }
}

// A chain longer than the 65535 bytes a chain length counts: three comments of 30002 bytes (235
// blocks each, the last holding 50 bytes), the first two made to run on into the next.
TEST(StoreCheckLong, AChainLongerThanItsLengthCanCount) {
    Folder f;
    std::string gct;
    for (int i = 0; i < 3; ++i) {
        gct += "**HEADER**    RNG: " + std::to_string(i + 1) + "\n";
        // 600 lines of 50 bytes and the 2-byte count make 30002 bytes, which is 234 full blocks
        // and 50 bytes.
        for (int k = 0; k < 600; ++k) gct += "A line of fifty characters, for a long comment...\n";
    }
    f.write("P.GCT", gct + "**END**\n");
    ASSERT_EQ(f.rnote2({"-i", "P"}).status, 0);
    // The store must be sound before the edits, so that the problems below come from them alone.
    ASSERT_EQ(f.plc2check({"P"}).status, 0);
    // Read from the header, since the fixture's offsets do not apply to a store of this size.
    const std::size_t fat = f.get("P.CMT", 10, 4);
    // The comments fill blocks 1 to 235, 236 to 470 and 471 to 705, so blocks 235 and 470 hold the
    // ends of the first two.
    ASSERT_EQ(f.get("P.CMT", fat + 2 * 235, 2), 0xFFCEu);  // -50: the first comment's last block
    ASSERT_EQ(f.get("P.CMT", fat + 2 * 470, 2), 0xFFCEu);
    // A last-block mark becomes a link to the next comment's first block. Entry 0 then runs
    // through all 705 blocks and holds them before entries 1 and 2 are walked.
    f.put("P.CMT", fat + 2 * 235, 2, 236);
    f.put("P.CMT", fat + 2 * 470, 2, 471);
    // Blocks that link onward count in full, so the two former ends now add 128 bytes each, and
    // the sum is 90162.
    const std::string length = std::to_string(704 * 128 + 50);
    expect_problems(f, {"P"},
                    {"P.CMT: directory entry 0: its comment of " + length + " bytes is longer than the 65535 bytes a chain can count",
                     "P.CMT: directory entry 1: its chain shares block 236 with directory entry 0",
                     "P.CMT: directory entry 2: its chain shares block 471 with directory entry 0"},
                    true, "long chain");
}

// The advice names what rnote2 -d really does: the rebuilt store is sound and as much shorter as said.
TEST_F(StoreCheck, TheAdviceIsWhatRnote2Does) {
    struct Case {
        const char* label;
        std::function<void(const StoreCheck&)> damage;
        std::string advice;
        // Without the third comment a rebuild needs the header, three comment blocks, one
        // directory block and four FAT blocks: 9 * 128 = 1152. With all three comments it needs
        // 1280.
        std::size_t rebuilt_size;
    };
    const std::string original = f.read("PLANT.CMT");
    const std::vector<Case> cases = {
        {"unused block", [](const StoreCheck& t) { t.header(14, 2, 2); }, "advice: rnote2 -d PLANT gives back 1 unused block", 1152},
        {"bytes past the end", [](const StoreCheck& t) { t.f.write("PLANT.CMT", t.f.read("PLANT.CMT") + std::string(200, 'x')); },
         "advice: rnote2 -d PLANT gives back 200 unused bytes", 1280},
        {"whole blocks past the end",
         [](const StoreCheck& t) {
             // The 256 added bytes are two blocks, and dropping the third entry frees one more:
             // 1536 - 1152 = 384 bytes, or 3 blocks. Being a whole number of blocks, the saving is
             // worded in blocks.
             t.f.write("PLANT.CMT", t.f.read("PLANT.CMT") + std::string(256, '\0'));
             t.header(14, 2, 2);
         },
         "advice: rnote2 -d PLANT gives back 3 unused blocks", 1152},
        {"stray system mark", [](const StoreCheck& t) { t.fat(12, 0); }, "advice: rnote2 -d PLANT writes the FAT anew from the comments' chains",
         1280},
    };
    for (const Case& c : cases) {
        f.write("PLANT.CMT", original);
        c.damage(*this);
        auto r = f.plc2check({"PLANT"});
        EXPECT_EQ(r.status, 1) << c.label;
        // The advice is looked for in the last line of the output, after the problems.
        EXPECT_NE(p2test::lines_of(r.out).back().find(c.advice), std::string::npos) << c.label << "\n" << r.out;
        // The advised command is run on the damaged store itself, so the size and soundness tested
        // next are what a user following the advice would get.
        ASSERT_EQ(f.rnote2({"-d", "PLANT"}).status, 0) << c.label;
        EXPECT_EQ(f.size("PLANT.CMT"), c.rebuilt_size) << c.label;
        auto after = f.plc2check({"PLANT"});
        EXPECT_EQ(after.status, 0) << c.label << "\n" << after.out;
    }
}

// Damage that rnote2 -d would carry into the rebuilt store gets no advice to run it.
TEST_F(StoreCheck, NoRebuildAdviceForBrokenChains) {
    header(14, 2, 2);  // block 4 unused ...
    fat(3, -9999);     // ... but the second comment's chain is broken
    auto r = f.plc2check({"PLANT"});
    EXPECT_EQ(r.status, 1);
    // The unused block alone would bring the advice to give it back, as in the test above. The
    // broken chain has to outweigh it.
    EXPECT_EQ(r.out.find("advice:"), std::string::npos) << r.out;
}

// The length a rebuild predicts is the length rnote2 -d gives, with FATs that must grow.
TEST(RebuiltStoreLength, AgreesWithRnote2) {
    struct Case {
        int block_size;
        int comments;
        int lines;  // per comment
        const char* fat_option;
    };
    // The small blocks make the FAT grow for the comments and again for the directory, and 21
    // bytes lets FAT entries straddle blocks. The -f9 case has a FAT larger than needed, which the
    // prediction never shrinks. In the last case 200 one-block comments and the header need 201
    // entries, so four FAT blocks of 64 entries.
    const Case cases[] = {{128, 3, 1, "-f1"}, {20, 12, 3, "-f1"}, {21, 40, 2, "-f1"}, {64, 5, 4, "-f9"}, {128, 200, 1, "-f1"}};
    for (const Case& c : cases) {
        Folder f;
        std::string gct;
        std::vector<std::uint32_t> lengths;
        for (int i = 0; i < c.comments; ++i) {
            gct += "**HEADER**    RNG: " + std::to_string(1000 + i) + "\n";
            // Starts at 2 for the line count stored ahead of the text.
            std::uint32_t length = 2;
            for (int k = 0; k < c.lines; ++k) {
                const std::string line = "Line " + std::to_string(k) + " of comment " + std::to_string(i) + ".\n";
                gct += line;
                length += static_cast<std::uint32_t>(line.size());
            }
            lengths.push_back(length);
        }
        f.write("P.GCT", gct + "**END**\n");
        ASSERT_EQ(f.rnote2({"-i", "P"}).status, 0);
        ASSERT_EQ(f.rnote2({"-b" + std::to_string(c.block_size), "P"}).status, 0);
        ASSERT_EQ(f.rnote2({c.fat_option, "P"}).status, 0);
        // The starting size is taken from the store and not from the option, as the prediction
        // must begin with the FAT the rebuild finds.
        const std::uint32_t fat_blocks = f.get("P.CMT", 8, 2) / static_cast<std::uint32_t>(c.block_size);
        // Worked out before the rebuild runs, from the FAT as it was and the lengths counted
        // above, so nothing of the rebuilt store enters into it.
        const std::uint64_t predicted = p2check::rebuilt_store_length(static_cast<std::uint32_t>(c.block_size), fat_blocks, lengths);
        ASSERT_EQ(f.rnote2({"-d", "P"}).status, 0);
        EXPECT_EQ(predicted, f.size("P.CMT")) << c.block_size << " " << c.comments;
    }
}

}  // namespace
