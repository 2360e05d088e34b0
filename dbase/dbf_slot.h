// The open-file table of the data file library and the record window each slot holds, shared by its
// source files and its tests. dbf_slot.cpp owns the table, the handle check and the window's
// allocation, load, flush and drop; dbf_file.cpp (files) and dbf_record.cpp (records) build on it.
#pragma once

#include <array>
#include <cstdint>
#include <memory>

#include "dbase/dbf.h"
#include "platform/record_file.h"

struct DbfSlot {
    plat::RecordFile file;
    std::uint8_t state = WINDOW_FREE;  // 0 free; otherwise the window state
    std::uint32_t record_count = 0;    // records in the file as far as we have written them
    std::uint16_t written = 0;         // set by every flush that wrote records
    std::uint16_t record_length = 0;   // 1 + sum of widths
    std::uint16_t window_size = 0;     // bytes
    std::unique_ptr<std::uint8_t[]> window;  // none while no window is allocated
    std::uint16_t records_per_window = 0;
    std::uint32_t window_first = 0;    // number of the first record in the window, 0 when empty
    std::uint16_t window_count = 0;    // records in the window
    std::uint8_t month = 0, day = 0, year = 0;  // header date as read at open
    std::uint8_t field_count = 0;
    std::unique_ptr<FieldDef[]> fields;
    std::uint16_t header_length = 0;
    // Bytes the file holds as far as we know (its size at open, grown by our writes): appending
    // behind this point would leave a gap of records the file never had.
    std::int64_t file_end = 0;
};

// The table; a DbfFile points at one of its entries.
extern std::array<DbfSlot, DBF_MAX_OPEN> dbf_slots;

// Largest file offset the library seeks to (offsets are 32-bit signed on every platform we serve).
inline constexpr std::int64_t DBF_MAX_OFFSET = 0x7FFFFFFF;

// Offset of record r (from 1); -1 when it lies beyond the offsets we seek to.
std::int64_t dbf_record_offset(const DbfSlot& slot, std::uint32_t r);
// Offset just past the records the header counts: where the next appended record goes. Beyond the
// file's end when the count runs past it.
std::int64_t dbf_records_end(const DbfSlot& slot);
// True when the window holds records that are not yet in the file (states WINDOW_APPEND and
// WINDOW_DIRTY with records in the window).
bool dbf_window_pending(const DbfSlot& slot);
// Releases the window buffer and empties the window; pending records are lost. The state stays.
void dbf_drop_window(DbfSlot& slot);
// Allocates the window buffer of window_size bytes when there is none (1 with 3301 when memory is
// short); a new window is empty.
std::uint16_t dbf_allocate_window(DbfSlot& slot);
// Reads a full window starting at record r: 0, 1 when the seek failed, 2 when record r is not in the
// file (read failure or the file ends before it). On failure the window is dropped.
std::uint16_t dbf_load_window(DbfSlot& slot, std::uint32_t r);
