// Creating, opening, describing and closing data files; creating memo files.
#include <cstring>
#include <new>

#include "common/coding.h"
#include "common/db_error.h"
#include "dbase/codes.h"
#include "dbase/dbf_slot.h"
#include "platform/clock.h"
#include "platform/paged_file.h"

namespace {

using Buffer = std::unique_ptr<std::uint8_t[]>;

// The nothrow form yields a null pointer when memory runs out, so callers test the buffer and
// return a status instead of catching an exception. The bytes start out uninitialised: dbf_create
// sets each one it writes, and dbf_open reads no further than the file filled them.
Buffer allocate(std::size_t n) { return Buffer(new (std::nothrow) std::uint8_t[n]); }

// Returns the slot to the free state, releasing whatever it holds (the file unreported).
void release_slot(DbfSlot& slot) { slot = DbfSlot{}; }

// Field width as stored: fixed for D, L and M.
std::uint8_t stored_width(char type, std::uint8_t given) {
    // A caller's width for D, L or M is ignored, so a D field given as 3 is stored as 8. C and N
    // keep what was given, and dbf_create checks the result.
    switch (type) {
        case 'L': return DBF_WIDTH_LOGICAL;
        case 'M': return DBF_WIDTH_MEMO;
        case 'D': return DBF_WIDTH_DATE;
        default: return given;
    }
}

// Knows upper-case letters only, so dbf_create folds the case before asking.
bool accepted_type(char type) {
    return type == 'C' || type == 'D' || type == 'L' || type == 'M' || type == 'N';
}

}  // namespace

// The steps keep 7 to 15 records in a window for sums from 33 to 1024, one byte being set aside
// for the end-of-file mark. A sum of 64 makes 65-byte records, and 511 / 65 gives 7; a sum of 65
// moves to 1024 bytes, and 1023 / 66 gives 15. Above 1024 the size stays at its maximum and the
// number of records falls as they widen.
std::size_t dbf_window_size(std::size_t data_length) {
    if (data_length <= 64) return 512;
    if (data_length <= 128) return 1024;
    if (data_length <= 256) return 2048;
    if (data_length <= 512) return 4096;
    if (data_length <= 1024) return 8192;
    return DBF_MAX_WINDOW;
}

void dbf_date_stamp(std::uint8_t& month, std::uint8_t& day, std::uint8_t& year) {
    plat::LocalDate today = plat::local_date();
    month = static_cast<std::uint8_t>(today.month);
    day = static_cast<std::uint8_t>(today.day);
    // 2025 is kept as 125. One byte reaches up to 2155.
    year = static_cast<std::uint8_t>(today.year - 1900);
}

// The whole header is built and checked in memory before the file is opened, because opening in
// create mode truncates: a refused definition leaves an existing file at this path untouched.
std::uint16_t dbf_create(const std::string& path, std::span<const FieldDef> fields) {
    Buffer work = allocate(DBF_HEADER_BUFFER);
    if (!work) return fail(DBF_FAILED, DBF_E_NO_MEMORY);
    std::span<std::uint8_t> header(work.get(), DBF_HEADER_BUFFER);
    // Only the fixed part is cleared here. Each descriptor clears its own 32 bytes in the loop,
    // and the three bytes behind them are set one by one.
    std::memset(header.data(), 0, kDbfFirstDescriptor);
    dbf_date_stamp(header[kDbfMonth], header[kDbfDay], header[kDbfYear]);
    coding::put_u32le(header, kDbfRecordCount, 0);

    if (fields.empty()) return fail(DBF_FAILED, DBF_E_NO_FIELDS);
    // This must come before the loop, as it bounds the writes into the buffer: 32 + 128 x 32 + 3 =
    // 4131 bytes at most, within the 4200 allocated.
    if (fields.size() > DBF_MAX_FIELDS) return fail(DBF_FAILED, DBF_E_TOO_MANY_FIELDS);

    bool memo = false;
    unsigned sum = 0;
    std::size_t at = kDbfFirstDescriptor;
    for (const FieldDef& def : fields) {
        std::span<std::uint8_t> d = header.subspan(at, kDbfDescriptorSize);
        std::memset(d.data(), 0, d.size());
        // The search stops at 11 bytes, so a name without a terminator counts as 11 characters and
        // is refused instead of being read past its end.
        std::size_t name_length = strnlen(def.name, sizeof def.name);
        if (name_length > DBF_MAX_NAME_LENGTH) return fail(DBF_FAILED, DBF_E_NAME_LENGTH);
        std::memcpy(d.data() + kFieldName, def.name, name_length);
        // Clearing bit 0x20 turns a lower-case letter into its upper-case form: 'c' (0x63) becomes
        // 'C' (0x43).
        char type = static_cast<char>(def.type & ~0x20);
        if (!accepted_type(type)) return fail(DBF_FAILED, DBF_E_FIELD_TYPE);
        d[kFieldType] = static_cast<std::uint8_t>(type);
        // The width is fixed up before the check, so a D, L or M field may be defined with width
        // 0.
        std::uint8_t width = stored_width(type, def.width);
        if (width == 0 || width > DBF_MAX_WIDTH) return fail(DBF_FAILED, DBF_E_FIELD_WIDTH);
        sum += width;
        if (sum > DBF_MAX_DATA) return fail(DBF_FAILED, DBF_E_DATA_LENGTH);
        d[kFieldWidth] = width;
        if (type == 'N') d[kFieldDecimals] = def.decimals;
        if (type == 'M') memo = true;
        at += kDbfDescriptorSize;
    }
    header[at] = DBF_DESCRIPTOR_END;
    header[at + 1] = 0x00;
    header[at + 2] = DBF_END_OF_FILE;
    header[kDbfVersion] = memo ? DBF_VERSION_MEMO : DBF_VERSION_PLAIN;
    // The header length covers the terminator and the 0x00 but not the end-of-file mark, which
    // stands where record 1 will go. With one field `at` is 64, the header length 66 and the file
    // 67 bytes, the least that dbf_open accepts.
    std::uint16_t header_length = static_cast<std::uint16_t>(at + 2);
    coding::put_u16le(header, kDbfHeaderLength, header_length);
    coding::put_u16le(header, kDbfRecordLength, static_cast<std::uint16_t>(sum + 1));

    plat::PagedFile file = plat::PagedFile::open(path, plat::Mode::create);
    if (!file) return fail(DBF_FAILED, DBF_E_CREATE);
    bool ok = file.write(header.data(), header_length + 1u);
    // The file counts as written only when its close succeeded.
    if (!file.close()) ok = false;
    if (!ok) return fail(DBF_WRITE_FAILED, DBF_E_CREATE_WRITE);
    return DBF_OK;
}

std::uint16_t dbt_create(const std::string& path) {
    std::array<std::uint8_t, DBT_BLOCK_SIZE> block{};
    // Block 0 is this header itself, so the first free block is 1.
    coding::put_u32le(block, kDbtNextFree, 1);
    plat::PagedFile file = plat::PagedFile::open(path, plat::Mode::create);
    if (!file) return fail(DBF_FAILED, DBT_E_CREATE);
    bool ok = file.write(block.data(), block.size());
    if (!file.close()) ok = false;
    if (!ok) return fail(DBF_WRITE_FAILED, DBT_E_CREATE_WRITE);
    return DBF_OK;
}

std::uint16_t dbf_open(const std::string& path, DbfFile& out) {
    out = nullptr;
    DbfSlot* slot = nullptr;
    for (DbfSlot& s : dbf_slots) {
        if (s.state == WINDOW_FREE) {
            slot = &s;
            break;
        }
    }
    if (slot == nullptr) return fail(DBF_FAILED, DBF_E_NO_SLOT);
    // The slot is claimed before anything can fail; each failure below has to release it again or
    // the table would lose an entry.
    slot->state = WINDOW_CLEAN;

    // Every transfer is a whole header, window or stamp at a place of its own: a record file, whose
    // buffer reads neighbouring windows ahead and joins the flushes of appended windows into one
    // write.
    slot->file = plat::RecordFile::open(path, plat::Mode::update);
    // A file that did not open and one whose size cannot be found end up in the same refusal.
    long size = slot->file ? slot->file.size() : -1;
    if (size < 0) {
        release_slot(*slot);
        return fail(DBF_FAILED, DBF_E_OPEN);
    }
    slot->file_end = size;

    // From here every failure releases the slot, its buffers and the file.
    auto refuse = [&](std::uint16_t status, std::uint16_t reason) {
        release_slot(*slot);
        return fail(status, reason);
    };

    Buffer buffer = allocate(DBF_HEADER_BUFFER);
    if (!buffer) return refuse(DBF_FAILED, DBF_E_NO_MEMORY);
    std::size_t got = slot->file.read(buffer.get(), DBF_HEADER_BUFFER);
    // Past this check the fixed header fields can be read without further bounds tests.
    if (got < kDbfMinHeaderRead) return refuse(DBF_FAILED, DBF_E_HEADER_SHORT);
    std::span<const std::uint8_t> header(buffer.get(), got);

    std::uint8_t version = header[kDbfVersion];
    if (version != DBF_VERSION_PLAIN && version != DBF_VERSION_MEMO && version != DBF_VERSION_MEMO_IV) {
        return refuse(DBF_BAD_FILE, DBF_E_VERSION);
    }
    slot->record_count = coding::get_u32le(header, kDbfRecordCount);
    slot->year = header[kDbfYear];
    slot->month = header[kDbfMonth];
    slot->day = header[kDbfDay];
    // Nothing has been written yet; dbf_close leaves the header alone while this stays 0.
    slot->written = 0;

    // Descriptors run up to the terminator; each must lie whole within the bytes read.
    std::size_t count = 0;
    std::size_t at = kDbfFirstDescriptor;
    while (count < DBF_MAX_FIELDS) {
        if (at >= got) return refuse(DBF_BAD_FILE, DBF_E_DESCRIPTORS);
        if (header[at] == DBF_DESCRIPTOR_END) break;
        if (at + kDbfDescriptorSize > got) return refuse(DBF_BAD_FILE, DBF_E_DESCRIPTORS);
        ++count;
        at += kDbfDescriptorSize;
    }
    if (count == 0) return refuse(DBF_BAD_FILE, DBF_E_DESCRIPTORS);  // a data file has a field at least
    // The smallest header length allowed includes the terminator but not the 0x00 we write after
    // it: with two fields it is 32 + 64 + 1 = 97, though dbf_create would store 98.
    std::uint16_t header_length = coding::get_u16le(header, kDbfHeaderLength);
    // Record 1 must start behind the descriptors, or writing records would overwrite them.
    if (header_length < kDbfFirstDescriptor + count * kDbfDescriptorSize + 1) return refuse(DBF_BAD_FILE, DBF_E_DESCRIPTORS);
    // Record 1 starts within the file (at its end when it holds none): records written behind a
    // header length beyond the end would leave a gap.
    if (header_length > size) return refuse(DBF_BAD_FILE, DBF_E_HEADER_BEYOND);

    // The parentheses zero the entries. The name loop copies at most 10 characters, so each name
    // stays terminated and zero-filled.
    slot->fields.reset(new (std::nothrow) FieldDef[count]());
    if (!slot->fields) return refuse(DBF_FAILED, DBF_E_NO_MEMORY_FIELDS);
    // 16 bits are enough: 128 fields of 255 bytes sum to 32640.
    std::uint16_t sum = 0;
    for (std::size_t i = 0; i < count; ++i) {
        std::span<const std::uint8_t> d = header.subspan(kDbfFirstDescriptor + i * kDbfDescriptorSize,
                                                         kDbfDescriptorSize);
        FieldDef& def = slot->fields[i];
        for (std::size_t k = 0; k < DBF_MAX_NAME_LENGTH && d[kFieldName + k] != 0; ++k) {
            def.name[k] = static_cast<char>(d[kFieldName + k]);
        }
        def.type = static_cast<char>(d[kFieldType]);
        def.width = d[kFieldWidth];
        def.decimals = d[kFieldDecimals];
        if (def.width == 0) return refuse(DBF_BAD_FILE, DBF_E_ZERO_WIDTH);
        sum = static_cast<std::uint16_t>(sum + def.width);
    }
    slot->field_count = static_cast<std::uint8_t>(count);

    std::uint16_t record_length = coding::get_u16le(header, kDbfRecordLength);
    // A stored record length of 0 wraps to 65535 here, which no sum can reach, so it is refused
    // too.
    if (static_cast<std::uint16_t>(record_length - 1) != sum) return refuse(DBF_BAD_FILE, DBF_E_RECORD_LENGTH);
    // A window must hold at least one record and the end-of-file mark.
    if (sum + 1u > DBF_MAX_WINDOW - 1) return refuse(DBF_BAD_FILE, DBF_E_RECORD_LENGTH);

    slot->header_length = header_length;
    slot->record_length = static_cast<std::uint16_t>(sum + 1);
    // `header` is a view of this buffer and must not be used from here on.
    buffer.reset();
    std::size_t window_size = dbf_window_size(sum);
    slot->window_size = static_cast<std::uint16_t>(window_size);
    slot->records_per_window = static_cast<std::uint16_t>((window_size - 1) / slot->record_length);
    if (dbf_allocate_window(*slot) != DBF_OK) return refuse(DBF_FAILED, DBF_E_NO_MEMORY);
    // Set last, so the caller gets a handle only to a slot that is completely filled in.
    out = slot;
    return DBF_OK;
}

// The order matters: the flush comes first, because the stamp depends on what has been written,
// and the file is closed after both. Once the handle is accepted, no failure returns early, so the
// slot is released on each path.
std::uint16_t dbf_close(DbfFile handle) {
    if (dbf_check_handle(handle) != DBF_OK) return DBF_FAILED;
    DbfSlot& slot = *handle;
    std::uint16_t result = DBF_OK;
    if (dbf_window_pending(slot)) {
        // The reason in db_error is the one the flush left. Its own status is replaced by 4, even
        // when a seek was what failed.
        if (dbf_flush(handle) != DBF_OK) result = DBF_WRITE_FAILED;
    }
    if (slot.written) {
        if (!slot.file.seek(static_cast<long>(kDbfYear))) {
            // fail is called only while no earlier failure is recorded, so db_error keeps the
            // reason that belongs to the returned status.
            if (result == DBF_OK) result = fail(DBF_FAILED, DBF_E_CLOSE_SEEK);
        } else {
            // The stamp begins at file offset 1, hence the - 1 on each offset: the record count,
            // at 4 in the file, fills bytes 3 to 6 of the seven.
            std::array<std::uint8_t, kDbfStampLength> stamp{};
            std::uint8_t month, day, year;
            dbf_date_stamp(month, day, year);
            stamp[kDbfYear - 1] = year;
            stamp[kDbfMonth - 1] = month;
            stamp[kDbfDay - 1] = day;
            coding::put_u32le(stamp, kDbfRecordCount - 1, slot.record_count);
            if (!slot.file.write(stamp.data(), stamp.size()) && result == DBF_OK) result = fail(DBF_WRITE_FAILED, DBF_E_CLOSE_WRITE);
        }
    }
    slot.window.reset();
    slot.fields.reset();
    // Closed explicitly because release_slot would drop the file without reporting a failure. The
    // call stands left of the && so that it runs even after an earlier error.
    if (!slot.file.close() && result == DBF_OK) result = fail(DBF_FAILED, DBF_E_CLOSE);
    release_slot(slot);
    return result;
}

// The date returned is the one read at open, even if records have been written since.
std::uint16_t dbf_structure(DbfFile handle, std::uint16_t& data_length, std::uint8_t& month,
                            std::uint8_t& day, std::uint8_t& year, std::uint8_t& field_count,
                            std::span<FieldDef> fields) {
    if (dbf_check_handle(handle) != DBF_OK) return DBF_FAILED;
    const DbfSlot& slot = *handle;
    // Checked before the first output is set, so a refused call leaves the caller's variables as
    // they were.
    if (fields.size() < slot.field_count) return DBF_OUT_OF_RANGE;  // the caller's array is too small
    data_length = static_cast<std::uint16_t>(slot.record_length - 1);
    month = slot.month;
    day = slot.day;
    year = slot.year;
    field_count = slot.field_count;
    for (std::size_t i = 0; i < slot.field_count; ++i) fields[i] = slot.fields[i];
    return DBF_OK;
}
