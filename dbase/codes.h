// Statuses and reasons of the dBASE file library and the address descriptor table.
//
// Every operation returns a status; a failure also stores a reason in db_error (common/db_error.h)
// through fail(status, reason). Success leaves db_error alone.
#pragma once

#include <cstdint>

// Statuses of the data and memo file operations and of the keyed fetch and store.
inline constexpr std::uint16_t DBF_OK = 0;
inline constexpr std::uint16_t DBF_FAILED = 1;          // failure; the reason is in db_error
inline constexpr std::uint16_t DBF_BAD_FILE = 2;        // not a data file we accept
inline constexpr std::uint16_t DBF_OUT_OF_RANGE = 3;    // record number or argument out of range
inline constexpr std::uint16_t DBF_WRITE_FAILED = 4;    // a write failed or was short
inline constexpr std::uint16_t DBF_KEY_NOT_FOUND = 7;   // keyed fetch: the key is not in the index
inline constexpr std::uint16_t DBF_BEYOND_DATA = 10;    // keyed fetch or store: the index names a
                                                        // record the data file does not hold

// Results of loading the window (dbf_load_window), turned into reasons by its callers.
inline constexpr std::uint16_t DBF_LOAD_OK = 0;
inline constexpr std::uint16_t DBF_LOAD_SEEK = 1;       // the seek to the record failed
inline constexpr std::uint16_t DBF_LOAD_MISSING = 2;    // the record is not in the file (read
                                                        // failure, or the file ends before it)

// Reasons (db_error).
// Creating a data file.
inline constexpr std::uint16_t DBF_E_NO_FIELDS = 101;         // no field definitions
inline constexpr std::uint16_t DBF_E_TOO_MANY_FIELDS = 102;   // more than DBF_MAX_FIELDS
inline constexpr std::uint16_t DBF_E_NAME_LENGTH = 103;       // a field name longer than 10 characters
inline constexpr std::uint16_t DBF_E_FIELD_TYPE = 104;        // a type letter not C, D, L, M or N
inline constexpr std::uint16_t DBF_E_FIELD_WIDTH = 105;       // a width of 0 or above 254
inline constexpr std::uint16_t DBF_E_DATA_LENGTH = 106;       // widths summing above DBF_MAX_DATA
inline constexpr std::uint16_t DBF_E_CREATE = 107;            // the file cannot be created
inline constexpr std::uint16_t DBF_E_CREATE_WRITE = 108;      // the header write (or close) failed (status 4)
// Opening a data file.
inline constexpr std::uint16_t DBF_E_NO_SLOT = 201;           // all DBF_MAX_OPEN slots in use
inline constexpr std::uint16_t DBF_E_OPEN = 202;              // the file cannot be opened (or sized)
inline constexpr std::uint16_t DBF_E_HEADER_SHORT = 203;      // fewer than kDbfMinHeaderRead header bytes
inline constexpr std::uint16_t DBF_E_VERSION = 204;           // version byte not 0x03, 0x83 or 0x8B (status 2)
inline constexpr std::uint16_t DBF_E_RECORD_LENGTH = 205;     // record length does not match the descriptors,
                                                              // or exceeds the largest window (status 2)
inline constexpr std::uint16_t DBF_E_ZERO_WIDTH = 206;        // a field of width 0 (status 2)
inline constexpr std::uint16_t DBF_E_DESCRIPTORS = 207;       // no descriptor, or descriptors that run past
                                                              // the bytes read or the header length (status 2)
inline constexpr std::uint16_t DBF_E_HEADER_BEYOND = 208;     // header length beyond the end of the file
                                                              // (status 2)
// Closing a data file (stored only when no earlier step of the close failed).
inline constexpr std::uint16_t DBF_E_CLOSE_SEEK = 301;        // the seek to the header failed
inline constexpr std::uint16_t DBF_E_CLOSE_WRITE = 302;       // the header update write failed (status 4)
inline constexpr std::uint16_t DBF_E_CLOSE = 303;             // closing the file failed
// Checking a handle.
inline constexpr std::uint16_t DBF_E_NOT_A_SLOT = 390;        // the handle is not a slot of the table
inline constexpr std::uint16_t DBF_E_SLOT_FREE = 391;         // the slot is not in use
// Reading a record.
inline constexpr std::uint16_t DBF_E_READ_RANGE = 401;        // record number 0 or above the count (status 3)
inline constexpr std::uint16_t DBF_E_READ_SEEK = 402;         // the seek to the window failed
inline constexpr std::uint16_t DBF_E_READ = 403;              // the record could not be read
// Rewriting a record.
inline constexpr std::uint16_t DBF_E_REWRITE_RANGE = 701;     // record number 0 or above the count (status 3)
inline constexpr std::uint16_t DBF_E_REWRITE_LOAD = 702;      // loading the window failed (no window before)
inline constexpr std::uint16_t DBF_E_REWRITE_RELOAD = 703;    // loading the window failed after a flush
// Flushing the window.
inline constexpr std::uint16_t DBF_E_FLUSH_APPEND_SEEK = 1201;  // the seek to the end of the records failed,
                                                                // or the records would pass the largest offset
inline constexpr std::uint16_t DBF_E_FLUSH_GAP = 1202;          // append or flush: the record count runs past
                                                                // the end of the file, appending would leave
                                                                // a gap
inline constexpr std::uint16_t DBF_E_FLUSH_REWRITE_SEEK = 1203; // the seek to the window's first record failed
inline constexpr std::uint16_t DBF_E_FLUSH_WRITE = 1206;        // the write failed or was short (status 4)
// Fetching and storing by key.
inline constexpr std::uint16_t DBF_E_FETCH_DATA = 2201;       // fetch: the data file slot is not in use
inline constexpr std::uint16_t DBF_E_FETCH_INDEX = 2202;      // fetch: the index is not open
inline constexpr std::uint16_t DBF_E_STORE_DATA = 2401;       // store: the data file slot is not in use
inline constexpr std::uint16_t DBF_E_STORE_INDEX = 2402;      // store: the index is not open
inline constexpr std::uint16_t DBF_E_STORE_BEYOND = 2403;     // store: the index holds a record number above
                                                              // the data file's count (status 10)
// Opening a descriptor database.
inline constexpr std::uint16_t DESC_E_INDEX_FORMAT = 2501;    // the index is not a descriptor index (key
                                                              // length 6, key type U); desc_open gives 411
inline constexpr std::uint16_t DESC_E_DATA_FORMAT = 2502;     // the data file's records are not descriptor
                                                              // records (138 bytes of data); desc_open
                                                              // gives 410
// Memory.
inline constexpr std::uint16_t DBF_E_NO_MEMORY = 3301;        // no memory for the header or window buffer
inline constexpr std::uint16_t DBF_E_NO_MEMORY_FIELDS = 3401; // no memory for the field table
// Creating a memo file.
inline constexpr std::uint16_t DBT_E_CREATE = 4001;           // the file cannot be created
inline constexpr std::uint16_t DBT_E_CREATE_WRITE = 4002;     // the block 0 write (or close) failed (status 4)

// Results of the descriptor file-set operations: returned, not stored in db_error (the library
// calls underneath have stored their reasons).
inline constexpr std::uint16_t DESC_OPEN_DATA = 410;     // desc_open: data file not opened, or its
                                                         // records not descriptor records (2502)
inline constexpr std::uint16_t DESC_OPEN_INDEX = 411;    // desc_open: index not opened, or not a
                                                         // descriptor index (2501)
inline constexpr std::uint16_t DESC_CREATE_DATA = 420;   // desc_create: data file not created
inline constexpr std::uint16_t DESC_CREATE_INDEX = 421;  // desc_create: index not created
inline constexpr std::uint16_t DESC_CREATE_MEMO = 422;   // desc_create: memo file not created
inline constexpr std::uint16_t DESC_EMPTY_HANDLE = 430;  // desc_close: a handle is empty (nothing closed)
inline constexpr std::uint16_t DESC_CLOSE_FAILED = 431;  // desc_close: a close failed (both are closed)

// Results of desc_create_work and desc_open_work.
inline constexpr int DESC_WORK_FAILED = 0;  // a file was not created or opened
inline constexpr int DESC_WORK_DONE = 1;    // both files were created or opened
