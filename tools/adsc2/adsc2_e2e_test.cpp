// adsc2 end to end: the built program run on small files in a temporary folder.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <ctime>
#include <string>
#include <vector>

#include "tests/support/test_support.h"
#include "tools/adsc2/adsc2_test_util.h"

using namespace adsc2test;
using testsupport::read_file;
using testsupport::RunResult;
using testsupport::TempDir;
using testsupport::write_file;

namespace {

// Compared byte for byte with the whole error stream, tabs and blank lines included, so a change
// to the program's usage text has to be made here too.
const std::string kUsage =
    "\nVX2 PLC-2 DBF address descriptor utility.  18-DEC-89\n"
    "Part of the VX2 documentation package for PLC-2 controllers.\n"
    "\nUsage: adsc2 <flag> filename1 [filename2]"
    "\twhere \"flag\" is one of:\n"
    "\t-in   (Import sdffile into dbffile new duplicates have precedence.)\n"
    "\t-io   (Import sdffile into dbffile old duplicates have precedence.)\n"
    "\t-x    (Export dbffile out to sdffile.)\n"
    "\t-mn   (Merge sdffile into dbffile.  New duplicates have precedence.)\n"
    "\t-mo   (Merge sdffile into dbffile.  Old duplicates have precedence.)\n"
    "\t-rn   (Reindex dbffile.  Latest duplicates have precedence.)\n"
    "\t-ro   (Reindex dbffile.  Earliest duplicates have precedence.)\n"
    "\nExample: adsc2 -rn PLC\\yourfile\n"
    "\n";

// The number printed is not always the exit status: several failures report ERROR=0 and exit with
// 1, 2 or 28. The tests add one more "\n" after it, which the program writes at the end of its
// error stream.
std::string error_report(int number, const std::string& message) {
    return "\nERROR=" + std::to_string(number) + " " + message + "...\n";
}

// The progress display: each number is right-aligned in five columns after a carriage return, so
// counter(2) is "\r    1\r    2". An import and a reindex write it on standard output, a merge on
// the error stream.
std::string counter(int n) {
    std::string s;
    for (int i = 1; i <= n; ++i) {
        char text[16];
        std::snprintf(text, sizeof text, "\r%5d", i);
        s += text;
    }
    return s;
}

// The line written for a record with only an address, a tag and CROSSREF "N".
std::string plain_line(const std::string& address, const std::string& tag) {
    // Thirteen quoted columns in the order of the data file's fields; CROSSREF is the eighth.
    return "\"" + address + "\",\"" + tag + "\",\"\",\"\",\"\",\"\",\"\",\"N\",\"\",\"\",\"\",\"\",\"\"\r\n";
}

// Each test gets a fresh fixture and so a folder of its own. It is also the program's working
// folder, which lets the tests pass bare names such as PLANT.
class Adsc2Test : public ::testing::Test {
protected:
    // No input is given, so the program meets the end of standard input at once.
    RunResult adsc2(const std::vector<std::string>& args) { return testsupport::run(ADSC2_PATH, args, dir.path()); }
    std::string file(const std::string& name) { return read_file(dir.file(name)); }
    void put(const std::string& name, const std::string& bytes) { write_file(dir.file(name), bytes); }
    // Imports `sdf` as PLANT and checks that it succeeded.
    void import(const std::string& sdf) {
        put("PLANT.PRN", sdf);
        RunResult r = adsc2({"-in", "PLANT"});
        // A failed ASSERT returns from this helper only; the calling test goes on and its later
        // checks fail as well.
        ASSERT_EQ(r.status, 0) << r.err;
    }
    // The tag names of the data file's records, in record order.
    std::vector<std::string> tags(const std::string& name = "PLANT.DBF") {
        std::vector<std::string> out;
        // Column 0 is the address and column 1 the tag name. Records come in file order, not
        // address order, which is how the tests see where a record was stored.
        for (const std::string& r : dbf_records(file(name))) out.push_back(column_text(r, 1));
        return out;
    }
    TempDir dir;
};

TEST_F(Adsc2Test, UsageWithoutAFlagOrAName) {
    // Nothing at all, a flag without a name, a name without a flag, flags whose letters select no
    // complete operation, and merges that lack their second name.
    const std::vector<std::vector<std::string>> cases = {
        {}, {"-in"}, {"PLANT"}, {"-ix", "PLANT"}, {"-mn", "PLANT"}, {"-mo", "PLANT"}, {"-r", "PLANT"}};
    for (const auto& args : cases) {
        RunResult r = adsc2(args);
        EXPECT_EQ(r.status, 1) << ::testing::PrintToString(args);
        EXPECT_EQ(r.err, kUsage) << ::testing::PrintToString(args);
        EXPECT_EQ(r.out, "");
    }
    // The usage is printed before any file is made; not even a listing appears.
    EXPECT_TRUE(dir.entries().empty());
}

TEST_F(Adsc2Test, IllegalOptionLetter) {
    RunResult r = adsc2({"-q", "PLANT"});
    EXPECT_EQ(r.status, 1);
    // rfind with position 0 can match only at the start, so this checks a prefix; the list of
    // legal arguments after it is only sampled.
    EXPECT_EQ(r.err.rfind("Illegal argument <q>.  Legal arguments are:\n\n", 0), 0u) << r.err;
    EXPECT_NE(r.err.find("-x      Export to new PRN from DBF"), std::string::npos);
}

TEST_F(Adsc2Test, ImportBuildsTheDatabase) {
    put("PLANT.PRN", sdf_line("10/7", "A") + sdf_line("t30", "B", "Y") + sdf_line("5", "C"));
    // The extension given is replaced: PLANT.TXT still reads PLANT.PRN and builds PLANT.DBF.
    RunResult r = adsc2({"-in", "PLANT.TXT"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "PLANT.PRN\nConverting records:\n\n");
    EXPECT_EQ(r.out, counter(3));
    // Records keep the order of the input lines although their addresses are not ascending; only
    // the index orders them.
    EXPECT_EQ(tags(), (std::vector<std::string>{"A", "B", "C"}));
    std::vector<std::string> records = dbf_records(file("PLANT.DBF"));
    // The address 10/7 is stored padded as 010/07. The offsets skip the deletion flag (1) and the
    // columns before: 15 + 13 = 28 for PERMTXT1, then five texts of 13 and CROSSREF of 1 give 94
    // for DRAWREF, and its 11 give 105 for OPCODE.
    EXPECT_EQ(records[0], descriptor_record("010/07", "A").replace(1 + 28, 2, "T1").replace(1 + 94, 2, "DR").replace(1 + 105, 3, "XIC"));
    // 451 bytes is the file without records, as the import of an empty file shows. A record is
    // 139: the deletion flag and columns of 15, 13, 5 x 13, 1, 11, 3 and 3 x 10.
    EXPECT_EQ(file("PLANT.DBF").size(), 451u + 3 * 139);
    EXPECT_EQ(file("PLANT.DBT").size(), 512u);
    EXPECT_EQ(file("PLANT.DUP"), "");
    std::string log = file("PLANT.LOG");
    EXPECT_EQ(log.rfind("\n*** Conversion from SDF to DBF *** ", 0), 0u);
    // The header text is 36 characters, the date and time 24, one character follows them, and the
    // closing line is 18.
    EXPECT_EQ(log.size(), 36u + 24 + 1 + 18);
    EXPECT_EQ(log.substr(log.size() - 18), "no problems found\n");
    // The duplicates file is there even when empty, and no work file with a $ in its extension is
    // left.
    EXPECT_EQ(dir.entries(), (std::vector<std::string>{"PLANT.AN2", "PLANT.DBF", "PLANT.DBT", "PLANT.DUP",
                                                       "PLANT.LOG", "PLANT.PRN"}));
}

// The built program takes the system's clock: the listing's dated line and the data file's header
// carry the local date of the run, worked out here without the program's own code (either side of
// midnight).
TEST_F(Adsc2Test, TheListingAndTheDataFileCarryTheDateOfTheRun) {
    auto local = [](std::time_t t) {
        std::tm tm{};
        localtime_r(&t, &tm);
        return tm;
    };
    put("PLANT.PRN", sdf_line("10/7", "A"));
    // The time is taken on both sides of the run, because the program reads the clock somewhere
    // between them.
    const std::tm before = local(std::time(nullptr));
    RunResult r = adsc2({"-in", "PLANT"});
    const std::tm after = local(std::time(nullptr));
    ASSERT_EQ(r.status, 0) << r.err;
    const std::string header = "\n*** Conversion from SDF to DBF *** ";
    const std::string log = file("PLANT.LOG");
    ASSERT_EQ(log.rfind(header, 0), 0u) << log;
    // The fixed layout has the weekday, month and day in 0 to 9, the time in 11 to 18 and the year
    // in 20 to 23, with colons at 13 and 16.
    const std::string when = log.substr(header.size(), 24);
    const std::string data = file("PLANT.DBF");
    ASSERT_GE(data.size(), 4u);
    auto matches = [&](const std::tm& tm) {
        char text[32];
        // %e pads the day with a space, so the text is ten characters long for one-digit days too.
        std::strftime(text, sizeof text, "%a %b %e", &tm);
        // Bytes 1 to 3 of the data file hold the year since 1900, the month from 1 and the day: 5
        // March 2024 would be 124, 3, 5.
        return when.substr(0, 10) == text && when.substr(20) == std::to_string(tm.tm_year + 1900) &&
               data.substr(1, 3) == std::string({char(tm.tm_year), char(tm.tm_mon + 1), char(tm.tm_mday)});
    };
    // Both the listing and the data file must agree with the same one of the two dates.
    EXPECT_TRUE(matches(before) || matches(after)) << when;
    EXPECT_EQ(when[13], ':');
    EXPECT_EQ(when[16], ':');
    EXPECT_EQ(when[19], ' ');
}

TEST_F(Adsc2Test, ImportSettlesDuplicatesByPrecedence) {
    // 0002 and 002 are the same address once parsed, so L5 is a duplicate of L2, with other
    // records stored between them.
    std::string sdf = sdf_line("001", "L1") + sdf_line("002", "L2") + sdf_line("003", "L3") + sdf_line("004", "L4") +
                      sdf_line("0002", "L5");
    import(sdf);
    // The winner takes over record 2 instead of being appended, and the replaced text goes to the
    // duplicates file.
    EXPECT_EQ(tags(), (std::vector<std::string>{"L1", "L5", "L3", "L4"}));
    EXPECT_EQ(file("PLANT.DUP"), written_line("002", "L2"));
    put("PLANT.PRN", sdf);
    // An import builds a new database, so the records of the first run play no part: L2 now wins
    // against L5 from the same input, and L5 is written with its address normalized to 002.
    ASSERT_EQ(adsc2({"-io", "PLANT"}).status, 0);
    EXPECT_EQ(tags(), (std::vector<std::string>{"L1", "L2", "L3", "L4"}));
    EXPECT_EQ(file("PLANT.DUP"), written_line("002", "L5"));
}

TEST_F(Adsc2Test, ImportOfAnEmptyFile) {
    import("");
    // The sizes of a database without records: the data file's header alone, and an index that
    // takes 1024 bytes even with no key in it.
    EXPECT_EQ(file("PLANT.DBF").size(), 451u);
    EXPECT_EQ(file("PLANT.AN2").size(), 1024u);
    EXPECT_EQ(file("PLANT.DBT").size(), 512u);
    EXPECT_EQ(file("PLANT.DUP"), "");
}

TEST_F(Adsc2Test, ImportWithoutTheSdfFile) {
    RunResult r = adsc2({"-in", "PLANT"});
    EXPECT_EQ(r.status, 24);
    EXPECT_EQ(r.err, error_report(24, "Unable to find PLANT.PRN") + "\n");
    // The missing input is found before anything is created, the listing included.
    EXPECT_TRUE(dir.entries().empty());
}

TEST_F(Adsc2Test, AFailedImportLeavesTheOldDatabase) {
    import(sdf_line("001", "OLD"));
    // The old files' bytes are the reference for all three cases; a failed import must not change
    // one of them.
    const std::string dbf = file("PLANT.DBF"), an2 = file("PLANT.AN2"), dbt = file("PLANT.DBT");
    struct Case {
        std::string sdf;
        int status;
        std::string report;
    };
    // 5 characters of quoted address, 13 commas and 290 x's make 308, above the limit of 296 that
    // the report names.
    const std::string long_line = "\"001\"" + std::string(13, ',') + std::string(290, 'x') + "\n";
    // Every bad line follows a good one, so the import has already converted a record when it
    // stops and has work to throw away. The first two report ERROR=0 while exiting with 1 and 2.
    const Case cases[] = {
        {sdf_line("002", "A") + "\"003\",\"few\"\n", 1, error_report(0, "Not enough fields in SDF record")},
        {sdf_line("002", "A") + sdf_line("01X", "B"), 2, error_report(0, "Error while parsing SDF record address")},
        {sdf_line("002", "A") + long_line + sdf_line("004", "C"), 4,
         error_report(4, "SDF record longer than 296 characters")},
    };
    for (const Case& c : cases) {
        put("PLANT.PRN", c.sdf);
        // The listing is appended to by every run, so only what this run added is examined.
        std::string log_before = file("PLANT.LOG");
        RunResult r = adsc2({"-in", "PLANT"});
        EXPECT_EQ(r.status, c.status);
        EXPECT_EQ(r.err, "PLANT.PRN\nConverting records:\n" + c.report + "\n");
        EXPECT_EQ(file("PLANT.DBF"), dbf);
        EXPECT_EQ(file("PLANT.AN2"), an2);
        EXPECT_EQ(file("PLANT.DBT"), dbt);
        EXPECT_EQ(dir.entries(), (std::vector<std::string>{"PLANT.AN2", "PLANT.DBF", "PLANT.DBT", "PLANT.DUP",
                                                           "PLANT.LOG", "PLANT.PRN"}));
        // The failed run's listing has its header and no closing line.
        std::string added = file("PLANT.LOG").substr(log_before.size());
        EXPECT_EQ(added.rfind("\n*** Conversion from SDF to DBF *** ", 0), 0u);
        EXPECT_EQ(added.find("no problems found"), std::string::npos);
    }
}

TEST_F(Adsc2Test, TheLastLineNeedsNoLineEnd) {
    std::string last = sdf_line("003", "C");
    // Only the final newline is dropped, so the last record ends at the end of the file.
    last.pop_back();
    import(sdf_line("001", "A") + sdf_line("002", "B") + last);
    EXPECT_EQ(tags(), (std::vector<std::string>{"A", "B", "C"}));
}

TEST_F(Adsc2Test, OnlyTheFirstSelectedOperationRuns) {
    put("PLANT.PRN", sdf_line("001", "A"));
    // Two flags are given with a single name: the import runs, and the export, which would
    // overwrite its input, does not.
    RunResult r = adsc2({"-in", "-x", "PLANT"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(file("PLANT.PRN"), sdf_line("001", "A"));  // not exported over
    EXPECT_EQ(tags(), (std::vector<std::string>{"A"}));
}

TEST_F(Adsc2Test, MergeOldWinsLeavesTheDatabaseAsItWas) {
    import(sdf_line("001", "A") + sdf_line("002", "B"));
    const std::string dbf = file("PLANT.DBF"), an2 = file("PLANT.AN2");
    // Other spellings of the two stored addresses: a bare digit, and one with spaces around it.
    // Both lines are duplicates and lose to the old records.
    put("NEW.PRN", sdf_line("2", "B2") + sdf_line(" 1 ", "A2"));
    RunResult r = adsc2({"-mo", "PLANT", "NEW"});
    ASSERT_EQ(r.status, 0) << r.err;
    // Unlike an import, a merge shows its counter on the error stream, and losing lines are
    // counted as well.
    EXPECT_EQ(r.err, "NEW.PRN\n" + counter(2) + "\n");
    EXPECT_EQ(r.out, "");
    // With nothing added or replaced, the files put in place are byte for byte the old ones.
    EXPECT_EQ(file("PLANT.DBF"), dbf);
    EXPECT_EQ(file("PLANT.AN2"), an2);
    // Losers are listed in the order of the input, not by address, and with the normalized
    // address.
    EXPECT_EQ(file("NEW.DUP"), written_line("002", "B2") + written_line("001", "A2"));
    // The merge writes its header line to the listing and no closing line.
    std::string log = file("PLANT.LOG");
    std::size_t at = log.find("\n*** Merging of SDF into DBF *** ");
    ASSERT_NE(at, std::string::npos);
    // The header text is 33 characters, the date and time 24 and the last character 1; the listing
    // must end right there.
    EXPECT_EQ(log.size(), at + 33 + 24 + 1);
}

TEST_F(Adsc2Test, MergeNewWinsRewritesInPlace) {
    import(sdf_line("001", "A") + sdf_line("002", "B"));
    put("NEW.PRN", sdf_line("002", "B2") + sdf_line("003", "C"));
    RunResult r = adsc2({"-mn", "PLANT", "NEW"});
    ASSERT_EQ(r.status, 0) << r.err;
    // B2 takes over record 2, and C, whose address is new, is appended as record 3.
    EXPECT_EQ(tags(), (std::vector<std::string>{"A", "B2", "C"}));
    EXPECT_EQ(file("NEW.DUP"), written_line("002", "B"));
    // The record count in the data file's header, at offset 4, has to agree with the records: two
    // old ones and one new.
    EXPECT_EQ(dbftest::get32(file("PLANT.DBF"), 4), 3u);
}

TEST_F(Adsc2Test, AFailedMergeKeepsWhatItStored) {
    import(sdf_line("001", "A"));
    // The third address cannot be parsed, so the merge stops after two stored records; the counter
    // in the error stream therefore ends at 2.
    put("NEW.PRN", sdf_line("002", "B") + sdf_line("003", "C") + sdf_line("bad", "D"));
    RunResult r = adsc2({"-mn", "PLANT", "NEW"});
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.err, "NEW.PRN\n" + counter(2) + error_report(0, "Error while parsing SDF record address") + "\n");
    EXPECT_EQ(tags(), (std::vector<std::string>{"A", "B", "C"}));
    // The count in the header must include the two records stored before the stop, 1 + 2 = 3, or a
    // reader would not see them.
    EXPECT_EQ(dbftest::get32(file("PLANT.DBF"), 4), 3u);
}

// A stop at a bad line keeps the records stored before it, and with them the duplicates that hold
// the texts they replaced; nothing of the merge's work files is left.
TEST_F(Adsc2Test, AMergeStoppedByABadLineKeepsItsRecordsAndTheirDuplicates) {
    import(sdf_line("001", "A"));
    // Stands for the result of an earlier merge; the merge's own duplicates file must replace it,
    // not add to it.
    put("NEW.DUP", "an older duplicates file");
    // The third line has two fields where thirteen are needed, which gives status 1.
    put("NEW.PRN", sdf_line("001", "A2") + sdf_line("002", "B") + "\"003\",\"C\"\n");
    RunResult r = adsc2({"-mn", "PLANT", "NEW"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "NEW.PRN\n" + counter(2) + error_report(0, "Not enough fields in SDF record") + "\n");
    EXPECT_EQ(tags(), (std::vector<std::string>{"A2", "B"}));
    // A2 replaced A before the stop, so the old text of 001 survives only here.
    EXPECT_EQ(file("NEW.DUP"), written_line("001", "A"));
    EXPECT_EQ(dir.entries(), (std::vector<std::string>{"NEW.DUP", "NEW.PRN", "PLANT.AN2", "PLANT.DBF", "PLANT.DBT",
                                                       "PLANT.DUP", "PLANT.LOG", "PLANT.PRN"}));
}

// The intent file a set replacement writes (its format is in platform/file_set.h): one member a row
// of work name, target, backup and the work file's length.
std::string intent_file(const std::vector<std::vector<std::string>>& members) {
    std::string text = "file set 1\n";
    for (const auto& m : members) text += m[0] + "\t" + m[1] + "\t" + m[2] + "\t" + m[3] + "\n";
    // The 32-bit FNV-1a hash of all rows including the first line; the multiplication wraps modulo
    // 2^32, as that hash requires.
    std::uint32_t h = 2166136261u;
    for (unsigned char c : text) h = (h ^ c) * 16777619u;
    char end[48];
    // The last line carries the number of members and the hash as eight hexadecimal digits, so a
    // file cut short lacks it or does not match it.
    std::snprintf(end, sizeof end, "end %zu %08x\n", members.size(), static_cast<unsigned>(h));
    return text + end;
}

// What a kill leaves in the middle of an import's renames, found by the next run on the database,
// whatever it is asked to do: it completes the replacement first and says so; an intent written only
// in part is removed (no rename had begun); one it cannot complete stops the run before it touches
// anything.
TEST_F(Adsc2Test, TheNextRunFinishesAnInterruptedReplacementFirst) {
    import(sdf_line("001", "OLD"));
    const std::string old_dbf = file("PLANT.DBF"), old_an2 = file("PLANT.AN2"), old_dup = file("PLANT.DUP");
    // The new database, made as Q.
    put("Q.PRN", sdf_line("002", "NEW") + sdf_line("002", "NEWER"));
    ASSERT_EQ(adsc2({"-in", "Q"}).status, 0);
    const std::string new_dbf = file("Q.DBF"), new_an2 = file("Q.AN2"), new_dup = file("Q.DUP");
    // Q served only to make the new files' bytes; it is removed so that the folder listings below
    // show PLANT alone.
    for (const char* name : {"Q.PRN", "Q.DBF", "Q.AN2", "Q.DBT", "Q.DUP", "Q.LOG"}) std::remove(dir.file(name).c_str());
    ASSERT_EQ(new_dup, written_line("002", "NEW"));
    const std::string dbt = file("PLANT.DBT");
    // The rows are in the order of the renames, the data file last and without a backup name. The
    // memo file's row takes the length of the present PLANT.DBT, because that same file stands in
    // for the renamed one.
    const std::string whole = intent_file({{"PLANT.$UP", "PLANT.DUP", "PLANT.$UB", std::to_string(new_dup.size())},
                                           {"PLANT.$BT", "PLANT.DBT", "PLANT.$TB", std::to_string(dbt.size())},
                                           {"PLANT.$N3", "PLANT.AN2", "PLANT.$NB", std::to_string(new_an2.size())},
                                           {"PLANT.$BF", "PLANT.DBF", "", std::to_string(new_dbf.size())}});
    // The second intent is cut at half its length and so has lost its end line. In the third case
    // the intent is whole, but the data file under its work name is one byte longer than the
    // length its row records.
    struct Case {
        const char* what;
        std::string intent;
        std::string data_file;  // under its work name: the last rename had not been made
        int status;
        std::string err;
        std::string export_text;  // the export that follows, or the old PLANT.PRN when it did not run
    } cases[] = {
        {"a whole intent", whole, new_dbf, 0,
         "Completed the replacement of PLANT.DUP, PLANT.DBT, PLANT.AN2 and PLANT.DBF that an interrupted run had "
         "begun\n\n",
         written_line("002", "NEWER")},
        {"an intent written in part", whole.substr(0, whole.size() / 2), new_dbf, 0,
         "Removed PLANT.$ST: the interrupted run it records had replaced nothing yet\n\n", written_line("001", "OLD")},
        {"a work file that is not the one recorded", whole, new_dbf + "x", 60,
         error_report(60, "Unable to complete the interrupted replacement of \"PLANT.DBF\" recorded in \"PLANT.$ST\"") +
             "\n",
         "the old export"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        put("PLANT.PRN", "the old export");
        put("PLANT.DBF", old_dbf);
        put("PLANT.DUP", old_dup);
        put("PLANT.$ST", c.intent);
        put("PLANT.$BF", c.data_file);
        // True for the first and third cases, whose intent is complete; the second shows a kill
        // before any rename.
        const bool renamed = c.intent == whole;  // the first three renames are made only after it is whole
        put("PLANT.AN2", renamed ? new_an2 : old_an2);
        // The state after three of four renames: the new duplicates, memo file and index have
        // their final names, the old ones their backup names, and PLANT.DBF is still the old data
        // file.
        if (renamed) {
            put("PLANT.DUP", new_dup);
            put("PLANT.$UB", old_dup);
            put("PLANT.$TB", dbt);
            put("PLANT.$NB", old_an2);
        } else {
            // No rename was made, so the new index still waits under its work name beside the old
            // set.
            put("PLANT.$N3", new_an2);
        }
        // An export is used because its text tells which database was in place when it ran: NEWER
        // after a completed replacement, OLD after a removed intent.
        RunResult r = adsc2({"-x", "PLANT"});
        EXPECT_EQ(r.status, c.status);
        EXPECT_EQ(r.err, c.err);
        EXPECT_EQ(file("PLANT.PRN"), c.export_text);
        if (c.status == 0) {
            EXPECT_EQ(file("PLANT.DUP"), renamed ? new_dup : old_dup);
            std::vector<std::string> left = dir.entries();
            // After a removed intent the export may leave the work files lying there, so they are
            // taken off the list before the comparison. After a completion they are not, and
            // neither work nor backup files may remain.
            if (!renamed) left.erase(std::remove(left.begin(), left.end(), "PLANT.$BF"), left.end());
            if (!renamed) left.erase(std::remove(left.begin(), left.end(), "PLANT.$N3"), left.end());
            EXPECT_EQ(left, (std::vector<std::string>{"PLANT.AN2", "PLANT.DBF", "PLANT.DBT", "PLANT.DUP", "PLANT.LOG",
                                                      "PLANT.PRN"}));
        } else {
            EXPECT_EQ(file("PLANT.$ST"), c.intent);  // left for a run that can complete it
            EXPECT_EQ(file("PLANT.DBF"), old_dbf);
        }
        // The folder is emptied and the old database imported again, so that no case starts from
        // the leftovers of the one before.
        for (const std::string& name : dir.entries()) std::remove(dir.file(name).c_str());
        import(sdf_line("001", "OLD"));
    }
}

TEST_F(Adsc2Test, MergeFailuresAndLargeResults) {
    put("NEW.PRN", sdf_line("001", "A"));
    RunResult r = adsc2({"-mn", "PLANT", "NEW"});
    // An exit status keeps only the low eight bits of the result: 410 - 256 = 154.
    EXPECT_EQ(r.status, 154);  // 410
    EXPECT_EQ(r.err, "NEW.PRN\n" + error_report(0, "Unable to open DBase files") + "\n");
    import("");
    // The database now exists, so the merge gets past opening it and fails at the missing input,
    // with its own status 40.
    r = adsc2({"-mn", "PLANT", "MISSING"});
    EXPECT_EQ(r.status, 40);
    EXPECT_EQ(r.err, "MISSING.PRN\n" + error_report(40, "Unable to open SDF file \"MISSING.PRN\"") + "\n");
}

TEST_F(Adsc2Test, ExportWritesAddressOrder) {
    import(sdf_line("003", "C") + sdf_line("001", "A") + sdf_line("002", "B"));
    put("PLANT.PRN", "old contents");
    // The old export must be replaced, and the extension given is exchanged for .PRN here too.
    RunResult r = adsc2({"-x", "PLANT.TXT"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "PLANT.PRN\n");
    EXPECT_EQ(r.err, "\n");
    // The records were stored as C, A, B, so this order can only come from the index.
    EXPECT_EQ(file("PLANT.PRN"), written_line("001", "A") + written_line("002", "B") + written_line("003", "C"));
    EXPECT_FALSE(testsupport::exists(dir.file("PLANT.$RN")));
}

TEST_F(Adsc2Test, ExportOfAnEmptyIndexFails) {
    import("");
    put("PLANT.PRN", "old contents");
    RunResult r = adsc2({"-x", "PLANT"});
    // With no key in the index there is no first record to read. That counts as a failure, and the
    // earlier export must survive it.
    EXPECT_EQ(r.status, 30);
    EXPECT_EQ(r.err, error_report(30, "Unable to read next key of index file") + "\n");
    EXPECT_EQ(file("PLANT.PRN"), "old contents");
    EXPECT_FALSE(testsupport::exists(dir.file("PLANT.$RN")));
    // A database that does not exist gives another result, 410 again, and no work file may be left
    // behind.
    r = adsc2({"-x", "NONE"});
    EXPECT_EQ(r.status, 154);  // 410
    EXPECT_FALSE(testsupport::exists(dir.file("NONE.$RN")));
}

TEST_F(Adsc2Test, ExportThenImportRebuildsInAddressOrder) {
    // A data file in arrival order with a deleted record and memo bytes, indexed by a reindex.
    std::string memo = descriptor_record("002", "B");
    // Puts a number in the first of the three memo columns, to show below that it does not survive
    // the round trip through text.
    memo.replace(1 + kColMemos, 10, "0000000007");
    put("PLANT.DBF", descriptor_dbf({descriptor_record("003", "C", 'N', '*'), memo, descriptor_record("001", "A")}));
    // The test writes only the data file; the reindex makes the index that the export needs.
    ASSERT_EQ(adsc2({"-rn", "PLANT"}).status, 0);
    ASSERT_EQ(adsc2({"-x", "PLANT"}).status, 0);
    ASSERT_EQ(adsc2({"-in", "PLANT"}).status, 0);
    // C was marked deleted and is dropped. A and B stood in the opposite order in the data file;
    // the export sorted them, and the import stored them as it read them.
    EXPECT_EQ(tags(), (std::vector<std::string>{"A", "B"}));
    for (const std::string& r : dbf_records(file("PLANT.DBF"))) {
        EXPECT_EQ(r[0], ' ');
        // The three memo columns of ten bytes are filled with zero bytes by the import, not with
        // spaces.
        EXPECT_EQ(r.substr(1 + kColMemos), std::string(30, '\0'));
    }
}

TEST_F(Adsc2Test, ReindexRefusesAnotherStructure) {
    // Expected on standard output in full. The widths listed are those the program insists on, so
    // this text also documents the record layout.
    const std::string expected_listing =
        "\n\n\aInput data file format is incorrect.  Record STRUCTURE must be:"
        "\nADDRESS     type:C  width:15  dec:0"
        "\nTAGNAME     type:C  width:13  dec:0"
        "\nPERMTXT1    type:C  width:13  dec:0"
        "\nPERMTXT2    type:C  width:13  dec:0"
        "\nPERMTXT3    type:C  width:13  dec:0"
        "\nPERMTXT4    type:C  width:13  dec:0"
        "\nPERMTXT5    type:C  width:13  dec:0"
        "\nCROSSREF    type:C  width: 1  dec:0"
        "\nDRAWREF     type:C  width:11  dec:0"
        "\nOPCODE      type:C  width: 3  dec:0"
        "\nLONGTXT     type:M  width:10  dec:0"
        "\nUSERMEMO    type:M  width:10  dec:0"
        "\nBLOCKTXT    type:M  width:10  dec:0"
        "\n\nYou may use dBASE III to \"APPEND FROM\" your"
        "\ncurrent structure to an empty data file with the correct"
        "\nstructure.  Then re-run this program.";
    // One structure has a tag name of 12 instead of 13; the other has all thirteen fields right
    // and a fourteenth after them. Both must be refused.
    std::vector<FieldDef> narrow = descriptor_fields();
    narrow[1].width = 12;
    std::vector<FieldDef> wide = descriptor_fields();
    wide.push_back(dbftest::field("EXTRA", 'C', 1));
    for (const auto& defs : {narrow, wide}) {
        std::string bytes = dbftest::make_dbf(defs, {}, 0x83);
        put("PLANT.DBF", bytes);
        put("PLANT.AN2", "old index");
        RunResult r = adsc2({"-rn", "PLANT"});
        EXPECT_EQ(r.status, 30);
        EXPECT_EQ(r.out, expected_listing);
        EXPECT_EQ(r.err, "\n");
        // The refusal comes before anything is replaced: the data file and even the meaningless
        // old index keep their bytes, and only the listing is new.
        EXPECT_EQ(file("PLANT.DBF"), bytes);
        EXPECT_EQ(file("PLANT.AN2"), "old index");
        EXPECT_EQ(dir.entries(), (std::vector<std::string>{"PLANT.AN2", "PLANT.DBF", "PLANT.LOG"}));
        EXPECT_EQ(file("PLANT.LOG").find("no problems found"), std::string::npos);
    }
}

TEST_F(Adsc2Test, ReindexSettlesDuplicatesInRecordOrder) {
    std::vector<std::string> records;
    for (int i = 1; i <= 10; ++i) {
        // Records 2, 5 and 9 share address 020. The others get 0100 + i, which %03o prints in
        // octal: record 1 is 101, record 8 is 110 and record 10 is 112.
        bool same = i == 2 || i == 5 || i == 9;
        char address[8], tag[8];
        std::snprintf(address, sizeof address, "%03o", same ? 020 : 0100 + i);
        std::snprintf(tag, sizeof tag, "R%d", i);
        records.push_back(descriptor_record(address, tag));
    }
    records[6][0] = '*';  // record 7 is deleted
    for (bool latest : {true, false}) {
        // Written anew for each precedence, because the run before replaced the data file with its
        // result.
        put("PLANT.DBF", descriptor_dbf(records));
        RunResult r = adsc2({latest ? "-rn" : "-ro", "PLANT"});
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.err, "\n\n\nRecords copied:\n\nDeleting old files...\nRenaming temporary files to old...\n");
        if (latest) {
            // R5 replaces R2 in the second place and R9 then replaces R5, so R9 stands where R2
            // stood and the losers are listed in the order they were replaced.
            EXPECT_EQ(tags(), (std::vector<std::string>{"R1", "R9", "R3", "R4", "R6", "R8", "R10"}));
            EXPECT_EQ(file("PLANT.DUP"), plain_line("020", "R2") + plain_line("020", "R5"));
            // The counter shows the numbers of records read and stored: 5 and 9 appear because
            // they won, and 7 is missing because it is deleted.
            EXPECT_EQ(r.out, "\r    1\r    2\r    3\r    4\r    5\r    6\r    8\r    9\r   10");
        } else {
            EXPECT_EQ(tags(), (std::vector<std::string>{"R1", "R2", "R3", "R4", "R6", "R8", "R10"}));
            EXPECT_EQ(file("PLANT.DUP"), plain_line("020", "R5") + plain_line("020", "R9"));
            // Here 5 and 9 are missing too: they lost to the earlier record and were not stored.
            EXPECT_EQ(r.out, "\r    1\r    2\r    3\r    4\r    6\r    8\r   10");
        }
        // Ten records less one deleted and two losing duplicates leave 7 with either precedence.
        EXPECT_EQ(dbftest::get32(file("PLANT.DBF"), 4), 7u);
        EXPECT_EQ(file("PLANT.DUP").find("R7"), std::string::npos);
    }
    // The new index finds every record: an export lists them in address order.
    ASSERT_EQ(adsc2({"-x", "PLANT"}).status, 0);
    // The last pass gave precedence to the earliest, so 020 belongs to R2. It sorts before 101,
    // although R1 is the first record of the data file.
    std::string prn = file("PLANT.PRN");
    EXPECT_EQ(prn.substr(0, prn.find('\n') + 1), plain_line("020", "R2"));
    // The length is the distance between the two line feeds, which takes in the second one and so
    // the complete second line.
    EXPECT_EQ(prn.substr(prn.find('\n') + 1, prn.find('\n', prn.find('\n') + 1) - prn.find('\n')), plain_line("101", "R1"));
}

TEST_F(Adsc2Test, ReindexRepairsAndListsAddresses) {
    // The two short addresses are valid and only need padding; the last two cannot be parsed to
    // the end. The letters given are CROSSREF values, of which only a capital Y is kept.
    put("PLANT.DBF", descriptor_dbf({descriptor_record("1", "A", 'y'), descriptor_record("2", "B", 'Y'),
                                     descriptor_record("07x", "C", ' '), descriptor_record("bad", "D")}));
    RunResult r = adsc2({"-rn", "PLANT"});
    // Bad addresses are counted and listed but do not stop a reindex: the run succeeds and keeps
    // all four records.
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "\n\n\nRecords copied:\n\n\n\a\aThere were 2 error(s) encountered.\nSee the error file PLANT.LOG"
                     "\nDeleting old files...\nRenaming temporary files to old...\n");
    std::vector<std::string> records = dbf_records(file("PLANT.DBF"));
    ASSERT_EQ(records.size(), 4u);
    EXPECT_EQ(column_text(records[0], 0), "001");
    EXPECT_EQ(column_text(records[0], 7), "N");
    EXPECT_EQ(column_text(records[1], 7), "Y");
    EXPECT_EQ(column_text(records[2], 0), "007");  // the key parsed up to the error
    EXPECT_EQ(column_text(records[2], 7), "N");
    std::string log = file("PLANT.LOG");
    // The address is shown in capitals with its record number, and the caret stands under the
    // third character, the X at which parsing failed. For BAD it stands under the second.
    EXPECT_NE(log.find("\n07X             recno:3\n  ^ error\n\n"), std::string::npos) << log;
    EXPECT_NE(log.find("\nBAD             recno:4\n ^ error\n\n"), std::string::npos) << log;
    EXPECT_EQ(log.find("no problems found"), std::string::npos);
    // There were no duplicates, and a reindex makes no duplicates file then, unlike an import.
    EXPECT_FALSE(testsupport::exists(dir.file("PLANT.DUP")));
}

TEST_F(Adsc2Test, ReindexOfAnEmptyDataFile) {
    put("PLANT.DBF", descriptor_dbf({}));
    // The old index is not a valid one; the reindex must replace it without relying on it.
    put("PLANT.AN2", "stale");
    RunResult r = adsc2({"-ro", "PLANT"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(file("PLANT.DBF").size(), 451u);
    // The same size as the index of an empty import: a valid index without keys, not an empty
    // file.
    EXPECT_EQ(file("PLANT.AN2").size(), 1024u);
    EXPECT_EQ(dir.entries(), (std::vector<std::string>{"PLANT.AN2", "PLANT.DBF", "PLANT.LOG"}));
    std::string log = file("PLANT.LOG");
    EXPECT_EQ(log.substr(log.size() - 18), "no problems found\n");
}

TEST_F(Adsc2Test, ReindexOfAMissingOrDamagedDataFile) {
    RunResult r = adsc2({"-rn", "PLANT"});
    // The exit status is 28 while the report prints the number 0.
    EXPECT_EQ(r.status, 28);
    EXPECT_EQ(r.err, error_report(0, "Unable to open:\"PLANT.DBF\"") + "\n");
    // The listing is already begun when the data file is found missing, so it remains as the only
    // file.
    EXPECT_EQ(dir.entries(), (std::vector<std::string>{"PLANT.LOG"}));
    // The header counts more records than the file holds: a read failure stops the run.
    std::string bytes = descriptor_dbf({descriptor_record("001", "A")});
    // The header now claims three records while the file holds one, so the read of the second
    // fails.
    dbftest::put32(bytes, 4, 3);
    put("PLANT.DBF", bytes);
    put("PLANT.AN2", "old index");
    r = adsc2({"-rn", "PLANT"});
    EXPECT_EQ(r.status, 1);
    // The first record was read and counted before the failure, and the message goes to standard
    // output, not the error stream.
    EXPECT_EQ(r.out, "\r    1\nError=1 reading record.");
    EXPECT_EQ(file("PLANT.DBF"), bytes);
    EXPECT_EQ(file("PLANT.AN2"), "old index");
    // What had been built by then is removed, leaving the damaged file, the old index and the
    // listing.
    EXPECT_EQ(dir.entries(), (std::vector<std::string>{"PLANT.AN2", "PLANT.DBF", "PLANT.LOG"}));
}

}  // namespace
