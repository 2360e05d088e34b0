// Checks a descriptor database: the data file (.DBF), its index (.AN2) and its memo file (.DBT) each
// on its own, and the data file and the index together.
//
// Together: every live record's address parses; every live record is indexed exactly once, under
// the key of its address; every index entry points at a live record whose address is its key; no two
// live records hold the same address; no key stands twice in the index; memo fields name blocks the
// memo file holds.
//
// Memory, beyond what each file's own check takes: a bit per record (indexed or not), a bit per PLC-2
// address that a record can hold (about 1 MiB, whatever the file's size), a window of 64 KiB of
// records and, while the index is walked, a batch of at most kCompareBatchEntries index entries
// (4 MiB) with a buffer of 256 KiB for the runs of records they point at.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "plc2/address.h"
#include "tools/plc2check/data_check.h"
#include "tools/plc2check/memo_check.h"
#include "tools/plc2check/report.h"
#include "tools/plc2check/source.h"
#include "tools/plc2check/tree_check.h"

namespace p2check {

// One file of the database: its source (nullptr when the file does not exist) and its report.
struct DatabaseFile {
    Source* source = nullptr;
    FileReport* report = nullptr;
};

struct DatabaseResult {
    DataLayout layout;
    TreeResult tree;
    MemoResult memo;
    bool compared = false;     // data file and index were checked together
    std::uint64_t live = 0, deleted = 0;
    std::uint64_t not_indexed = 0;
    // Kinds of problem found, for the advice.
    bool index_wrong = false;  // the index is damaged or disagrees with the data file
    bool duplicates = false;   // live records share an address
};

// The index entries compared with the records at a time: what 4 MiB hold.
extern const std::size_t kCompareBatchEntries;

// Checks the files given; `data` and its report must be given, `index` and `memo` may lack a source
// (a database without them is checked without them). A failed read leaves that source's failed() set.
// `batch_entries` (at least 1) is the size of the comparison's batch; the report does not depend on it.
DatabaseResult check_database(DatabaseFile data, DatabaseFile index, DatabaseFile memo,
                              std::size_t batch_entries = kCompareBatchEntries);

// Dense number of an address that parses, below kAddressCount; -1 for anything else.
std::int64_t address_number(const Plc2Address& address);
inline constexpr std::int64_t kAddressCount = 16 * 8192 + 5 * 8192 + 2 * 8192 + 1000 * 8192 + 64;

// Advice for the kinds of problem found; `base` is the name adsc2 is given, `duplicates_file` the
// file where adsc2 -rn puts the losing records.
void database_advice(const DatabaseResult& result, std::string_view base, std::string_view duplicates_file, Advice& advice);

}  // namespace p2check
