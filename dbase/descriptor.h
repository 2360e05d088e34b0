// The address descriptor table: a data file of descriptor records joined with a B-tree index that
// maps each PLC-2 address to its record number. Three files share one base name: B.DBF (records),
// B.AN2 (index) and B.DBT (memo file, created empty and never written).
//
// Record structure (13 fields, decimals 0; the offset is the column's place in a DescriptorRecord,
// which is the record without its deleted mark; record length 139, header length 450):
//   field     type width offset
//   ADDRESS   C    15    0     canonical address text, space-padded
//   TAGNAME   C    13    15
//   PERMTXT1  C    13    28    PERMTXT1..5, DRAWREF, OPCODE: free text, copied as it is
//   PERMTXT2  C    13    41
//   PERMTXT3  C    13    54
//   PERMTXT4  C    13    67
//   PERMTXT5  C    13    80
//   CROSSREF  C    1     93    "Y" or "N"
//   DRAWREF   C    11    94
//   OPCODE    C    3     105
//   LONGTXT   M    10    108   memo columns: ten zero bytes (no memo) as we write them
//   USERMEMO  M    10    118
//   BLOCKTXT  M    10    128
//
// Index: key length 6, key type 'U', title DESCRIPTOR_INDEX_TITLE. A key is the 6-byte stored form of
// a Plc2Address, ordered by compare_plc2_address; each entry pairs it with the number of the record
// that holds the address. We keep at most one entry per key.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

#include "btree/index.h"
#include "dbase/codes.h"
#include "dbase/dbf.h"

inline constexpr std::size_t DESCRIPTOR_FIELD_COUNT = 13;
inline constexpr std::size_t DESCRIPTOR_DATA_LENGTH = 138;
inline constexpr std::size_t DESCRIPTOR_KEY_LENGTH = 6;
inline constexpr char DESCRIPTOR_INDEX_TITLE[] = "PLC-2 DBF INDEX FILE";

// The record structure, used to create data files and, byte for byte, to check one.
extern const std::array<FieldDef, DESCRIPTOR_FIELD_COUNT> DESCRIPTOR_FIELDS;

// Column places in a DescriptorRecord.
inline constexpr std::size_t kColAddress = 0;
inline constexpr std::size_t kColAddressWidth = 15;
inline constexpr std::size_t kColTagname = 15;
inline constexpr std::size_t kColCrossref = 93;
inline constexpr std::size_t kColMemos = 108;  // LONGTXT, USERMEMO, BLOCKTXT
inline constexpr std::size_t kColMemosWidth = 30;
// Offset of field i (0..12) of DESCRIPTOR_FIELDS in a record.
std::size_t descriptor_column(std::size_t i);

// One record's data: 138 bytes, no deleted mark.
using DescriptorRecord = std::array<std::uint8_t, DESCRIPTOR_DATA_LENGTH>;

// The file-set operations return the DESC_ results of dbase/codes.h.

// Makes the index library order user keys as PLC-2 addresses; the opens below do it themselves.
void desc_install_key_order();

// Creates B.DBF, B.AN2 and B.DBT from the base name (lower-case extensions when the one typed is
// lower case). Files created before a failing step stay.
std::uint16_t desc_create(const std::string& base);
// The same with the three paths given.
std::uint16_t desc_create_files(const std::string& data_path, const std::string& index_path,
                                const std::string& memo_path);
// Opens B.DBF and B.AN2 (not the memo file), each under its lower-case extension when only that file
// exists. On failure both handles are empty and nothing is open: 410 the data file was not opened, or
// its records are not of the descriptor record length (2502 in db_error); 411 the index was not
// opened, or is not a descriptor index (key length 6, key type U; 2501).
std::uint16_t desc_open(const std::string& base, DbfFile& data, IndexFile*& index);
std::uint16_t desc_open_files(const std::string& data_path, const std::string& index_path, DbfFile& data,
                              IndexFile*& index);
// Closes the index, then the data file, and empties both handles: 0; 430 when either handle is empty
// (nothing is closed); 431 when a close failed (a final write did not reach the file; both are closed
// all the same).
std::uint16_t desc_close(DbfFile& data, IndexFile*& index);

// Creates a data file with DESCRIPTOR_FIELDS and an index with `title`; no memo file. 1 when both
// were created (DESC_WORK_DONE), 0 at the first failure (DESC_WORK_FAILED).
int desc_create_work(const std::string& data_path, const std::string& index_path, const char* title);
// Opens both: DESC_WORK_DONE, or DESC_WORK_FAILED at the first failure; a handle that was opened stays set for the caller to close.
int desc_open_work(const std::string& data_path, const std::string& index_path, DbfFile& data,
                   IndexFile*& index);

// Reads the record the index gives for `key` (key-length bytes of the index): that of the key's
// first pair. The index's position does not move (ix_lookup), so a walk of the index can fetch each
// record it meets and go on. 0 found; 7 not in the index (`out` untouched); 10 the index points
// beyond the data file; 4 a write failed; 1 other failure (2201 data file not open, 2202 index not
// open).
std::uint16_t dbf_fetch_keyed(DbfFile data, IndexFile* index, const std::uint8_t* key,
                              std::span<std::uint8_t> out, bool& deleted);
// Rewrites the key's record with `record` or, for a new key, appends it and inserts the key. The
// record is live afterwards. 0 stored; 10 the index points beyond the data file (2403); 4 a write
// failed; 1 or 3 other failure (2401 data file not open, 2402 index not open).
std::uint16_t dbf_store_keyed(DbfFile data, IndexFile* index, const std::uint8_t* key,
                              std::span<const std::uint8_t> record);
// The new-key half of dbf_store_keyed, for a caller that has just found `key` absent from the index:
// appends the record and inserts the key with its number. Statuses as dbf_store_keyed.
std::uint16_t dbf_append_keyed(DbfFile data, IndexFile* index, const std::uint8_t* key,
                               std::span<const std::uint8_t> record);
