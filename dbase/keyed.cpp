// Fetching and storing descriptor records by key: the join of a data file with its index.
#include "common/db_error.h"
#include "dbase/descriptor.h"

namespace {

bool not_found(int status) { return status == IX_EMPTY || status == IX_GREATER || status == IX_AFTER_LAST; }

}  // namespace

std::uint16_t dbf_fetch_keyed(DbfFile data, IndexFile* index, const std::uint8_t* key,
                              std::span<std::uint8_t> out, bool& deleted) {
    if (dbf_check_handle(data) != 0) return fail(1, 2201);
    if (ix_check_handle(index) != 0) return fail(1, 2202);
    std::int32_t r = 0;
    int found = ix_find(index, key, r);
    if (not_found(found)) return 7;
    if (found != IX_OK) return 1;
    // A record number the data file does not have (0 or negative included) lies beyond it.
    std::uint32_t record = r > 0 ? static_cast<std::uint32_t>(r) : 0xFFFFFFFFu;
    switch (dbf_read(data, record, out, deleted)) {
        case 0: return 0;
        case 3: return 10;
        case 4: return 4;
        default: return 1;
    }
}

std::uint16_t dbf_store_keyed(DbfFile data, IndexFile* index, const std::uint8_t* key,
                              std::span<const std::uint8_t> record) {
    if (dbf_check_handle(data) != 0) return fail(1, 2401);
    if (ix_check_handle(index) != 0) return fail(1, 2402);
    std::uint32_t n = 0;
    if (dbf_record_count(data, n) != 0) return 1;
    std::int32_t r = 0;
    int found = ix_find(index, key, r);
    std::uint16_t status = 0;
    if (found == IX_OK) {
        if (r <= 0 || static_cast<std::uint32_t>(r) > n) return fail(10, 2403);
        status = dbf_rewrite(data, static_cast<std::uint32_t>(r), record);
        if (status == 0) return 0;
    } else if (not_found(found)) {
        return dbf_append_keyed(data, index, key, record);
    } else {
        return 1;
    }
    return status == 4 ? 4 : 1;
}

std::uint16_t dbf_append_keyed(DbfFile data, IndexFile* index, const std::uint8_t* key,
                               std::span<const std::uint8_t> record) {
    if (dbf_check_handle(data) != 0) return fail(1, 2401);
    if (ix_check_handle(index) != 0) return fail(1, 2402);
    std::uint32_t n = 0;
    if (dbf_record_count(data, n) != 0) return 1;
    std::uint16_t status = dbf_append(data, record);
    if (status != 0) return status == 4 ? 4 : 1;
    return static_cast<std::uint16_t>(ix_insert(index, key, static_cast<std::int32_t>(n + 1)));
}
