// The open-file table, the handle check and the record window's allocation, load, flush and drop:
// everything the data-file and record operations share. Neither of those files calls the other.
#include "dbase/dbf_slot.h"

#include <algorithm>
#include <new>

#include "common/db_error.h"
#include "dbase/codes.h"

// Keeps the open-file slots and moves blocks of records between a slot's window and its file. A
// window is allocated, filled by a load or by appends, written by a flush that leaves the buffer
// in place but empty, and freed by a drop. Nothing here changes the state, which the record
// operations set, so window_count decides whether the window holds anything.
std::array<DbfSlot, DBF_MAX_OPEN> dbf_slots;

std::int64_t dbf_records_end(const DbfSlot& slot) {
    // Widened before multiplying, since count times length can exceed 32 bits.
    return static_cast<std::int64_t>(slot.header_length) +
           static_cast<std::int64_t>(slot.record_count) * static_cast<std::int64_t>(slot.record_length);
}

std::int64_t dbf_record_offset(const DbfSlot& slot, std::uint32_t r) {
    std::int64_t offset =
        slot.header_length + (static_cast<std::int64_t>(r) - 1) * static_cast<std::int64_t>(slot.record_length);
    return offset > DBF_MAX_OFFSET ? -1 : offset;
}

bool dbf_window_pending(const DbfSlot& slot) {
    // The state stays append or dirty after a flush or drop, so the count must be tested too.
    return (slot.state == WINDOW_APPEND || slot.state == WINDOW_DIRTY) && slot.window_count > 0;
}

std::uint16_t dbf_check_handle(DbfFile handle) {
    for (DbfSlot& slot : dbf_slots) {
        // Compares addresses only, so a null or foreign pointer is not followed.
        if (&slot == handle) return slot.state == WINDOW_FREE ? fail(DBF_FAILED, DBF_E_SLOT_FREE) : DBF_OK;
    }
    return fail(DBF_FAILED, DBF_E_NOT_A_SLOT);
}

void dbf_drop_window(DbfSlot& slot) {
    slot.window.reset();
    slot.window_first = 0;
    slot.window_count = 0;
}

std::uint16_t dbf_allocate_window(DbfSlot& slot) {
    if (slot.window) return DBF_OK;
    // An append flush puts the end mark behind the last record, so window_size must leave a byte
    // for it: 1947 for 14 records of 139.
    slot.window.reset(new (std::nothrow) std::uint8_t[slot.window_size]);
    if (!slot.window) return fail(DBF_FAILED, DBF_E_NO_MEMORY);
    slot.window_first = 0;
    slot.window_count = 0;
    return DBF_OK;
}

std::uint16_t dbf_load_window(DbfSlot& slot, std::uint32_t r) {
    // The load overwrites the buffer, so callers allocate it and flush pending records first.
    std::int64_t offset = dbf_record_offset(slot, r);
    if (offset < 0 || !slot.file.seek(static_cast<long>(offset))) {
        dbf_drop_window(slot);
        return DBF_LOAD_SEEK;
    }
    std::size_t want = static_cast<std::size_t>(slot.records_per_window) * slot.record_length;
    std::size_t got = slot.file.read(slot.window.get(), want);
    slot.window_first = r;
    // Rounds down to whole records: 279 bytes at length 139 are two records and the end mark.
    slot.window_count = static_cast<std::uint16_t>(got / slot.record_length);
    // The record asked for must have come in whole: a file shorter than its count is damaged.
    if (slot.window_count == 0) {
        dbf_drop_window(slot);
        return DBF_LOAD_MISSING;
    }
    return DBF_LOAD_OK;
}

std::uint16_t dbf_flush(DbfFile handle) {
    if (dbf_check_handle(handle) != DBF_OK) return DBF_FAILED;
    DbfSlot& slot = *handle;
    if (!slot.window || slot.window_count == 0) return DBF_OK;
    std::size_t bytes = static_cast<std::size_t>(slot.window_count) * slot.record_length;
    std::int64_t offset = 0;
    if (slot.state == WINDOW_APPEND) {
        offset = dbf_records_end(slot);
        // A count that runs past the end of the file would leave a gap of records never written.
        if (offset > slot.file_end) {
            dbf_drop_window(slot);
            return fail(DBF_FAILED, DBF_E_FLUSH_GAP);
        }
        if (offset + static_cast<std::int64_t>(bytes) + 1 > DBF_MAX_OFFSET ||
            !slot.file.seek(static_cast<long>(offset))) {
            dbf_drop_window(slot);
            return fail(DBF_FAILED, DBF_E_FLUSH_APPEND_SEEK);
        }
        // Placed in the buffer so that records and mark go out in one write.
        slot.window[bytes] = DBF_END_OF_FILE;
        if (!slot.file.write(slot.window.get(), bytes + 1)) {
            dbf_drop_window(slot);
            return fail(DBF_WRITE_FAILED, DBF_E_FLUSH_WRITE);
        }
        // Counted only once written, so a failed write leaves the old count.
        slot.record_count += slot.window_count;
        slot.file_end = std::max(slot.file_end, offset + static_cast<std::int64_t>(bytes) + 1);
    } else if (slot.state == WINDOW_DIRTY) {
        offset = dbf_record_offset(slot, slot.window_first);
        if (offset < 0 || !slot.file.seek(static_cast<long>(offset))) {
            dbf_drop_window(slot);
            return fail(DBF_FAILED, DBF_E_FLUSH_REWRITE_SEEK);
        }
        // Writes the whole window, changed records or not, and no end mark, as these records
        // already have their place in the file.
        if (!slot.file.write(slot.window.get(), bytes)) {
            dbf_drop_window(slot);
            return fail(DBF_WRITE_FAILED, DBF_E_FLUSH_WRITE);
        }
        slot.file_end = std::max(slot.file_end, offset + static_cast<std::int64_t>(bytes));
    } else {
        return DBF_OK;  // clean: the window keeps its records
    }
    // Emptied so that a second flush writes nothing and the next append sets window_first anew.
    slot.window_first = 0;
    slot.window_count = 0;
    slot.written = 1;
    return DBF_OK;
}
