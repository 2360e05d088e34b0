// Record access through the window: a block of consecutive records that serves as read-ahead cache
// and as write-behind buffer. Sequential reading costs one read call per window, appending one write
// call per window.
#include <algorithm>
#include <cstring>

#include "common/db_error.h"
#include "dbase/codes.h"
#include "dbase/dbf_slot.h"

namespace {

std::size_t data_length(const DbfSlot& slot) { return slot.record_length - 1u; }

bool in_window(const DbfSlot& slot, std::uint32_t r) {
    return slot.window && slot.window_count > 0 && r >= slot.window_first &&
           r - slot.window_first < slot.window_count;
}

std::uint8_t* window_record(DbfSlot& slot, std::uint32_t r) {
    return slot.window.get() + static_cast<std::size_t>(r - slot.window_first) * slot.record_length;
}

// A flush inside another operation: its failure drops the window and reports a write failure.
std::uint16_t flush_pending(DbfSlot& slot, DbfFile handle) {
    if (!dbf_window_pending(slot)) return DBF_OK;
    if (dbf_flush(handle) != DBF_OK) {
        dbf_drop_window(slot);
        return DBF_WRITE_FAILED;
    }
    return DBF_OK;
}

}  // namespace

std::uint16_t dbf_record_count(DbfFile handle, std::uint32_t& count) {
    if (dbf_check_handle(handle) != DBF_OK) return DBF_FAILED;
    const DbfSlot& slot = *handle;
    count = slot.record_count + (slot.state == WINDOW_APPEND ? slot.window_count : 0u);
    return DBF_OK;
}

std::uint16_t dbf_records_held(DbfFile handle, std::uint32_t& held) {
    if (dbf_check_handle(handle) != DBF_OK) return DBF_FAILED;
    const DbfSlot& slot = *handle;
    const std::int64_t bytes = slot.file_end - slot.header_length;
    const std::int64_t whole = bytes > 0 ? bytes / slot.record_length : 0;
    held = static_cast<std::uint32_t>(std::min<std::int64_t>(slot.record_count, whole)) +
           (slot.state == WINDOW_APPEND ? slot.window_count : 0u);
    return DBF_OK;
}

std::uint16_t dbf_read(DbfFile handle, std::uint32_t r, std::span<std::uint8_t> out, bool& deleted) {
    std::uint32_t count = 0;
    if (dbf_record_count(handle, count) != DBF_OK) return DBF_FAILED;
    DbfSlot& slot = *handle;
    if (out.size() < data_length(slot)) return DBF_OUT_OF_RANGE;  // the caller's buffer is too small
    if (r == 0 || r > count) return fail(DBF_OUT_OF_RANGE, DBF_E_READ_RANGE);
    if (!in_window(slot, r)) {
        if (flush_pending(slot, handle) != DBF_OK) return DBF_WRITE_FAILED;
        slot.state = WINDOW_CLEAN;
        if (dbf_allocate_window(slot) != DBF_OK) return DBF_FAILED;
        std::uint16_t loaded = dbf_load_window(slot, r);
        if (loaded == DBF_LOAD_SEEK) return fail(DBF_FAILED, DBF_E_READ_SEEK);
        if (loaded != DBF_LOAD_OK) return fail(DBF_FAILED, DBF_E_READ);
    }
    const std::uint8_t* record = window_record(slot, r);
    deleted = record[0] != DBF_LIVE_MARK;
    std::memcpy(out.data(), record + 1, data_length(slot));
    return DBF_OK;
}

std::uint16_t dbf_rewrite(DbfFile handle, std::uint32_t r, std::span<const std::uint8_t> data) {
    std::uint32_t count = 0;
    if (dbf_record_count(handle, count) != DBF_OK) return DBF_FAILED;
    DbfSlot& slot = *handle;
    if (data.size() < data_length(slot)) return DBF_OUT_OF_RANGE;  // the caller's buffer is too small
    if (r == 0 || r > count) return fail(DBF_OUT_OF_RANGE, DBF_E_REWRITE_RANGE);
    if (!slot.window) {
        if (dbf_allocate_window(slot) != DBF_OK) return DBF_FAILED;
        if (dbf_load_window(slot, r) != DBF_LOAD_OK) return fail(DBF_FAILED, DBF_E_REWRITE_LOAD);
        slot.state = WINDOW_DIRTY;
    } else if (in_window(slot, r)) {
        // An appended record still in memory goes out with the append flush.
        if (slot.state != WINDOW_APPEND) slot.state = WINDOW_DIRTY;
    } else {
        if (flush_pending(slot, handle) != DBF_OK) return DBF_WRITE_FAILED;
        if (dbf_allocate_window(slot) != DBF_OK) return DBF_FAILED;
        if (dbf_load_window(slot, r) != DBF_LOAD_OK) return fail(DBF_FAILED, DBF_E_REWRITE_RELOAD);
        slot.state = WINDOW_DIRTY;
    }
    std::uint8_t* record = window_record(slot, r);
    record[0] = DBF_LIVE_MARK;
    std::memcpy(record + 1, data.data(), data_length(slot));
    return DBF_OK;
}

std::uint16_t dbf_append(DbfFile handle, std::span<const std::uint8_t> data) {
    std::uint32_t count = 0;
    if (dbf_record_count(handle, count) != DBF_OK) return DBF_FAILED;
    DbfSlot& slot = *handle;
    if (data.size() < data_length(slot)) return DBF_OUT_OF_RANGE;  // the caller's buffer is too small
    // Behind a count that runs past the end of the file the new record would leave a gap of records
    // never written (and a count of 2^32 - 1 would give it number 0): refused before it is taken.
    if (dbf_records_end(slot) > slot.file_end) return fail(DBF_FAILED, DBF_E_FLUSH_GAP);
    std::uint32_t n = count + 1;
    if (!slot.window) {
        if (dbf_allocate_window(slot) != DBF_OK) return DBF_FAILED;
        slot.window_first = n;
    } else if (slot.state == WINDOW_CLEAN) {
        slot.window_first = n;  // the records read are given up; they are in the file
        slot.window_count = 0;
    } else if (slot.state == WINDOW_APPEND) {
        if (slot.window_count == 0) slot.window_first = n;
    } else {
        if (flush_pending(slot, handle) != DBF_OK) return DBF_WRITE_FAILED;
        slot.window_first = n;
        slot.window_count = 0;
    }
    std::uint8_t* record = slot.window.get() + static_cast<std::size_t>(slot.window_count) * slot.record_length;
    record[0] = DBF_LIVE_MARK;
    std::memcpy(record + 1, data.data(), data_length(slot));
    slot.state = WINDOW_APPEND;
    ++slot.window_count;
    if (slot.window_count >= slot.records_per_window) {
        if (dbf_flush(handle) != DBF_OK) {
            dbf_drop_window(slot);
            return DBF_WRITE_FAILED;
        }
    }
    return DBF_OK;
}
