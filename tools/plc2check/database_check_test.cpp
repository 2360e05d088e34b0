// plc2check on descriptor databases: sound ones made by adsc2 and python3-dbf, one damaged file per
// check of the data file, the memo file and the index, and the two compared.
#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "tools/plc2check/database_check.h"
#include "tools/plc2check/plc2check_test_util.h"

namespace {

using p2test::expect_problems;
using p2test::Folder;

// The header is 32 bytes plus 13 field descriptors of 32 bytes, so their end mark stands at offset
// 448 and the records start at 450. A record is its deleted mark and the field widths: 1 + 15 + 13
// + 5 * 13 + 1 + 11 + 3 + 3 * 10 = 139, which puts the three memo fields at offsets 109, 119 and
// 129. Offsets and lengths in the expected messages follow from these numbers and must change with
// them.
constexpr std::size_t kHeader = 450, kRecord = 139, kRecords = 200;
// 450 + 200 * 139 = 28250; with the one-byte mark the file as made is 28251 bytes long.
constexpr std::size_t kDataEnd = kHeader + kRecords * kRecord;  // where the end-of-file mark stands

// The k-th bit address from 000/00 on (k from 0): the addresses in index order.
std::string bit_address(std::size_t k) {
    char text[16];
    // Word and bit are both octal, 16 bits to a word: k = 8 gives 000/10, and k = 199 = 12 * 16 +
    // 7 gives 014/07, the address of record 200. The zero padding keeps these addresses six
    // characters long, so one can overwrite another in a record and leave no old characters
    // behind.
    std::snprintf(text, sizeof text, "%03o/%02o", static_cast<unsigned>(k / 16), static_cast<unsigned>(k % 16));
    return text;
}

// PLANT: 200 records imported in address order, so record r holds the r-th address and the index's
// first leaf holds records 1, 2, 3, ... in its entries 1, 2, 3, ...
class DatabaseCheck : public ::testing::Test {
public:
    // The cases patch bytes at computed offsets, so the layout they count on is asserted here
    // first. A fatal failure in SetUp keeps the test body from running against a database of
    // another shape.
    void SetUp() override {
        std::string prn;
        for (std::size_t k = 0; k < kRecords; ++k) prn += p2test::sdf_line(bit_address(k), "TAG" + std::to_string(k));
        f.write("PLANT.PRN", prn);
        ASSERT_EQ(f.adsc2({"-in", "PLANT"}).status, 0);
        ASSERT_EQ(f.size("PLANT.DBF"), kDataEnd + 1);
        // Pages are 512 bytes long and page 0 is the index's header, whose first four bytes give
        // the root's page number.
        root = f.get("PLANT.AN2", 0, 4);
        // A page has its entry count in byte 0 and its entries from byte 4 on, 14 bytes each:
        // child page at 0, record number at 4, six bytes of key at 8. The root's first child is
        // the leaf with the lowest keys; a child of 0 would mean that the root is itself a leaf,
        // and the offsets below would then point into the header.
        leaf = f.get("PLANT.AN2", 512 * root + 4, 4);
        ASSERT_NE(leaf, 0u);
        ASSERT_EQ(f.get("PLANT.AN2", 512 * leaf + 4 + 4, 4), 1u);  // its first entry points at record 1
    }
    // Offset of a field of entry i (from 1) of the first leaf.
    std::size_t entry(int i, std::size_t field) const { return 512 * leaf + 4 + 14 * static_cast<std::size_t>(i - 1) + field; }
    // Records count from 1, so record 5 starts at 450 + 4 * 139 = 1006. Its first byte is the
    // deleted mark, and the address follows at offset 1.
    std::size_t record(std::size_t r) const { return kHeader + (r - 1) * kRecord; }
    std::string at_leaf(int i) const { return "PLANT.AN2: page " + std::to_string(leaf) + ", entry " + std::to_string(i) + ": "; }

    // One folder serves a whole test, so whatever a case or a run of adsc2 leaves in it is still
    // there for the next case.
    Folder f;
    std::uint32_t root = 0, leaf = 0;
};

// This is the baseline for the damage cases: a problem reported there comes from the damage, since
// the same files give none here.
TEST_F(DatabaseCheck, TheDatabaseAsMadeIsSound) {
    auto r = f.plc2check({"PLANT"});
    EXPECT_EQ(r.status, 0) << r.out;
    const auto lines = p2test::lines_of(r.out);
    ASSERT_EQ(lines.size(), 3u) << r.out;
    EXPECT_EQ(lines[0], "PLANT.DBF: sound: 200 records (200 live, 0 deleted) of 139 bytes, 13 fields");
    // The node count depends on how adsc2 splits pages, so the line is matched by its beginning
    // and its end.
    EXPECT_EQ(lines[1].rfind("PLANT.AN2: sound: 200 entries in ", 0), 0u) << lines[1];
    EXPECT_TRUE(lines[1].ends_with(" nodes, 2 levels")) << lines[1];
    EXPECT_EQ(lines[2], "PLANT.DBT: sound: next free block 1");
    EXPECT_EQ(r.err, "");
}

// The expected lines also fix the order of the report: problems met while walking the index come
// before those of the records it misses. An entry turned from record 1 to record 7 yields three:
// its own key disagrees, entry 7 then meets record 7 again, and record 1 is left without an entry.
TEST_F(DatabaseCheck, EachDamageIsReportedWhereItLies) {
    // A case with exact false lists just part of what its damage causes. With the count lowered to
    // 199, for example, the index entry for record 200 also points beyond the records, which the
    // case does not spell out.
    struct Case {
        const char* label;
        std::function<void(const DatabaseCheck&)> damage;
        std::vector<std::string> lines;  // the problems, in the order reported
        bool exact = true;
    };
    const std::string blank(10, ' ');
    // Field n has its descriptor at 32 * n, with the type at +11 and the width at +16, so 64 + 16
    // is the width of TAGNAME. Setting it to 0 takes 13 from the computed record length (126), and
    // widening LONGTXT to 12 adds 2 (141). A count of 199 puts the end of the records at 450 + 199
    // * 139 = 28111, where the blank deleted mark of record 200 stands, with 140 bytes left: that
    // record and the end mark.
    const std::vector<Case> cases = {
        // The index on its own and against the data file.
        {"key type code", [](const DatabaseCheck& t) { t.f.put("PLANT.AN2", 16, 1, 5); },
         {"PLANT.AN2: header: key type code 5 names no key type (0 C, 1 N, 2 U)"}},
        {"key type C", [](const DatabaseCheck& t) { t.f.put("PLANT.AN2", 16, 1, 0); },
         {"PLANT.AN2: header: key length 6 and key type C: a descriptor database's index has key length 6 and key type U"}, false},
        {"entry pointing at another record", [](const DatabaseCheck& t) { t.f.put("PLANT.AN2", t.entry(1, 4), 4, 7); },
         {at_leaf(1) + "key 000/00 points at record 7, which holds address \"000/06\"",
          at_leaf(7) + "record 7 is indexed a second time, under key 000/06",
          "PLANT.DBF: record 1: its address \"000/00\" is not in the index PLANT.AN2"}},
        {"entry pointing past the records", [](const DatabaseCheck& t) { t.f.put("PLANT.AN2", t.entry(1, 4), 4, 999); },
         {at_leaf(1) + "key 000/00 points at record 999, beyond the data file's 200 records",
          "PLANT.DBF: record 1: its address \"000/00\" is not in the index PLANT.AN2"}},
        {"entry pointing at a deleted record", [](const DatabaseCheck& t) { t.f.put_text("PLANT.DBF", t.record(5), "*"); },
         {at_leaf(5) + "key 000/04 points at record 5, which is deleted"}},
        {"key twice", [](const DatabaseCheck& t) { t.f.put_text("PLANT.AN2", t.entry(2, 8), t.f.read("PLANT.AN2").substr(t.entry(1, 8), 6)); },
         {at_leaf(2) + "key 000/00 stands in the index a second time", at_leaf(2) + "key 000/00 points at record 2, which holds address \"000/01\""}},
        {"record missing from the index",
         [](const DatabaseCheck& t) {
             // The last leaf loses its last entry: the root's last entry leads to it.
             const std::uint32_t count = t.f.get("PLANT.AN2", 512 * t.root, 1);
             // A node with count keys has count + 1 children. The last child pointer stands where
             // entry count + 1 would begin, hence 14 * count and not 14 * (count - 1).
             const std::uint32_t last = t.f.get("PLANT.AN2", 512 * t.root + 4 + 14 * count, 4);
             // Lowering the count is enough: the entry's bytes stay in the page but no longer
             // belong to it. Record 200 has the highest address, so it is the one that drops out.
             t.f.put("PLANT.AN2", 512 * last, 1, t.f.get("PLANT.AN2", 512 * last, 1) - 1);
         },
         {"PLANT.DBF: record 200: its address \"014/07\" is not in the index PLANT.AN2"}},
        // The data file's header.
        {"version", [](const DatabaseCheck& t) { t.f.put("PLANT.DBF", 0, 1, 4); },
         {"PLANT.DBF: header: version byte 0x04 is none of 0x03, 0x83 and 0x8B"}},
        {"version without memo", [](const DatabaseCheck& t) { t.f.put("PLANT.DBF", 0, 1, 3); },
         {"PLANT.DBF: header: version byte 0x03 says there is no memo file, but the file has memo fields"}},
        {"record length", [](const DatabaseCheck& t) { t.f.put("PLANT.DBF", 10, 2, 140); },
         {"PLANT.DBF: header: record length 140 does not match the fields: the deleted mark and the widths make 139"}},
        {"header length", [](const DatabaseCheck& t) { t.f.put("PLANT.DBF", 8, 2, 400); },
         {"PLANT.DBF: header: header length 400 ends before the end mark of the field descriptors at offset 448"}},
        {"field name", [](const DatabaseCheck& t) { t.f.put_text("PLANT.DBF", 64, "TAGNAMX"); },
         {"PLANT.DBF: field 2: TAGNAMX C(13), where a descriptor database has TAGNAME C(13)"}},
        {"field type", [](const DatabaseCheck& t) { t.f.put_text("PLANT.DBF", 64 + 11, "X"); },
         {"PLANT.DBF: field 2: TAGNAME X(13): the type is none of C, D, L, M and N",
          "PLANT.DBF: field 2: TAGNAME X(13), where a descriptor database has TAGNAME C(13)"}},
        {"record count above the records", [](const DatabaseCheck& t) { t.f.put("PLANT.DBF", 4, 4, 300); },
         {"PLANT.DBF: header: the header counts 300 records, the file holds only 200"}},
        {"record count past 32-bit offsets", [](const DatabaseCheck& t) { t.f.put("PLANT.DBF", 4, 4, 40000000); },
         {"PLANT.DBF: header: the header counts 40000000 records of 139 bytes, more than 32-bit file offsets reach"}},
        {"record count below the records", [](const DatabaseCheck& t) { t.f.put("PLANT.DBF", 4, 4, 199); },
         {"PLANT.DBF: offset 28111: the byte after the last record is 0x20, not the end-of-file mark 0x1A; the file holds "
          "140 bytes past the 199 records the header counts"},
         false},
        {"end mark missing", [](const DatabaseCheck& t) { t.f.write("PLANT.DBF", t.f.read("PLANT.DBF").substr(0, kDataEnd)); },
         {"PLANT.DBF: offset 28250: the end-of-file mark 0x1A after the last record is missing"}},
        {"bytes after the end mark", [](const DatabaseCheck& t) { t.f.write("PLANT.DBF", t.f.read("PLANT.DBF") + "xyz"); },
         {"PLANT.DBF: offset 28251: 3 bytes follow the end-of-file mark"}},
        {"field width", [](const DatabaseCheck& t) { t.f.put("PLANT.DBF", 64 + 16, 1, 0); },
         {"PLANT.DBF: field 2: TAGNAME C(0): its width is 0",
          "PLANT.DBF: header: record length 139 does not match the fields: the deleted mark and the widths make 126",
          "PLANT.DBF: field 2: TAGNAME C(0), where a descriptor database has TAGNAME C(13)"}},
        {"fixed width", [](const DatabaseCheck& t) { t.f.put("PLANT.DBF", 32 * 11 + 16, 1, 12); },
         {"PLANT.DBF: field 11: LONGTXT M(12): a field of type M is 10 bytes wide",
          "PLANT.DBF: header: record length 139 does not match the fields: the deleted mark and the widths make 141",
          "PLANT.DBF: field 11: LONGTXT M(12), where a descriptor database has LONGTXT M(10)"}},
        {"descriptors without their end mark", [](const DatabaseCheck& t) { t.f.put_text("PLANT.DBF", 448, "Z"); },
         {"PLANT.DBF: header: no end mark 0x0D after 128 field descriptors"}, false},
        {"header length past the end", [](const DatabaseCheck& t) { t.f.put("PLANT.DBF", 8, 2, 60000); },
         {"PLANT.DBF: header: header length 60000 runs past the end of the file (28251 bytes)"}},
        {"data file shorter than a header", [](const DatabaseCheck& t) { t.f.write("PLANT.DBF", t.f.read("PLANT.DBF").substr(0, 20)); },
         {"PLANT.DBF: file: it is 20 bytes long, shorter than the 32-byte header"}},
        // The records.
        {"deleted mark", [](const DatabaseCheck& t) { t.f.put("PLANT.DBF", t.record(3), 1, 0); },
         {at_leaf(3) + "key 000/02 points at record 3, which is deleted",
          "PLANT.DBF: record 3: its deleted mark 0x00 is neither a blank (live) nor '*' (deleted)"}},
        {"address", [](const DatabaseCheck& t) { t.f.put_text("PLANT.DBF", t.record(4) + 1, "01X/07"); },
         {at_leaf(4) + "key 000/03 points at record 4, which holds address \"01X/07\"",
          "PLANT.DBF: record 4: its address \"01X/07\" does not parse (at column 2)"}},
        {"same address twice", [](const DatabaseCheck& t) { t.f.put_text("PLANT.DBF", t.record(2) + 1, "000/00"); },
         {at_leaf(2) + "key 000/01 points at record 2, which holds address \"000/00\"",
          "PLANT.DBF: record 2: its address 000/00 is held by an earlier live record too"}},
        {"memo field", [](const DatabaseCheck& t) { t.f.put_text("PLANT.DBF", t.record(1) + 109, "abc"); },
         {"PLANT.DBF: record 1: its memo field LONGTXT holds \"abc\\x00\\x00\\x00\\x00\\x00\\x00\\x00\", no memo block number"}},
        {"memo block past the memo file", [](const DatabaseCheck& t) { t.f.put_text("PLANT.DBF", t.record(1) + 119, "         5"); },
         {"PLANT.DBF: record 1: its memo field USERMEMO names memo block 5, at or past the memo file's next free block 1"}},
        {"memo block without a memo file",
         [](const DatabaseCheck& t) {
             // The whole field is written, padded with blanks, because adsc2 fills an empty memo
             // field with zero bytes, as the expected text of the "memo field" case shows. The
             // number stands at the left here and at the right in the case before; both must be
             // read.
             t.f.put_text("PLANT.DBF", t.record(1) + 129, "1         ");
             // The file has to go after the database is made, as adsc2 creates it; the loop below
             // writes it back for the next case.
             std::remove(t.f.path("PLANT.DBT").c_str());
         },
         {"PLANT.DBF: record 1: its memo field BLOCKTXT names memo block 1, but there is no memo file"}},
        // The memo file.
        {"memo file's next free block", [](const DatabaseCheck& t) { t.f.put("PLANT.DBT", 0, 4, 0); },
         {"PLANT.DBT: header: next free block 0: block 0 is the memo file's own"}},
        {"memo file past its next free block", [](const DatabaseCheck& t) { t.f.write("PLANT.DBT", t.f.read("PLANT.DBT") + std::string(512, 'm')); },
         {"PLANT.DBT: block 1: the file runs 512 bytes past its next free block: the next memo written overwrites them"}},
    };
    // The three files are kept as made, because each case changes them in place.
    const std::string dbf = f.read("PLANT.DBF"), an2 = f.read("PLANT.AN2"), dbt = f.read("PLANT.DBT");
    for (const Case& c : cases) {
        // All three are restored before the damage, so that no case sees the damage of an earlier
        // one and a removed memo file exists again.
        f.write("PLANT.DBF", dbf);
        f.write("PLANT.AN2", an2);
        f.write("PLANT.DBT", dbt);
        c.damage(*this);
        expect_problems(f, {"PLANT"}, c.lines, c.exact, c.label);
    }
}

// What the advice says adsc2 -rn does, it does: afterwards the database is sound.
TEST_F(DatabaseCheck, TheAdviceIsWhatAdsc2Does) {
    // Each case is a round trip: damage, check for the advice, follow it with adsc2 -rn, and check
    // again. Advice that did not cure its problem would fail at the last step.
    struct Case {
        const char* label;
        std::function<void(const DatabaseCheck&)> damage;
        std::string advice;
        std::size_t duplicates = 0;  // lines adsc2 -rn writes to PLANT.DUP
    };
    const std::string rebuild = "advice: adsc2 -rn PLANT rebuilds the index from the data file";
    const std::vector<Case> cases = {
        {"entry pointing at another record", [](const DatabaseCheck& t) { t.f.put("PLANT.AN2", t.entry(1, 4), 4, 7); }, rebuild},
        {"damaged tree", [](const DatabaseCheck& t) { t.f.put("PLANT.AN2", 512 * t.root + 4, 4, 999); }, rebuild},
        {"index of another kind", [](const DatabaseCheck& t) { t.f.put("PLANT.AN2", 16, 1, 5); }, rebuild},
        {"same address twice", [](const DatabaseCheck& t) { t.f.put_text("PLANT.DBF", t.record(2) + 1, "000/00"); },
         "advice: adsc2 -rn PLANT keeps the latest record of each address (adsc2 -ro PLANT the earliest) and writes the "
         "others to PLANT.DUP",
         1},
        {"end mark missing", [](const DatabaseCheck& t) { t.f.write("PLANT.DBF", t.f.read("PLANT.DBF").substr(0, kDataEnd)); },
         "advice: adsc2 -rn PLANT writes the data file anew, ending with the end-of-file mark after its last record"},
    };
    const std::string dbf = f.read("PLANT.DBF"), an2 = f.read("PLANT.AN2");
    for (const Case& c : cases) {
        // The memo file is not restored, since none of these cases damages it.
        f.write("PLANT.DBF", dbf);
        f.write("PLANT.AN2", an2);
        c.damage(*this);
        auto r = f.plc2check({"PLANT"});
        EXPECT_EQ(r.status, 1) << c.label;
        const auto lines = p2test::lines_of(r.out);
        // The advice must be a whole line of the output, so a longer or reworded one fails too.
        EXPECT_NE(std::find(lines.begin(), lines.end(), c.advice), lines.end()) << c.label << "\n" << r.out;
        ASSERT_EQ(f.adsc2({"-rn", "PLANT"}).status, 0) << c.label;
        // The case after the one with a duplicate expects 0 lines in the same folder, so this also
        // requires that adsc2 -rn does not leave the losers of an earlier run in PLANT.DUP.
        EXPECT_EQ(p2test::lines_of(f.read("PLANT.DUP")).size(), c.duplicates) << c.label;
        auto after = f.plc2check({"PLANT"});
        EXPECT_EQ(after.status, 0) << c.label << "\n" << after.out;
    }
}

// adsc2 -rn cannot read a data file whose header counts more records than it holds: no advice.
TEST_F(DatabaseCheck, NoRebuildAdviceForADataFileAdsc2CannotRead) {
    // The count of 300 against 200 records held is what stops adsc2.
    f.put("PLANT.DBF", 4, 4, 300);
    // This index damage alone would bring the rebuild advice, as the test above shows. Without it,
    // the absence of advice would prove nothing.
    f.put("PLANT.AN2", entry(1, 4), 4, 7);
    auto r = f.plc2check({"PLANT"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out.find("advice:"), std::string::npos) << r.out;
    // Running adsc2 confirms the reason for the silence: the rebuild really fails on this file.
    EXPECT_NE(f.adsc2({"-rn", "PLANT"}).status, 0);
}

// The problems check_database reports for PLANT with comparison batches of `batch` index entries.
std::string problems_with_batch(const Folder& f, std::size_t batch) {
    p2check::FileSource data(f.path("PLANT.DBF")), index(f.path("PLANT.AN2")), memo(f.path("PLANT.DBT"));
    // The three reports share one sink, so the text keeps the order of the problems across the
    // files and not just within each.
    p2check::StringSink sink;
    p2check::FileReport data_report(sink, "PLANT.DBF"), index_report(sink, "PLANT.AN2"), memo_report(sink, "PLANT.DBT");
    // The result is dropped: the text in the sink is what the batches are compared by.
    p2check::check_database({&data, &data_report}, {&index, &index_report}, {&memo, &memo_report}, batch);
    return sink.text();
}

// A database in arrival order, whose index meets the records in no order of theirs, damaged in its
// index, its tree and its records: however many entries a batch of the comparison holds, the report
// is the one of a comparison entry by entry (batches of 1), problem for problem and in its order.
TEST(DatabaseCheckBatches, TheReportDoesNotDependOnTheBatch) {
    Folder f;
    constexpr std::size_t kMany = 2500;  // more records than one run of reads holds
    std::string prn;
    // 1237 and 2500 have no common factor, so k * 1237 % 2500 takes every value below 2500 once
    // and no address repeats. Neighbouring records get distant addresses: k = 0, 1, 2 give 000/00,
    // 115/05 and 232/12. Walking the index in key order therefore jumps about in the data file.
    for (std::size_t k = 0; k < kMany; ++k) prn += p2test::sdf_line(bit_address(k * 1237 % kMany), "TAG" + std::to_string(k));
    f.write("PLANT.PRN", prn);
    ASSERT_EQ(f.adsc2({"-in", "PLANT"}).status, 0);
    std::vector<std::uint32_t> leaves;
    // Page 0 is the header, and the number at its offset 4 bounds the pages from above. Kept are
    // pages with no first child and at least three entries, since the damage below reaches up to
    // entry 3. They come in page order, which need not be key order.
    for (std::uint32_t page = 1; page < f.get("PLANT.AN2", 4, 4); ++page)
        if (f.get("PLANT.AN2", 512 * page, 1) > 2 && f.get("PLANT.AN2", 512 * page + 4, 4) == 0) leaves.push_back(page);
    // The damage reaches up to leaves[11], and spreading it over separate leaves puts problems
    // into different batches.
    ASSERT_GT(leaves.size(), 12u);
    auto entry = [&](std::size_t leaf, int i, std::size_t field) { return 512 * leaves.at(leaf) + 4 + 14 * static_cast<std::size_t>(i - 1) + field; };
    f.put("PLANT.AN2", entry(1, 2, 4), 4, 77);      // points at another record, indexed twice
    f.put("PLANT.AN2", entry(3, 1, 4), 4, 99999);   // points past the records
    // Record number 0 is faulted by the tree check itself, not by the comparison with the data
    // file. Entries still waiting in a batch when it turns up must be reported before it, or the
    // order would change with the batch size.
    f.put("PLANT.AN2", entry(5, 2, 4), 4, 0);       // a tree problem between compared entries
    f.put_text("PLANT.AN2", entry(7, 2, 8), f.read("PLANT.AN2").substr(entry(7, 1, 8), 6));  // a key twice
    f.put_text("PLANT.DBF", kHeader + 1199 * kRecord, "*");                                 // record 1200 deleted
    // The addresses made above end at 234/03 (k = 2499), so 777/17 collides with no other record.
    // The index entry keeps the old key and now disagrees with its record.
    f.put_text("PLANT.DBF", kHeader + 1799 * kRecord + 1, "777/17");                        // record 1800 moved
    f.put("PLANT.AN2", entry(11, 3, 4), 4, 1800);   // and pointed at a second time

    const std::string one_by_one = problems_with_batch(f, 1);
    // Equal reports prove little if a kind of problem is absent from them, so each kind is first
    // shown to occur.
    for (const char* what : {"which holds address \"", "is indexed a second time", "beyond the data file's", "is not above 0",
                             "stands in the index a second time", "which is deleted", "is not in the index PLANT.AN2"})
        EXPECT_NE(one_by_one.find(what), std::string::npos) << what << "\n" << one_by_one;
    // Sizes 2 and 7 cut the entries often and inside leaves, 600 cuts the 2500 entries a few
    // times, and the last is the size used by default.
    for (std::size_t batch : {std::size_t{2}, std::size_t{7}, std::size_t{600}, p2check::kCompareBatchEntries})
        EXPECT_EQ(problems_with_batch(f, batch), one_by_one) << "batches of " << batch;
    // With -q the program prints the problems and nothing else, neither counts nor advice, so its
    // output must equal the text of the library call.
    EXPECT_EQ(f.plc2check({"-q", "PLANT"}).out, one_by_one);
}

TEST(DatabaseCheckAlone, AnIndexOrADataFileWithoutTheOther) {
    Folder f;
    f.write("P.PRN", p2test::sdf_line("010/07", "PUMP") + p2test::sdf_line("T030", "TIMER"));
    ASSERT_EQ(f.adsc2({"-in", "P"}).status, 0);
    // The copy gives an index named Q with no data file of that name, while P stays complete for
    // now.
    f.copy("P.AN2", "Q.AN2");
    auto index = f.plc2check({"Q"});
    EXPECT_EQ(index.status, 0) << index.out;
    // Two entries fit into the root, which is then the one leaf: 1 node, 1 level. A missing
    // partner is mentioned in the line but is no problem, so the status stays 0.
    EXPECT_EQ(index.out, "Q.AN2: sound: 2 entries in 1 node, 1 level; no data file Q.DBF beside it\n");
    std::remove(f.path("P.AN2").c_str());
    auto data = f.plc2check({"P.DBF"});
    EXPECT_EQ(data.status, 0) << data.out;
    EXPECT_EQ(data.out, "P.DBF: sound: 2 records (2 live, 0 deleted) of 139 bytes, 13 fields; no index P.AN2 beside it\n"
                        "P.DBT: sound: next free block 1\n");
}

// Debian's python3, the one python3-dbf is installed for.
const char kPython[] = "/usr/bin/python3";

TEST(DatabaseCheckAlone, ADataFileWrittenByPythonDbfIsSound) {
    Folder f;
    // A missing python3-dbf fails the test with a hint on how to install it, so the check cannot
    // drop out unnoticed.
    ASSERT_TRUE(testsupport::exists(kPython) && testsupport::run(kPython, {"-c", "import dbf"}, f.dir.path()).status == 0)
        << "python3-dbf for /usr/bin/python3 is needed: apt-get install python3-dbf";
    // The script runs in the test's folder, so its relative file name lands where plc2check looks.
    // Its addresses lack the zero padding of adsc2's own (10/7, T30) and must parse all the same;
    // two rows carry memo text, and t[2], the row with address 5, is marked deleted, which leaves
    // 3 live records of 4.
    auto made = testsupport::run(kPython, {"-c", R"(
import dbf
structure = ('ADDRESS C(15); TAGNAME C(13); PERMTXT1 C(13); PERMTXT2 C(13); PERMTXT3 C(13); PERMTXT4 C(13); '
        'PERMTXT5 C(13); CROSSREF C(1); DRAWREF C(11); OPCODE C(3); LONGTXT M; USERMEMO M; BLOCKTXT M')
t = dbf.Table('PLANT.DBF', structure, dbf_type='db3')
t.open(dbf.READ_WRITE)
t.append(('T30', 'TIMER', 'ON DELAY', '', '', '', 'P5', 'Y', 'D-7', 'TON', 'a long text', '', ''))
t.append(('10/7', 'PUMP', 'RUN', 'P2', '', '', '', 'Y', 'D1', 'XIC', '', '', ''))
t.append(('5', 'GONE', '', '', '', '', '', 'N', '', '', '', '', ''))
t.append(('#30/12', 'FILE', '', '', '', '', '', 'N', '', 'OTE', '', 'memo', ''))
dbf.delete(t[2])
t.close()
)"},
                                 f.dir.path());
    ASSERT_EQ(made.status, 0) << made.err;
    auto r = f.plc2check({"PLANT"});
    EXPECT_EQ(r.status, 0) << r.out;
    EXPECT_EQ(p2test::lines_of(r.out).at(0),
              "PLANT.DBF: sound: 4 records (3 live, 1 deleted) of 139 bytes, 13 fields; no index PLANT.AN2 beside it");
    // How many blocks the two memos take is up to python3-dbf, so the block number is left open.
    EXPECT_EQ(p2test::lines_of(r.out).at(1).rfind("PLANT.DBT: sound: next free block ", 0), 0u) << r.out;
    // With the index adsc2 builds for it, the two agree.
    ASSERT_EQ(f.adsc2({"-rn", "PLANT"}).status, 0);
    EXPECT_EQ(f.plc2check({"PLANT"}).status, 0);
}

TEST(AddressNumber, EveryAddressHasItsOwnNumberBelowTheCount) {
    // One flag per possible number shows both properties at once: a number outside the range is
    // caught before it is used as an index, and a flag already set means that two addresses share
    // a number.
    std::vector<bool> taken(static_cast<std::size_t>(p2check::kAddressCount));
    std::size_t numbered = 0;
    auto take = [&](std::uint8_t kind, std::uint16_t word, std::uint16_t bit) {
        Plc2Address a;
        a.kind = kind;
        a.word = word;
        a.bit = bit;
        const std::int64_t n = p2check::address_number(a);
        // A failed ASSERT inside the lambda leaves the lambda, not the test: the address goes
        // uncounted and the loops carry on. int{kind} prints the kind as a number, where a
        // std::uint8_t would print as a character.
        ASSERT_GE(n, 0) << int{kind} << " " << word << " " << bit;
        ASSERT_LT(n, p2check::kAddressCount);
        ASSERT_FALSE(taken[static_cast<std::size_t>(n)]) << int{kind} << " " << word << " " << bit;
        taken[static_cast<std::size_t>(n)] = true;
        ++numbered;
    };
    // Each word yields 16 + 4 + 2 + 999 = 1021 addresses, while kAddressCount has room for 16 + 5
    // + 2 + 1000 = 1023 per word, so the numbers may leave gaps.
    for (std::uint16_t w = 0; w <= PLC2_MAX_WORD; ++w) {
        for (std::uint16_t b = 0; b < 16; ++b) take(ADDR_BIT, w, b);
        for (std::uint8_t k : {ADDR_WORD, ADDR_FILE, ADDR_TIMER, ADDR_COUNTER}) take(k, w, 0);
        take(ADDR_STATE, w, 0);
        take(ADDR_STATE, w, 1);
        // For this kind the bit member carries the length, which starts at 1.
        for (std::uint16_t length = 1; length <= 999; ++length) take(ADDR_FILE_LENGTH, w, length);
    }
    // Labels are not tied to the words above; they take the 64 numbers added at the end of
    // kAddressCount.
    for (std::uint16_t label = 0; label < 64; ++label) take(ADDR_LABEL, label, 0);
    // At 1021 addresses a word, passing 8 million takes at least 7836 words, so the loops cannot
    // have run short without being noticed.
    EXPECT_GT(numbered, 8000000u);
    Plc2Address none;
    EXPECT_EQ(p2check::address_number(none), -1);
}

}  // namespace
