// Storing one record read from SDF text, with duplicate addresses settled by precedence.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

#include "dbase/descriptor.h"
#include "platform/stream_file.h"
#include "plc2/address.h"
#include "tools/adsc2/sdf.h"

// The result codes (and ERROR= numbers) an operation reports for the three ways a store can fail.
struct SettleCodes {
    std::uint16_t fetch;      // reading the stored duplicate failed
    std::uint16_t store_dup;  // storing over a duplicate failed
    std::uint16_t store_new;  // storing a new address failed
};

// True for the statuses of ix_find that say the key is not in the index (as opposed to a failure).
bool key_absent(int find_status);

// A new address is stored. For an address already stored, the losing record goes to the duplicates
// file as an SDF line: with `new_wins` the stored one (which `record` then replaces), else `record`.
// 0, or the failure's code after its report.
std::uint16_t settle_record(DbfFile data, IndexFile* index, const Plc2Address& key, const DescriptorRecord& record,
                            bool new_wins, plat::StreamFile& dup, const std::string& dup_name, const SettleCodes& codes);

// Reads every record of `in` and settles each one (settle_record), writing the progress counter to
// `counter_stream`. 0 at the end of the input, or the first failure's code after its report.
std::uint16_t settle_all(SdfInput& in, const std::string& sdf_name, std::FILE* counter_stream, DbfFile data,
                         IndexFile* index, bool new_wins, plat::StreamFile& dup, const std::string& dup_name,
                         const SettleCodes& codes);

// Writes the progress counter "\r%5lu" to `stream`.
void print_counter(std::FILE* stream, unsigned long n);

// Reports a reader result other than SDF_OK and SDF_END and returns the operation's result for it.
std::uint16_t report_read_failure(int read_status, const std::string& sdf_name);

struct Listing;

// True for the results of a stop at an SDF line that cannot be stored (too few fields, a bad
// address, a line too long): what was stored before that line is kept.
bool stopped_at_line(std::uint16_t result);

// Writes the listing's closing line "no problems found" and closes the listing, noting in `mark`
// where the line begins (so that an undone replacement can cut it again). 0, or after a failure the
// listing cut back to `mark` and ADSC_LOG_WRITE reported.
std::uint16_t listing_close_success(Listing& log, long& mark);

// The reports of the failures that every operation shares; each sets report_code to its result and
// returns it.
std::uint16_t report_dup_failure(const std::string& dup_name);      // ADSC_DUP_WRITE
std::uint16_t report_listing_failure(const std::string& log_name);  // ADSC_LOG_WRITE
std::uint16_t report_close_failure();                               // DESC_CLOSE_FAILED

// Reports a database that desc_open could not open (its result `open`, 410 or 411) and returns
// `open`. When the index is missing, damaged or not a descriptor index, the report names it
// (`index_name`, the user's file) and says that `adsc2 -rn <base>` rebuilds it from the data file.
std::uint16_t report_open_failure(std::uint16_t open, const std::string& index_name, const std::string& base);

// Reports a failed step of the index walk (`status` from ix_next) as ERROR=`code` and returns `code`;
// when the index is damaged the report names it (`index_name`) and `adsc2 -rn <base>`.
std::uint16_t report_walk_failure(std::uint16_t code, int status, const std::string& index_name,
                                  const std::string& base);

// Shows "Record insert failure (%d)" and friends: sets report_code to `code`, reports, returns it.
std::uint16_t report_failure(std::uint16_t code, const char* message);
