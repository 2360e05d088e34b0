// Checks the header of a dBASE III data file (.DBF) of a descriptor database from its bytes alone
// (the format is described in dbase/dbf.h, the record structure in dbase/descriptor.h), and reads
// its records by number for the other checks.
//
// Checked: the version byte (and its memo flag against the fields), the field descriptors and their
// end mark, the header length, the record length against the fields, the structure against the
// descriptor record's, the record count against the file's length and the end-of-file mark.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "dbase/dbf.h"
#include "tools/plc2check/report.h"
#include "tools/plc2check/source.h"

namespace p2check {

struct DataField {
    std::string name;
    char type = 0;
    std::uint8_t width = 0;
    std::uint8_t decimals = 0;
    std::uint32_t offset = 0;  // of its value in a record, the deleted mark being byte 0
};

struct DataLayout {
    bool usable = false;       // records can be found: the header and record lengths are sound
    bool descriptor = false;   // the fields are exactly the descriptor record's
    bool readable_by_adsc2 = false;  // adsc2 -rn can read every counted record
    bool tail_wrong = false;   // the end-of-file mark is missing or bytes follow it
    std::uint8_t version = 0;
    std::uint32_t header_length = 0;
    std::uint32_t record_length = 0;
    std::uint32_t counted = 0;  // record count of the header
    std::uint32_t present = 0;  // records to check: the counted ones the file holds whole
    std::vector<DataField> fields;
};

DataLayout check_data_header(Source& source, FileReport& report);

std::string data_counts(const DataLayout& layout, std::uint64_t live, std::uint64_t deleted);

// Reads the records from number `first` on (1..layout.present) that fill `out` whole; false when
// they cannot be read.
bool read_records_at(Source& source, const DataLayout& layout, std::uint32_t first, std::span<std::uint8_t> out);

// Reads records by number through a window of consecutive records (as many as kWindowBytes hold, at
// least one), filled when the records are asked for in order.
class RecordReader {
public:
    // Takes the window; ready() is false when there is no memory for it.
    RecordReader(Source& source, const DataLayout& layout);
    bool ready() const { return window_ != nullptr; }
    // The whole record r (1..layout.present), deleted mark first; an empty span when it cannot be read.
    std::span<const std::uint8_t> record(std::uint32_t r);

private:
    static constexpr std::uint32_t kWindowBytes = 64 << 10;
    Source& src_;
    const DataLayout& layout_;
    std::uint32_t window_records_;
    std::unique_ptr<std::uint8_t[]> window_;
    std::uint32_t first_ = 0, count_ = 0;
    std::uint32_t last_ = 0;  // the record asked for last
};

}  // namespace p2check
