// Result codes of adsc2 and of its SDF reader.
//
// An operation returns 0 or the code of its first failure, after its report "ERROR=<n> ..." (common/
// report.h). n is the code returned, except where a code is marked "ERROR=0": its report shows 0, as
// do those of the codes passed through. The same number means different things in different
// operations (24 is a missing B.PRN for -in, an unopenable B.$RN for -x), so each operation's codes
// are listed on their own. Besides these, codes of the descriptor table pass
// through (dbase/descriptor.h): 410 and 411 when the database cannot be opened, 420 to 422 when the
// import cannot create it, 431 (DESC_CLOSE_FAILED) when closing it failed, so that its last writes
// may be missing; and the reindex passes on the status of a failed dBASE read or keyed store.
//
// The exit status is the operation's code through exit_status() (common/exit_status.h): its low
// byte, so 410 exits with 154 and 431 with 175. The usage text exits with ADSC_USAGE.
#pragma once

#include <cstdint>

inline constexpr std::uint16_t ADSC_USAGE = 1;  // no operation selected, or file names missing

// Shared by the operations that read or write SDF text, the duplicates and the listing.
inline constexpr std::uint16_t ADSC_FEW_FIELDS = 1;      // an SDF line has fewer than 13 fields (ERROR=0)
inline constexpr std::uint16_t ADSC_BAD_ADDRESS = 2;     // an SDF line's address does not parse (ERROR=0)
inline constexpr std::uint16_t ADSC_LINE_TOO_LONG = 4;   // an SDF line of more than 296 characters
inline constexpr std::uint16_t ADSC_SDF_UNREADABLE = 5;  // the SDF file could not be read
inline constexpr std::uint16_t ADSC_DUP_WRITE = 50;      // the duplicates file was not written
inline constexpr std::uint16_t ADSC_LOG_WRITE = 52;      // the listing file was not written
inline constexpr std::uint16_t ADSC_SDF_WRITE = 54;      // the exported SDF file was not written
inline constexpr std::uint16_t ADSC_REPLACE = 56;        // the new files could not be put in place
inline constexpr std::uint16_t ADSC_WORK_COPY = 58;      // the database could not be copied to the work
                                                         // files a merge changes
inline constexpr std::uint16_t ADSC_RECOVER = 60;        // a replacement an interrupted run had begun
                                                         // could not be completed: nothing else was done

// -in / -io: import.
inline constexpr std::uint16_t ADSC_IMPORT_NO_SDF = 24;      // B.PRN cannot be opened
inline constexpr std::uint16_t ADSC_IMPORT_DUP_CREATE = 26;  // B.DUP cannot be created
inline constexpr std::uint16_t ADSC_IMPORT_LOG_OPEN = 28;    // B.LOG cannot be opened
inline constexpr std::uint16_t ADSC_IMPORT_FETCH = 30;       // the stored duplicate cannot be read
inline constexpr std::uint16_t ADSC_IMPORT_STORE_DUP = 32;   // a record cannot be stored over its duplicate
inline constexpr std::uint16_t ADSC_IMPORT_STORE_NEW = 34;   // a record with a new address cannot be stored

// -x: export.
inline constexpr std::uint16_t ADSC_EXPORT_CREATE = 24;    // B.$RN cannot be created
inline constexpr std::uint16_t ADSC_EXPORT_NEXT_KEY = 30;  // the next key of the index cannot be read
inline constexpr std::uint16_t ADSC_EXPORT_FETCH = 32;     // the record of a key cannot be read
inline constexpr std::uint16_t ADSC_EXPORT_UNINDEXED = 34; // live records of B.DBF that the index does
                                                           // not name would be missing from B.PRN;
                                                           // the message names `adsc2 -rn`
inline constexpr std::uint16_t ADSC_EXPORT_NO_MEMORY = 36; // no memory for the table of the records
                                                           // the index names

// -mn / -mo: merge.
inline constexpr std::uint16_t ADSC_MERGE_DUP_CREATE = 36;  // S.DUP cannot be created
inline constexpr std::uint16_t ADSC_MERGE_LOG_OPEN = 38;    // D.LOG cannot be opened
inline constexpr std::uint16_t ADSC_MERGE_SDF_OPEN = 40;    // S.PRN cannot be opened
inline constexpr std::uint16_t ADSC_MERGE_FETCH = 44;       // the stored duplicate cannot be read
inline constexpr std::uint16_t ADSC_MERGE_STORE_DUP = 46;   // a record cannot be stored over its duplicate
inline constexpr std::uint16_t ADSC_MERGE_STORE_NEW = 48;   // a record with a new address cannot be stored

// -rn / -ro: reindex.
inline constexpr std::uint16_t ADSC_REINDEX_DUP_CREATE = 22;  // B.DUP cannot be created
inline constexpr std::uint16_t ADSC_REINDEX_LOG_OPEN = 24;    // B.LOG cannot be opened (ERROR=0)
inline constexpr std::uint16_t ADSC_REINDEX_CREATE = 26;      // B.$BF and B.$N3 cannot be created (ERROR=0)
inline constexpr std::uint16_t ADSC_REINDEX_OPEN_OLD = 28;    // B.DBF cannot be opened (ERROR=0)
inline constexpr std::uint16_t ADSC_REINDEX_STRUCTURE = 30;   // B.DBF has not the descriptor record
                                                              // structure (no report: the structure
                                                              // expected is listed on standard output)
inline constexpr std::uint16_t ADSC_REINDEX_OPEN_NEW = 32;    // B.$BF and B.$N3 cannot be opened (ERROR=0)
inline constexpr std::uint16_t ADSC_REINDEX_FETCH = 44;       // the stored duplicate cannot be read
inline constexpr std::uint16_t ADSC_REINDEX_STORE_DUP = 46;   // a record cannot be stored over its duplicate

// Results of the SDF reader, sdf_read_line and sdf_read_record (tools/adsc2/sdf.h).
inline constexpr int SDF_OK = 0;
inline constexpr int SDF_FEW_FIELDS = 1;    // sdf_read_record: fewer than 13 fields
inline constexpr int SDF_LINE_END = 1;      // sdf_read_line: end of input
inline constexpr int SDF_BAD_ADDRESS = 2;   // sdf_read_record: the address does not parse
inline constexpr int SDF_END = 3;           // sdf_read_record: end of input
inline constexpr int SDF_TOO_LONG = 4;      // a line of more than 296 characters
inline constexpr int SDF_READ_FAILED = 5;   // the input could not be read
