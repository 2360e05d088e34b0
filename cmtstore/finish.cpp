// Finishing a store built by appending: directory and FAT go after the last comment block.
#include <array>
#include <new>
#include <vector>

#include "cmtstore/codes.h"
#include "cmtstore/write.h"

namespace {

// Grows the FAT until it has an entry for every block below `end`.
int cover_blocks(CmtFile& store, std::uint32_t avail_needed, std::uint32_t from) {
    const std::uint32_t blocksz = store.header.blocksz;
    while (store.entries() < from + avail_needed) {
        std::uint32_t avail = store.entries() > from ? store.entries() - from : 0;
        // The new size in bytes, at two bytes an entry, rounded up to whole blocks. With 128-byte
        // blocks, 64 entries, from 63 and 2 needed, one entry is missing: 2 * 65 = 130 bytes
        // become 256.
        std::uint32_t want = blocksz * ceil_blocks(2 * (avail_needed - avail + store.entries()), blocksz);
        if (int status = cmt_grow_fat(store, want); status != 0) return status;
    }
    return 0;
}

}  // namespace

int cmt_finish_new(CmtFile& store, const CmtEntryList& entries) {
    const std::uint32_t blocksz = store.header.blocksz;
    if (!store.fp.seek(0, plat::Whence::end)) return CMT_E_FINISH_STORE_SEEK;
    long end = store.fp.tell();
    if (end < 0) return CMT_E_FINISH_STORE_SEEK;
    if (end < static_cast<long>(CMT_HEADER_SIZE)) return CMT_E_FINISH_SHORT;
    const std::uint32_t dirloc = static_cast<std::uint32_t>(end);

    const std::span<const std::uint8_t> bytes = entries.bytes();
    const auto copied = static_cast<std::uint32_t>(bytes.size());
    const std::uint32_t dirused = entries.count();
    const std::uint32_t need = ceil_blocks(copied, blocksz);
    // The rounded size must fit the header's 16-bit dirsize. With 128-byte blocks, 511 blocks
    // (65408 bytes) pass and 512 (65536) do not, so a list that append() accepted can still be
    // refused here.
    if (dirused > CMT_MAX_BYTES || need * blocksz > CMT_MAX_BYTES) return CMT_E_FINISH_DIR_LIMIT;
    if (!bytes.empty() && !store.fp.write(bytes.data(), bytes.size())) return CMT_E_FINISH_DIR_WRITE;

    // Pad the directory to its reserved blocks (one block when it is empty), so the FAT starts
    // after them.
    std::uint32_t length = dirloc + copied;
    // With 128-byte blocks, a directory of 24 bytes at 640 ends at 664 and is padded to 768.
    std::uint32_t target = length % blocksz == 0 ? length : length + (blocksz - length % blocksz);
    if (copied == 0 && target == dirloc) target += blocksz;
    static const std::array<std::uint8_t, CMT_MAX_BYTES> zeros{};
    if (target > length && !store.fp.write(zeros.data(), target - length)) return CMT_E_FINISH_DIR_WRITE;

    store.header.dirloc = dirloc;
    store.header.fatloc = target;
    store.header.dirused = static_cast<std::uint16_t>(dirused);
    store.header.dirsize = static_cast<std::uint16_t>(need * blocksz);

    // The first free entry is taken for the block at the old end of the file, which holds only
    // while the comment blocks fill the FAT without a gap.
    std::uint32_t i = 0;
    while (i < store.entries() && store.fat[i] != FAT_FREE) ++i;
    if (int status = cover_blocks(store, need, i); status != 0) return status;
    for (std::uint32_t b = i; b < i + need; ++b) cmt_set_fat_entry(store, b, FAT_SYSTEM);
    i += need;

    // The FAT must also mark its own blocks, and growing it for them can make it need more, so m
    // is worked out again until all fit. With 128-byte blocks, 64 entries and i at 64, one block
    // is asked for; the FAT grows to 256 bytes and then needs two.
    std::uint32_t m = ceil_blocks(store.fatbytes(), blocksz);
    while (store.entries() < i + m) {
        if (int status = cover_blocks(store, m, i); status != 0) return status;
        m = ceil_blocks(store.fatbytes(), blocksz);
    }
    for (std::uint32_t b = i; b < i + m; ++b) cmt_set_fat_entry(store, b, FAT_SYSTEM);

    // cmt_write_fat does not seek: the FAT lands at fatloc because the file still stands right
    // after the padded directory.
    if (int status = cmt_write_fat(store, CMT_E_FINISH_FAT_WRITE); status != 0) return status;
    // The header goes last, once the directory and the FAT it points to have been written, and
    // fatsize is set only now that the FAT has stopped growing.
    if (!store.fp.seek(0)) return CMT_E_FINISH_HEADER_SEEK;
    store.header.fatsize = static_cast<std::uint16_t>(store.fatbytes());
    std::array<std::uint8_t, CMT_HEADER_SIZE> raw{};
    cmt_encode_header(store.header, raw);
    if (!store.fp.write(raw.data(), raw.size())) return CMT_E_FINISH_HEADER_WRITE;
    return 0;
}

int cmt_finish_appended(CmtFile& store, const std::string& path, const CmtEntryList& entries, int reopen_failure) {
    // The comment blocks count as written only once their file closed cleanly.
    if (!store.fp.close() || !(store.fp = CmtBlockFile::open(path, plat::Mode::update))) return reopen_failure;
    return cmt_finish_new(store, entries);
}

// Writes at the current file position, and returns the caller's code for lack of memory as well as
// for a failed write.
int cmt_write_fat(CmtFile& store, int failure) {
    std::vector<std::uint8_t> bytes;
    try {
        bytes.assign(store.fatbytes(), 0);
    } catch (const std::bad_alloc&) {
        return failure;
    }
    cmt_encode_fat(store.fat, bytes);
    return store.fp.write(bytes.data(), bytes.size()) ? 0 : failure;
}
