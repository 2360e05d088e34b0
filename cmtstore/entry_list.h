// The directory of a store being built by appending (an import, a rebuild): the entries of the
// comments written so far, in order, kept in memory until the store is finished.
#pragma once

#include <cstdint>
#include <memory>
#include <span>

#include "cmtstore/format.h"

// The most entries a directory can hold: its size is a 16-bit byte count.
inline constexpr std::uint32_t CMT_MAX_DIR_ENTRIES = CMT_MAX_BYTES / CMT_ENTRY_SIZE;

// Entries encoded as they will stand in the file. The room for the largest directory (64 KiB) is
// taken at once by allocate(), so a build learns of a lack of memory before it makes any file, and
// appending never allocates.
class CmtEntryList {
public:
    // Takes the room for CMT_MAX_DIR_ENTRIES entries and empties the list. 0, or CMT_E_ENTRY_MEMORY.
    int allocate();
    // Appends `entry`. CMT_E_FINISH_DIR_LIMIT when the list already holds CMT_MAX_DIR_ENTRIES
    // entries; CMT_E_ENTRY_MEMORY when it was never allocated. The list is unchanged on failure.
    int append(const CmtDirEntry& entry);

    std::uint32_t count() const { return count_; }
    // count() * CMT_ENTRY_SIZE bytes.
    std::span<const std::uint8_t> bytes() const { return {bytes_.get(), count_ * CMT_ENTRY_SIZE}; }

private:
    std::unique_ptr<std::uint8_t[]> bytes_;
    std::uint32_t count_ = 0;
};
