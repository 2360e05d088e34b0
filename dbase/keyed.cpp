// Fetching and storing descriptor records by key: the join of a data file with its index.
#include <limits>

#include "common/db_error.h"
#include "dbase/codes.h"
#include "dbase/descriptor.h"

namespace {

// These statuses mean the search worked and the key is absent. A status that is neither one of
// them nor IX_OK is treated as a failure by the callers.
bool not_found(int status) { return status == IX_EMPTY || status == IX_GREATER || status == IX_AFTER_LAST; }

}  // namespace

std::uint16_t dbf_fetch_keyed(DbfFile data, IndexFile* index, const std::uint8_t* key,
                              std::span<std::uint8_t> out, bool& deleted) {
    if (dbf_check_handle(data) != DBF_OK) return fail(DBF_FAILED, DBF_E_FETCH_DATA);
    if (ix_check_handle(index) != IX_OK) return fail(DBF_FAILED, DBF_E_FETCH_INDEX);
    std::int32_t r = 0;
    int found = ix_lookup(index, key, r);
    if (not_found(found)) return DBF_KEY_NOT_FOUND;
    if (found != IX_OK) return DBF_FAILED;
    // A record number the data file does not have (0 or negative included) lies beyond it.
    std::uint32_t record = r > 0 ? static_cast<std::uint32_t>(r) : std::numeric_limits<std::uint32_t>::max();
    switch (dbf_read(data, record, out, deleted)) {
        case DBF_OK: return DBF_OK;
        case DBF_OUT_OF_RANGE: return DBF_BEYOND_DATA;
        case DBF_WRITE_FAILED: return DBF_WRITE_FAILED;
        default: return DBF_FAILED;
    }
}

std::uint16_t dbf_store_keyed(DbfFile data, IndexFile* index, const std::uint8_t* key,
                              std::span<const std::uint8_t> record) {
    if (dbf_check_handle(data) != DBF_OK) return fail(DBF_FAILED, DBF_E_STORE_DATA);
    if (ix_check_handle(index) != IX_OK) return fail(DBF_FAILED, DBF_E_STORE_INDEX);
    std::uint32_t n = 0;
    if (dbf_record_count(data, n) != DBF_OK) return DBF_FAILED;
    std::int32_t r = 0;
    int found = ix_find(index, key, r);
    std::uint16_t status = DBF_OK;
    if (found == IX_OK) {
        // Checked before anything is written: with one record in the file, an entry pointing to 5
        // is refused and no record changes.
        if (r <= 0 || static_cast<std::uint32_t>(r) > n) return fail(DBF_BEYOND_DATA, DBF_E_STORE_BEYOND);
        // The record keeps its number, so the index entry stays right and needs no update.
        status = dbf_rewrite(data, static_cast<std::uint32_t>(r), record);
        if (status == DBF_OK) return DBF_OK;
    } else if (not_found(found)) {
        return dbf_append_keyed(data, index, key, record);
    } else {
        return DBF_FAILED;
    }
    return status == DBF_WRITE_FAILED ? DBF_WRITE_FAILED : DBF_FAILED;
}

std::uint16_t dbf_append_keyed(DbfFile data, IndexFile* index, const std::uint8_t* key,
                               std::span<const std::uint8_t> record) {
    // Checked again although dbf_store_keyed has done so, because this function is also called
    // directly.
    if (dbf_check_handle(data) != DBF_OK) return fail(DBF_FAILED, DBF_E_STORE_DATA);
    if (ix_check_handle(index) != IX_OK) return fail(DBF_FAILED, DBF_E_STORE_INDEX);
    // The count is taken before the append, which makes the new record's number n + 1: the first
    // record of an empty file is 1.
    std::uint32_t n = 0;
    if (dbf_record_count(data, n) != DBF_OK) return DBF_FAILED;
    // The record goes in before its key, so a failed append leaves no index entry pointing to a
    // missing record.
    std::uint16_t status = dbf_append(data, record);
    if (status != DBF_OK) return status == DBF_WRITE_FAILED ? DBF_WRITE_FAILED : DBF_FAILED;
    // The index accepts a second pair for a key it already holds, so keeping one entry per key
    // rests on the caller having found the key absent. The insert's status is passed on unchanged.
    return static_cast<std::uint16_t>(ix_insert(index, key, static_cast<std::int32_t>(n + 1)));
}
