// Fixtures for the adsc2 tests: SDF lines, descriptor data files made by hand, and reading records
// back out of a data file.
#pragma once

#include <cstring>
#include <string>
#include <vector>

#include "dbase/dbf_test_util.h"
#include "dbase/descriptor.h"

namespace adsc2test {

// One SDF line with the given address, tag name and CROSSREF, LF-terminated.
inline std::string sdf_line(const std::string& address, const std::string& tag, const std::string& crossref = "N") {
    return "\"" + address + "\",\"" + tag + "\",\"T1\",\"\",\"\",\"\",\"\",\"" + crossref + "\",\"DR\",\"XIC\",\"\",\"\",\"\"\n";
}

// The SDF line adsc2 writes for such a record.
inline std::string written_line(const std::string& address, const std::string& tag, const std::string& crossref = "N") {
    std::string line = sdf_line(address, tag, crossref);
    line.pop_back();
    return line + "\r\n";
}

// A full data record (mark first) with the address text and tag as given.
inline std::string descriptor_record(const std::string& address, const std::string& tag, char crossref = 'N',
                                     char mark = ' ') {
    std::string r(139, ' ');
    r[0] = mark;
    r.replace(1 + kColAddress, address.size(), address);
    r.replace(1 + kColTagname, tag.size(), tag);
    r[1 + kColCrossref] = crossref;
    r.replace(1 + kColMemos, kColMemosWidth, std::string(kColMemosWidth, '\0'));
    return r;
}

inline std::vector<FieldDef> descriptor_fields() {
    return std::vector<FieldDef>(DESCRIPTOR_FIELDS.begin(), DESCRIPTOR_FIELDS.end());
}

// A data file with the descriptor structure holding these records.
inline std::string descriptor_dbf(const std::vector<std::string>& records) {
    return dbftest::make_dbf(descriptor_fields(), records, 0x83);
}

// The records of a descriptor data file (139 bytes each, mark first), as many as its header counts.
inline std::vector<std::string> dbf_records(const std::string& bytes) {
    std::vector<std::string> out;
    if (bytes.size() < 451) return out;
    std::uint32_t count = dbftest::get32(bytes, 4);
    for (std::uint32_t i = 0; i < count && 450 + (i + 1) * 139 <= bytes.size(); ++i) {
        out.push_back(bytes.substr(450 + i * 139, 139));
    }
    return out;
}

// Column i of a record (mark first) without trailing spaces.
inline std::string column_text(const std::string& record, std::size_t i) {
    std::string s = record.substr(1 + descriptor_column(i), DESCRIPTOR_FIELDS[i].width);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\0')) s.pop_back();
    return s;
}

}  // namespace adsc2test
