// dBASE III data files (.DBF) with a buffered record window, and empty memo files (.DBT).
//
// Data file, all integers little-endian:
//   offset      size  field
//   0           1     version: 0x03, or 0x83 when a memo field exists (0x8B is accepted on open)
//   1           1     year of the last update minus 1900
//   2           1     month of the last update, 1..12
//   3           1     day of the last update, 1..31
//   4           4     record count
//   8           2     header length: where record 1 starts; 32 x (fields + 1) + 2 as we write it
//   10          2     record length: 1 (the deleted mark) + the sum of the field widths
//   12          20    zero
//   32          32n   field descriptors, one per field, in field order
//   32 + 32n    1     0x0D, end of the descriptors
//   33 + 32n    1     0x00
//   header length ... records, each its record length: the deleted mark (a space for a live record,
//               anything else, "*" by convention, for a deleted one) then the field values, each
//               exactly its width, no separators
//   after the last record: one 0x1A end-of-file mark
//
// Field descriptor (32 bytes):
//   0   11  name, up to 10 characters, zero-filled
//   11  1   type letter: C character, D date, L logical, M memo, N numeric
//   12  4   zero
//   16  1   width, 1..254 (D 8, L 1, M 10)
//   17  1   decimals (N only)
//   18  14  zero
//
// Memo file: block 0 of 512 bytes, the next free block number (u32) at offset 0 and zeros after it.
// The library creates memo files; it never reads or writes memo blocks.
//
// Open files live in a table of DBF_MAX_OPEN slots; a DbfFile designates one slot and stays valid
// until dbf_close. Every operation returns a status of dbase/codes.h: 0 success, 1 failure (reason
// in db_error), 2 not an acceptable data file, 3 record number or argument out of range, 4 failed or
// short write.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

#include "dbase/codes.h"

inline constexpr int DBF_MAX_OPEN = 10;
inline constexpr int DBF_MAX_FIELDS = 128;
inline constexpr int DBF_MAX_DATA = 4000;            // largest sum of widths dbf_create accepts
inline constexpr std::size_t DBF_MAX_NAME_LENGTH = 10;  // characters of a field name
inline constexpr std::uint8_t DBF_MAX_WIDTH = 254;      // widest field
// Widths of the field types whose width is fixed.
inline constexpr std::uint8_t DBF_WIDTH_DATE = 8;
inline constexpr std::uint8_t DBF_WIDTH_LOGICAL = 1;
inline constexpr std::uint8_t DBF_WIDTH_MEMO = 10;
inline constexpr std::size_t DBF_HEADER_BUFFER = 4200;
inline constexpr std::size_t DBF_MAX_WINDOW = 16384;  // largest record window, bytes
inline constexpr std::size_t DBT_BLOCK_SIZE = 512;

// Header offsets.
inline constexpr std::size_t kDbfVersion = 0;
inline constexpr std::size_t kDbfYear = 1;
inline constexpr std::size_t kDbfMonth = 2;
inline constexpr std::size_t kDbfDay = 3;
inline constexpr std::size_t kDbfRecordCount = 4;
inline constexpr std::size_t kDbfHeaderLength = 8;
inline constexpr std::size_t kDbfRecordLength = 10;
inline constexpr std::size_t kDbfFirstDescriptor = 32;
inline constexpr std::size_t kDbfDescriptorSize = 32;
inline constexpr std::size_t kDbfMinHeaderRead = 67;  // header, one descriptor, terminator, 0x00, 0x1A
// Bytes 1..7 that a close rewrites: date and record count.
inline constexpr std::size_t kDbfStampLength = 7;

// Descriptor offsets.
inline constexpr std::size_t kFieldName = 0;
inline constexpr std::size_t kFieldNameSize = 11;
inline constexpr std::size_t kFieldType = 11;
inline constexpr std::size_t kFieldWidth = 16;
inline constexpr std::size_t kFieldDecimals = 17;

inline constexpr std::uint8_t DBF_VERSION_PLAIN = 0x03;
inline constexpr std::uint8_t DBF_VERSION_MEMO = 0x83;
inline constexpr std::uint8_t DBF_VERSION_MEMO_IV = 0x8B;
inline constexpr std::uint8_t DBF_DESCRIPTOR_END = 0x0D;
inline constexpr std::uint8_t DBF_END_OF_FILE = 0x1A;
inline constexpr std::uint8_t DBF_LIVE_MARK = ' ';
inline constexpr std::uint8_t DBF_DELETED_MARK = '*';

// Memo block 0.
inline constexpr std::size_t kDbtNextFree = 0;

// One field definition: at create, as the handle's field table, and from dbf_structure.
struct FieldDef {
    char name[11];          // up to 10 characters, zero-terminated and zero-filled
    char type;              // type letter
    std::uint8_t width;
    std::uint8_t decimals;
};

struct DbfSlot;
// A handle: one slot of the open-file table, or nullptr for none.
using DbfFile = DbfSlot*;

// Window states (the slot's state byte while the slot is open).
enum WindowState : std::uint8_t {
    WINDOW_FREE = 0,    // the slot is not in use
    WINDOW_CLEAN = 1,   // records as read from the file, or empty
    WINDOW_APPEND = 2,  // new records behind the last one of the file, not yet written
    WINDOW_DIRTY = 8,   // records read from the file, some changed in memory, not yet written
};

// --- The slot table and the window (dbf_slot.cpp) ---

// 0 when `handle` is a slot of the table and in use; else 1 with 390 (not a slot) or 391 (free slot).
std::uint16_t dbf_check_handle(DbfFile handle);
// Writes the window's pending records (states WINDOW_APPEND and WINDOW_DIRTY).
std::uint16_t dbf_flush(DbfFile handle);

// --- Files (dbf_file.cpp) ---

// Writes a new empty data file (created or truncated) with these fields; takes no slot. Lower-case
// type letters are stored upper case; the widths of D, L and M are fixed (8, 1, 10).
std::uint16_t dbf_create(const std::string& path, std::span<const FieldDef> fields);
// Opens an existing data file for reading and writing and fills a free slot. On failure `out` is
// nullptr and no slot is taken. Refuses (status 2) files whose header does not describe a record
// layout the window can hold: a bad version byte (204), a record length that does not match the
// descriptors or exceeds the largest window (205), a field of width 0 (206), no descriptor or
// descriptors that run past the header length or the bytes read (207), a header length beyond the
// end of the file (208).
std::uint16_t dbf_open(const std::string& path, DbfFile& out);
// Writes pending records and, when records were written, the header date and count; frees the slot
// whatever happens. The result is the first failure (4 flush or header write, 1 seek or close).
std::uint16_t dbf_close(DbfFile handle);
// Data length (record length - 1), the header date as kept at open and the field definitions;
// `fields` receives the field count's entries and must hold DBF_MAX_FIELDS.
std::uint16_t dbf_structure(DbfFile handle, std::uint16_t& data_length, std::uint8_t& month,
                            std::uint8_t& day, std::uint8_t& year, std::uint8_t& field_count,
                            std::span<FieldDef> fields);
// Today's date; year is the calendar year minus 1900, kept in one byte.
void dbf_date_stamp(std::uint8_t& month, std::uint8_t& day, std::uint8_t& year);

// Writes a new empty memo file (created or truncated).
std::uint16_t dbt_create(const std::string& path);

// Window buffer size for records whose fields sum to `data_length` bytes.
std::size_t dbf_window_size(std::size_t data_length);

// --- Records (dbf_record.cpp) ---
// Record data is the record without its deleted mark: record length - 1 bytes. Buffers shorter than
// that are refused with status 3.

// Records in the file plus appended records still in the window.
std::uint16_t dbf_record_count(DbfFile handle, std::uint32_t& count);
// As dbf_record_count, but only the records the file holds whole: fewer than the count when the file
// ends before the last of them.
std::uint16_t dbf_records_held(DbfFile handle, std::uint32_t& held);
// Copies record r (from 1) into `out`; `deleted` is true when its mark is not a space. A record that
// the file does not hold although the count says so is a read failure (1, 403).
std::uint16_t dbf_read(DbfFile handle, std::uint32_t r, std::span<std::uint8_t> out, bool& deleted);
// Replaces record r's data and makes it live.
std::uint16_t dbf_rewrite(DbfFile handle, std::uint32_t r, std::span<const std::uint8_t> data);
// Adds a live record behind the last one; it becomes record count + 1. Refused (1, 1202) when the
// count runs past the end of the file: the record would leave a gap of records never written.
std::uint16_t dbf_append(DbfFile handle, std::span<const std::uint8_t> data);
