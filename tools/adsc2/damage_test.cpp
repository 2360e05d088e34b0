// adsc2 end to end over damaged databases: every run ends, writes nothing beyond what a sound
// database of that size could give, and never ends in success with records left out.
#include <gtest/gtest.h>

#include <cctype>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "btree/index.h"
#include "dbase/descriptor.h"
#include "plc2/address.h"
#include "tests/support/test_support.h"
#include "tools/adsc2/adsc2_test_util.h"

using namespace adsc2test;
using testsupport::exists;
using testsupport::read_file;
using testsupport::RunResult;
using testsupport::TempDir;
using testsupport::write_file;

namespace {

constexpr std::size_t kPage = 512;
constexpr std::size_t kEntrySize = 14;  // child, record, 6-byte key

std::string error_report(int number, const std::string& message) {
    return "\nERROR=" + std::to_string(number) + " " + message + "...\n";
}

std::uint32_t u32(const std::string& s, std::size_t at) { return dbftest::get32(s, at); }

const std::string kUnusableIndex =
    error_report(0, "Unable to open DBase files: index PLANT.AN2 is missing or damaged; adsc2 -rn PLANT rebuilds it");
const std::string kDamagedWalk =
    error_report(30, "Unable to read next key of index file: PLANT.AN2 is damaged; adsc2 -rn PLANT rebuilds it");

// Offset of the child field of entry i (1-based) of page p.
std::size_t child_at(std::uint32_t p, int i) { return p * kPage + 4 + static_cast<std::size_t>(i - 1) * kEntrySize; }

class Adsc2DamageTest : public ::testing::Test {
public:  // the damage of a case works on the folder
    RunResult adsc2(const std::vector<std::string>& args) { return testsupport::run(ADSC2_PATH, args, dir.path()); }
    std::string file(const std::string& name) { return read_file(dir.file(name)); }
    void put(const std::string& name, const std::string& bytes) { write_file(dir.file(name), bytes); }

    // A database PLANT of `n` word addresses 001, 002, ... (octal) tagged T1, T2, ...; returns the
    // export it should give.
    std::string import_words(int n) {
        std::string sdf, prn;
        for (int i = 1; i <= n; ++i) {
            char address[8], tag[8];
            std::snprintf(address, sizeof address, "%03o", i);
            std::snprintf(tag, sizeof tag, "T%d", i);
            sdf += sdf_line(address, tag);
            prn += written_line(address, tag);
        }
        put("PLANT.PRN", sdf);
        RunResult r = adsc2({"-in", "PLANT"});
        EXPECT_EQ(r.status, 0) << r.err;
        return prn;
    }
    // Runs the export over the files as they are and checks that it failed with `status` and
    // `report`, left PLANT.PRN as it was and no work file.
    void expect_failed_export(int status, const std::string& report) {
        put("PLANT.PRN", "old contents");
        const std::string dbf = file("PLANT.DBF"), an2 = file("PLANT.AN2");
        RunResult r = adsc2({"-x", "PLANT"});
        EXPECT_EQ(r.status, status);
        EXPECT_EQ(r.out, "PLANT.PRN\n");
        EXPECT_EQ(r.err, report + "\n");
        EXPECT_EQ(file("PLANT.PRN"), "old contents");
        EXPECT_FALSE(exists(dir.file("PLANT.$RN")));
        EXPECT_EQ(file("PLANT.DBF"), dbf);
        EXPECT_EQ(file("PLANT.AN2"), an2);
    }
    TempDir dir;
};

TEST_F(Adsc2DamageTest, AnExportThatWouldLeaveRecordsOutFails) {
    import_words(100);
    const std::string an2 = file("PLANT.AN2"), dbf = file("PLANT.DBF");
    const std::uint32_t root = u32(an2, 0);
    const std::uint32_t first_leaf = u32(an2, child_at(root, 1));
    ASSERT_EQ(u32(an2, child_at(first_leaf, 1)), 0u) << "a tree of two levels";
    const int in_first_leaf = static_cast<unsigned char>(an2[first_leaf * kPage]);

    // The root names the first leaf: the walk sees that leaf's records only.
    std::string bad = an2;
    dbftest::put32(bad, 0, first_leaf);
    put("PLANT.AN2", bad);
    expect_failed_export(34, error_report(34, "Index lacks " + std::to_string(100 - in_first_leaf) +
                                                  " live record(s) of PLANT.DBF; adsc2 -rn PLANT rebuilds the index"));

    // A live record behind the indexed ones (appended by another program) is missing too; a deleted
    // one is not.
    put("PLANT.AN2", an2);
    for (char mark : {' ', '*'}) {
        std::string more = dbf;
        more.insert(more.size() - 1, descriptor_record("777", "EXTRA", 'N', mark));
        dbftest::put32(more, 4, 101);
        put("PLANT.DBF", more);
        if (mark == ' ') {
            expect_failed_export(34, error_report(34, "Index lacks 1 live record(s) of PLANT.DBF; adsc2 -rn PLANT "
                                                      "rebuilds the index"));
        } else {
            RunResult r = adsc2({"-x", "PLANT"});
            EXPECT_EQ(r.status, 0) << r.err;
            EXPECT_EQ(file("PLANT.PRN").find("EXTRA"), std::string::npos);
        }
    }
}

TEST_F(Adsc2DamageTest, AnExportOverChildrenThatLeadBackEnds) {
    import_words(100);
    std::string an2 = file("PLANT.AN2");
    const std::uint32_t root = u32(an2, 0);
    const int entries = static_cast<unsigned char>(an2[root * kPage]) + 1;
    ASSERT_GE(entries, 3);
    // Every child of the root names its first leaf: the walk would give that leaf for ever.
    for (int i = 2; i <= entries; ++i) dbftest::put32(an2, child_at(root, i), u32(an2, child_at(root, 1)));
    put("PLANT.AN2", an2);
    expect_failed_export(30, kDamagedWalk);
}

TEST_F(Adsc2DamageTest, TwoPairsOfOneKeyExportItsRecordTwice) {
    import_words(3);
    // A second pair for address 002, naming record 3.
    desc_install_key_order();
    IndexFile* index = nullptr;
    ASSERT_EQ(ix_open(dir.file("PLANT.AN2"), index), 0);
    std::string text = "002";
    char* cursor = text.data();
    Plc2Address address;
    ASSERT_EQ(parse_plc2_address(cursor, address), -1);
    std::array<std::uint8_t, PLC2_KEY_SIZE> key{};
    store_plc2_address(address, key);
    ASSERT_EQ(ix_insert(index, key.data(), 3), 0);
    ASSERT_EQ(ix_close(index), 0);

    RunResult r = adsc2({"-x", "PLANT"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "\n");
    EXPECT_EQ(file("PLANT.PRN"), written_line("001", "T1") + written_line("002", "T2") + written_line("002", "T2") +
                                     written_line("003", "T3"));
    EXPECT_FALSE(exists(dir.file("PLANT.$RN")));
}

TEST_F(Adsc2DamageTest, AnIndexHeaderThatIsNotADescriptorIndexIsRefused) {
    import_words(50);
    const std::string dbf = file("PLANT.DBF"), an2 = file("PLANT.AN2");
    struct Damage {
        const char* what;
        std::size_t at;
        std::vector<std::uint8_t> bytes;
    } damages[] = {
        {"key type 1 (doubles) with key length 6", 16, {1}},
        {"key length 8 with its entry size and node capacity", 12, {8, 0, 31, 0, 2, 0, 16}},
        {"key type C", 16, {0}},
        {"next free page far beyond the file", 4, {0, 0, 0, 1}},
    };
    struct Run {
        std::vector<std::string> args;
        std::string lead;  // what the run writes to the error stream before its report
    } runs[] = {{{"-x", "PLANT"}, ""}, {{"-mn", "PLANT", "NEW"}, "NEW.PRN\n"}, {{"-mo", "PLANT", "NEW"}, "NEW.PRN\n"}};
    for (const Damage& d : damages) {
        std::string bad = an2;
        for (std::size_t i = 0; i < d.bytes.size(); ++i) bad[d.at + i] = static_cast<char>(d.bytes[i]);
        for (const Run& run : runs) {
            SCOPED_TRACE(::testing::Message() << d.what << ", " << run.args[0]);
            put("PLANT.AN2", bad);
            put("NEW.PRN", sdf_line("200", "NEW") + sdf_line("001", "AGAIN"));
            put("PLANT.PRN", "old contents");
            RunResult r = adsc2(run.args);
            EXPECT_EQ(r.status, 411 & 0xFF);
            EXPECT_EQ(r.err, run.lead + kUnusableIndex + "\n");
            EXPECT_EQ(file("PLANT.AN2"), bad);
            EXPECT_EQ(file("PLANT.DBF"), dbf);
            EXPECT_EQ(file("PLANT.PRN"), "old contents");
            EXPECT_FALSE(exists(dir.file("PLANT.$RN")));
        }
    }
}

// The reports name the user's files as the run found them: in lower case when they are.
TEST_F(Adsc2DamageTest, TheReportsNameTheFilesAsFound) {
    import_words(100);
    for (const std::string ext : {".DBF", ".AN2", ".DBT"}) {
        std::string lower = ext;
        for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        if (exists(dir.file("PLANT" + ext))) {
            ASSERT_EQ(std::rename(dir.file("PLANT" + ext).c_str(), dir.file("plant" + lower).c_str()), 0);
        }
    }
    const std::string an2 = file("plant.an2");
    const std::uint32_t root = u32(an2, 0);
    std::string cut = an2;  // the root names its first leaf
    dbftest::put32(cut, 0, u32(an2, child_at(root, 1)));
    put("plant.an2", cut);
    RunResult r = adsc2({"-x", "plant"});
    EXPECT_EQ(r.status, 34);
    EXPECT_NE(r.err.find("live record(s) of plant.dbf; adsc2 -rn plant rebuilds the index"), std::string::npos)
        << r.err;
    std::string looping = an2;  // every child of the root names its first leaf
    const int entries = static_cast<unsigned char>(an2[root * kPage]) + 1;
    for (int i = 2; i <= entries; ++i) dbftest::put32(looping, child_at(root, i), u32(an2, child_at(root, 1)));
    put("plant.an2", looping);
    r = adsc2({"-x", "plant"});
    EXPECT_EQ(r.status, 30);
    EXPECT_NE(r.err.find("plant.an2 is damaged; adsc2 -rn plant rebuilds it"), std::string::npos) << r.err;
}

// The merge copies the database before it opens it: an index that is not there is reported as the
// open reports it, naming the rebuild, and nothing of the merge is left.
TEST_F(Adsc2DamageTest, AMergeWithoutItsIndexNamesTheRebuild) {
    import_words(3);
    const std::string dbf = file("PLANT.DBF");
    std::remove(dir.file("PLANT.AN2").c_str());
    put("NEW.PRN", sdf_line("200", "NEW"));
    RunResult r = adsc2({"-mn", "PLANT", "NEW"});
    EXPECT_EQ(r.status, 411 & 0xFF);
    EXPECT_EQ(r.err, "NEW.PRN\n" + kUnusableIndex + "\n");
    EXPECT_EQ(file("PLANT.DBF"), dbf);
    for (const std::string& name : dir.entries()) EXPECT_EQ(name.find('$'), std::string::npos) << name;
}

TEST_F(Adsc2DamageTest, AMergeIntoADataFileCutShortStoresNothingItCannotWrite) {
    // The header counts four records more than the file holds: a new record would leave a gap, and
    // its index entry would name a record that is not there.
    import_words(3);
    std::string dbf = file("PLANT.DBF");
    dbftest::put32(dbf, 4, 7);
    put("PLANT.DBF", dbf);
    const std::string an2 = file("PLANT.AN2");
    put("NEW.PRN", sdf_line("002", "AGAIN") + sdf_line("200", "NEW"));
    RunResult r = adsc2({"-mn", "PLANT", "NEW"});
    EXPECT_EQ(r.status, 48);
    EXPECT_EQ(r.err, "NEW.PRN\n\r    1\r    2" + error_report(48, "Record insert failure (48)") + "\n");
    // A failed write leaves the database exactly as it was (the merge worked on copies), and the
    // duplicates of the failed run are not put in place.
    EXPECT_EQ(file("PLANT.AN2"), an2);
    EXPECT_EQ(file("PLANT.DBF"), dbf);
    EXPECT_FALSE(testsupport::exists(dir.file("NEW.DUP")));
    for (const std::string& name : dir.entries()) EXPECT_EQ(name.find('$'), std::string::npos) << name;
}

TEST_F(Adsc2DamageTest, NoFailedExportLeavesItsWorkFile) {
    struct Case {
        const char* what;
        std::function<void(Adsc2DamageTest&)> damage;
        int status;
        std::string report;
    };
    const Case cases[] = {
        {"no data file", [](Adsc2DamageTest& t) { testsupport::write_file(t.dir.file("PLANT.DBF"), ""); }, 154,
         error_report(0, "Unable to open DBase files")},
        {"no index", [](Adsc2DamageTest& t) { std::remove(t.dir.file("PLANT.AN2").c_str()); }, 155, kUnusableIndex},
        {"an index pair beyond the data file",
         [](Adsc2DamageTest& t) {
             std::string dbf = t.file("PLANT.DBF");
             dbftest::put32(dbf, 4, 2);
             dbf.erase(450 + 2 * 139, 139);
             t.put("PLANT.DBF", dbf);
         },
         32, error_report(32, "Unable to get DBF record")},
        {"a damaged node", [](Adsc2DamageTest& t) {
             std::string an2 = t.file("PLANT.AN2");
             an2[u32(an2, 0) * kPage] = 99;  // count above the maximum
             t.put("PLANT.AN2", an2);
         },
         30, kDamagedWalk},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        import_words(3);
        c.damage(*this);
        expect_failed_export(c.status, c.report);
    }
}

}  // namespace
