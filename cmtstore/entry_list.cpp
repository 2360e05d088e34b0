/*
 * Keeps the entries in file encoding, back to back in one buffer that a repeated allocate()
 * empties and reuses, so bytes() can be written out as it stands.
 */
#include "cmtstore/entry_list.h"

#include <new>

#include "cmtstore/codes.h"

int CmtEntryList::allocate() {
    count_ = 0;
    if (!bytes_) bytes_.reset(new (std::nothrow) std::uint8_t[CMT_MAX_DIR_ENTRIES * CMT_ENTRY_SIZE]);
    return bytes_ ? 0 : CMT_E_ENTRY_MEMORY;
}

int CmtEntryList::append(const CmtDirEntry& entry) {
    if (!bytes_) return CMT_E_ENTRY_MEMORY;
    if (count_ >= CMT_MAX_DIR_ENTRIES) return CMT_E_FINISH_DIR_LIMIT;
    cmt_encode_entry(entry, std::span<std::uint8_t>(bytes_.get() + count_ * CMT_ENTRY_SIZE, CMT_ENTRY_SIZE));
    ++count_;
    return 0;
}
