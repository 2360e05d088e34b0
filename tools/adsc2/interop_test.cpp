// The files adsc2 writes, read by independent dBASE readers (python3-dbf for Debian's python3, and
// shapelib's dbfdump), and a data file written by python3-dbf taken in by adsc2. A reader that is not
// installed fails its tests with the name of the package to install (.ci/run installs both).
#include <gtest/gtest.h>

#include <sstream>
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

// Debian's python3, the one python3-dbf is installed for (another python3 may come first on PATH).
const char kPython[] = "/usr/bin/python3";
const char kDbfdump[] = "/usr/bin/dbfdump";
const char kNoPythonDbf[] = "python3-dbf is not installed for /usr/bin/python3: apt-get install python3-dbf";
const char kNoDbfdump[] = "/usr/bin/dbfdump is missing: apt-get install shapelib";

// The import itself is the probe: Python exits with a non-zero status when the module can't be
// loaded. It runs in an empty directory because "python -c" searches the current directory first,
// and a stray dbf.py there would be taken for the package.
bool python_dbf_available() {
    if (!testsupport::exists(kPython)) return false;
    TempDir dir;
    return testsupport::run(kPython, {"-c", "import dbf"}, dir.path()).status == 0;
}

// Newlines are dropped and a last line without one still counts. Empty text gives an empty vector,
// not one empty line.
std::vector<std::string> lines(const std::string& text) {
    std::vector<std::string> out;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) out.push_back(line);
    return out;
}

// GoogleTest builds a new fixture for each test, so no database carries over from one test to the
// next. Both helpers run inside `dir`, which is why arguments and scripts can name files as plain
// PLANT or NEW.
class InteropTest : public ::testing::Test {
protected:
    RunResult adsc2(const std::vector<std::string>& args) { return testsupport::run(ADSC2_PATH, args, dir.path()); }
    RunResult python(const std::string& script) { return testsupport::run(kPython, {"-c", script}, dir.path()); }
    TempDir dir;
};

// Prints the table's structure, its record count and, per record, the deleted flag, the character
// fields without trailing blanks and the memo columns' raw bytes in hex.
const char kReadScript[] = R"(
import dbf
t = dbf.Table('PLANT.DBF')
t.open(dbf.READ_ONLY)
print(';'.join(t.structure()))
print(len(t))
memos = ['longtxt', 'usermemo', 'blocktxt']
for r in t:
    text = [r[f].rstrip() for f in t.field_names if f not in memos]
    raw = bytes(r._data)
    hexes = [raw[t._meta[f][1]:t._meta[f][3]].hex() for f in memos]
    print(int(dbf.is_deleted(r)), '|'.join(text), ' '.join(hexes))
t.close()
)";

TEST_F(InteropTest, PythonDbfReadsWhatAdsc2Writes) {
    ASSERT_TRUE(python_dbf_available()) << kNoPythonDbf;
    // 10/7 and 010/07 are the same address once normalised to 010/07, so four lines make three
    // records. Under -in the later line wins: PUMP 2 is kept, in the first record's position.
    write_file(dir.file("PLANT.PRN"), sdf_line("10/7", "PUMP 1", "Y") + sdf_line("t30", "TIMER") +
                                          sdf_line("010/07", "PUMP 2", "Y") + sdf_line("#30/12", "FILE"));
    ASSERT_EQ(adsc2({"-in", "PLANT"}).status, 0);
    // The merged record lands after the three imported ones, giving the count of 4 expected below.
    // L7 is stored as L07.
    write_file(dir.file("NEW.PRN"), sdf_line("L7", "LABEL"));
    ASSERT_EQ(adsc2({"-mn", "PLANT", "NEW"}).status, 0);
    RunResult r = python(kReadScript);
    ASSERT_EQ(r.status, 0) << r.err;
    // A memo column is 10 bytes wide, so 20 hex zeros mean ten NUL bytes. Comparing hex tells
    // these apart from a column filled with blanks, which would read as 2020...
    const std::string zeros = std::string(20, '0');
    const std::string memo = zeros + " " + zeros + " " + zeros;
    std::vector<std::string> expected = {
        "ADDRESS C(15);TAGNAME C(13);PERMTXT1 C(13);PERMTXT2 C(13);PERMTXT3 C(13);PERMTXT4 C(13);"
        "PERMTXT5 C(13);CROSSREF C(1);DRAWREF C(11);OPCODE C(3);LONGTXT M;USERMEMO M;BLOCKTXT M",
        "4",
        "0 010/07|PUMP 2|T1|||||Y|DR|XIC " + memo,
        "0 T030|TIMER|T1|||||N|DR|XIC " + memo,
        "0 #030/12|FILE|T1|||||N|DR|XIC " + memo,
        "0 L07|LABEL|T1|||||N|DR|XIC " + memo,
    };
    // at() throws on empty output, so a script that printed nothing fails the test instead of
    // reading past the vector.
    std::vector<std::string> got = lines(r.out);
    // python3-dbf names the fields in lower or upper case depending on its version.
    for (char& c : got.at(0)) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    EXPECT_EQ(got, expected);
}

TEST_F(InteropTest, DbfdumpReadsWhatAdsc2Writes) {
    ASSERT_TRUE(testsupport::exists(kDbfdump)) << kNoDbfdump;
    write_file(dir.file("PLANT.PRN"), sdf_line("10/7", "PUMP 1", "Y") + sdf_line("t30", "TIMER"));
    ASSERT_EQ(adsc2({"-in", "PLANT"}).status, 0);
    ASSERT_EQ(adsc2({"-rn", "PLANT"}).status, 0);  // the reindex's data file too

    RunResult header = testsupport::run(kDbfdump, {"-h", "PLANT.DBF"}, dir.path());
    ASSERT_EQ(header.status, 0) << header.err;
    std::vector<std::string> fields;
    for (const std::string& line : lines(header.out)) {
        // rfind with position 0 matches at the start of the line only, so other header lines are
        // passed over.
        if (line.rfind("Field ", 0) == 0) fields.push_back(line);
    }
    // This has to stop the test on a mismatch, since the checks below index up to fields[12].
    ASSERT_EQ(fields.size(), DESCRIPTOR_FIELD_COUNT);
    EXPECT_EQ(fields[0], "Field 0: Type=C/String, Title=`ADDRESS', Width=15, Decimals=0");
    EXPECT_EQ(fields[7], "Field 7: Type=C/String, Title=`CROSSREF', Width=1, Decimals=0");
    EXPECT_EQ(fields[12], "Field 12: Type=M/String, Title=`BLOCKTXT', Width=10, Decimals=0");

    RunResult dump = testsupport::run(kDbfdump, {"-m", "PLANT.DBF"}, dir.path());
    ASSERT_EQ(dump.status, 0) << dump.err;
    std::vector<std::string> values;
    // Taken by value because the padding is trimmed in place: a C(15) address such as 010/07 is
    // stored with nine trailing blanks.
    for (std::string line : lines(dump.out)) {
        while (!line.empty() && line.back() == ' ') line.pop_back();
        if (line.rfind("ADDRESS:", 0) == 0 || line.rfind("TAGNAME:", 0) == 0 || line.rfind("CROSSREF:", 0) == 0 ||
            line.rfind("OPCODE:", 0) == 0 || line.rfind("Record:", 0) == 0) {
            values.push_back(line);
        }
    }
    // Two records give five kept lines each, in field order, with the Record line first.
    EXPECT_EQ(values, (std::vector<std::string>{"Record: 0", "ADDRESS: 010/07", "TAGNAME: PUMP 1", "CROSSREF: Y",
                                                "OPCODE: XIC", "Record: 1", "ADDRESS: T030", "TAGNAME: TIMER",
                                                "CROSSREF: N", "OPCODE: XIC"}));
}

// Starts from a data file without an index, so the reindex must build one from the records alone.
// The rows cover addresses in short form, a duplicate pair (10/7 and 010/7), a deleted record and
// a filled memo.
TEST_F(InteropTest, Adsc2TakesInADataFileWrittenByPythonDbf) {
    ASSERT_TRUE(python_dbf_available()) << kNoPythonDbf;
    RunResult made = python(R"(
import dbf
structure = ('ADDRESS C(15); TAGNAME C(13); PERMTXT1 C(13); PERMTXT2 C(13); PERMTXT3 C(13); PERMTXT4 C(13); '
        'PERMTXT5 C(13); CROSSREF C(1); DRAWREF C(11); OPCODE C(3); LONGTXT M; USERMEMO M; BLOCKTXT M')
t = dbf.Table('PLANT.DBF', structure, dbf_type='db3')
t.open(dbf.READ_WRITE)
t.append(('T30', 'TIMER', 'ON DELAY', '', '', '', 'P5', 'y', 'D-7', 'TON', 'a long text', '', ''))
t.append(('10/7', 'PUMP', 'RUN', 'P2', '', '', '', 'Y', 'D1', 'XIC', '', '', ''))
t.append(('5', 'GONE', '', '', '', '', '', 'N', '', '', '', '', ''))
t.append(('010/7', 'PUMP 2', '', '', '', '', '', 'N', '', 'OTE', '', '', ''))
dbf.delete(t[2])
t.close()
)");
    ASSERT_EQ(made.status, 0) << made.err;
    // Taken before adsc2 runs, as the reference for the comparison at the end.
    std::string memo_file = read_file(dir.file("PLANT.DBT"));
    // A duplicate address doesn't make the reindex fail: the status is still 0 and the losing
    // record goes to PLANT.DUP.
    RunResult r = adsc2({"-rn", "PLANT"});
    ASSERT_EQ(r.status, 0) << r.err << r.out;
    r = adsc2({"-x", "PLANT"});
    ASSERT_EQ(r.status, 0) << r.err;
    // 010/07 comes before T030 although T30 was appended first. The deleted GONE row is absent,
    // the lower-case y comes out as N, and the memo text is exported as an empty field.
    EXPECT_EQ(read_file(dir.file("PLANT.PRN")),
              "\"010/07\",\"PUMP 2\",\"\",\"\",\"\",\"\",\"\",\"N\",\"\",\"OTE\",\"\",\"\",\"\"\r\n"
              "\"T030\",\"TIMER\",\"ON DELAY\",\"\",\"\",\"\",\"P5\",\"N\",\"D-7\",\"TON\",\"\",\"\",\"\"\r\n");
    // With -rn the later record, PUMP 2, wins. The loser is written out whole, its address
    // normalised from 10/7 to 010/07.
    EXPECT_EQ(read_file(dir.file("PLANT.DUP")),
              "\"010/07\",\"PUMP\",\"RUN\",\"P2\",\"\",\"\",\"\",\"Y\",\"D1\",\"XIC\",\"\",\"\",\"\"\r\n");
    // The memo file is neither read nor changed.
    EXPECT_EQ(read_file(dir.file("PLANT.DBT")), memo_file);
}

}  // namespace
