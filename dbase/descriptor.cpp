// The descriptor record structure and the creation, opening and closing of a descriptor database.
#include "dbase/descriptor.h"

#include "btree/format.h"
#include "common/db_error.h"
#include "common/file_names.h"
#include "plc2/address.h"

namespace {

// Starting from an all-zero FieldDef pads the name with zero bytes and leaves every member not set
// here at zero. A name longer than DBF_MAX_NAME_LENGTH would be cut without a message.
constexpr FieldDef def(const char* name, char type, std::uint8_t width) {
    FieldDef d{};
    for (std::size_t i = 0; i < DBF_MAX_NAME_LENGTH && name[i] != '\0'; ++i) d.name[i] = name[i];
    d.type = type;
    d.width = width;
    return d;
}

}  // namespace

// The widths must add up to DESCRIPTOR_DATA_LENGTH and agree with the kCol places in the header:
// 15 + 6 * 13 + 1 + 11 + 3 + 3 * 10 = 138.
const std::array<FieldDef, DESCRIPTOR_FIELD_COUNT> DESCRIPTOR_FIELDS = {
    def("ADDRESS", 'C', 15),  def("TAGNAME", 'C', 13),  def("PERMTXT1", 'C', 13), def("PERMTXT2", 'C', 13),
    def("PERMTXT3", 'C', 13), def("PERMTXT4", 'C', 13), def("PERMTXT5", 'C', 13), def("CROSSREF", 'C', 1),
    def("DRAWREF", 'C', 11),  def("OPCODE", 'C', 3),    def("LONGTXT", 'M', 10),  def("USERMEMO", 'M', 10),
    def("BLOCKTXT", 'M', 10),
};

// Sums the widths of the fields before i, so descriptor_column(7) is 15 + 6 * 13 = 93. An i past
// the table gives the whole length, 138, instead of reading beyond the array.
std::size_t descriptor_column(std::size_t i) {
    std::size_t at = 0;
    for (std::size_t k = 0; k < i && k < DESCRIPTOR_FIELD_COUNT; ++k) at += DESCRIPTOR_FIELDS[k].width;
    return at;
}

void desc_install_key_order() { ix_compare_user = compare_plc2_address; }

std::uint16_t desc_create_files(const std::string& data_path, const std::string& index_path,
                                const std::string& memo_path) {
    if (dbf_create(data_path, DESCRIPTOR_FIELDS) != DBF_OK) return DESC_CREATE_DATA;
    if (ix_create(index_path, DESCRIPTOR_INDEX_TITLE, DESCRIPTOR_KEY_LENGTH, 'U') != IX_OK) return DESC_CREATE_INDEX;
    if (dbt_create(memo_path) != DBF_OK) return DESC_CREATE_MEMO;
    return DBF_OK;
}

std::uint16_t desc_create(const std::string& base) {
    // The case is settled once from the base name, so the three new files get extensions of the
    // same case.
    const ExtensionCase letters = created_case(base);
    return desc_create_files(companion_name(base, ".DBF", letters), companion_name(base, ".AN2", letters),
                             companion_name(base, ".DBT", letters));
}

std::uint16_t desc_open_files(const std::string& data_path, const std::string& index_path, DbfFile& data,
                              IndexFile*& index) {
    // The handles are emptied first and set only after the last check, so each failure return
    // leaves them empty.
    data = nullptr;
    index = nullptr;
    desc_install_key_order();
    DbfFile d = nullptr;
    if (dbf_open(data_path, d) != DBF_OK) return DESC_OPEN_DATA;
    // Records move as DescriptorRecords: other records would be cut short or read past.
    std::uint16_t data_length = 0;
    std::uint8_t month, day, year, fields;
    std::array<FieldDef, DBF_MAX_FIELDS> defs{};
    // Only the total length is compared: an ADDRESS of width 14 gives 137 and is refused.
    // data_length is looked at only after dbf_structure has succeeded.
    if (dbf_structure(d, data_length, month, day, year, fields, defs) != DBF_OK ||
        data_length != DESCRIPTOR_DATA_LENGTH) {
        dbf_close(d);
        // Set after the close, so that this is the code the caller finds in db_error.
        fail(DBF_BAD_FILE, DESC_E_DATA_FORMAT);
        return DESC_OPEN_DATA;
    }
    IndexFile* x = nullptr;
    if (ix_open(index_path, x) != IX_OK) {
        dbf_close(d);
        return DESC_OPEN_INDEX;
    }
    // Every key the operations hand the index is a 6-byte address compared as one: an index of other
    // keys would have them read or written past their end.
    int key_length = 0, key_type = 0;
    // Both tests are needed: a 6-byte key of type C passes the first, an 8-byte user key the
    // second.
    if (ix_key_format(x, key_length, key_type) != IX_OK || key_length != static_cast<int>(DESCRIPTOR_KEY_LENGTH) ||
        key_type != ixfmt::kTypeUser) {
        ix_close(x);
        dbf_close(d);
        fail(DBF_FAILED, DESC_E_INDEX_FORMAT);
        return DESC_OPEN_INDEX;
    }
    data = d;
    index = x;
    return DBF_OK;
}

std::uint16_t desc_open(const std::string& base, DbfFile& data, IndexFile*& index) {
    return desc_open_files(find_companion(base, ".DBF", extension_case(base)),
                           find_companion(base, ".AN2", extension_case(base)), data, index);
}

std::uint16_t desc_close(DbfFile& data, IndexFile*& index) {
    // With one handle empty the other stays open, and the caller still has to close it.
    if (data == nullptr || index == nullptr) return DESC_EMPTY_HANDLE;
    int index_status = ix_close(index);
    index = nullptr;
    // The data file is closed whatever the index close returned; the two results are judged
    // together only at the end.
    std::uint16_t data_status = dbf_close(data);
    data = nullptr;
    return index_status == IX_OK && data_status == DBF_OK ? DBF_OK : DESC_CLOSE_FAILED;
}

int desc_create_work(const std::string& data_path, const std::string& index_path, const char* title) {
    if (dbf_create(data_path, DESCRIPTOR_FIELDS) != DBF_OK) return DESC_WORK_FAILED;
    if (ix_create(index_path, title, DESCRIPTOR_KEY_LENGTH, 'U') != IX_OK) return DESC_WORK_FAILED;
    return DESC_WORK_DONE;
}

int desc_open_work(const std::string& data_path, const std::string& index_path, DbfFile& data,
                   IndexFile*& index) {
    desc_install_key_order();
    // Neither the record length nor the key format is compared here as in desc_open_files, so the
    // caller must pass files that have the descriptor layout.
    if (dbf_open(data_path, data) != DBF_OK) return DESC_WORK_FAILED;
    if (ix_open(index_path, index) != IX_OK) return DESC_WORK_FAILED;
    return DESC_WORK_DONE;
}
