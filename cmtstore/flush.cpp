// Writing back an open, finished store.
#include <array>
#include <new>

#include "cmtstore/codes.h"
#include "cmtstore/write.h"

namespace {

// Frees the FAT_SYSTEM entries of the `bytes` bytes of blocks that start at file offset `loc`
// (never block 0, the header).
void free_system_blocks(CmtFile& store, std::uint32_t loc, std::uint32_t bytes) {
    const std::uint32_t blocksz = store.header.blocksz;
    std::uint32_t from = loc / blocksz;
    std::uint32_t count = (bytes + blocksz - 1) / blocksz;
    for (std::uint32_t b = from; b < from + count && b < store.entries(); ++b)
        if (b != 0 && store.fat[b] == FAT_SYSTEM) cmt_set_fat_entry(store, b, FAT_FREE);
}

// Grows the FAT until it has an entry for every block below `end`.
int cover_blocks(CmtFile& store, std::uint32_t end) {
    const std::uint32_t blocksz = store.header.blocksz;
    while (store.entries() < end) {
        if (int status = cmt_grow_fat(store, blocksz * ceil_blocks(2 * end, blocksz)); status != 0) return status;
    }
    return 0;
}

}  // namespace

int cmt_flush(CmtFile& store, std::span<const CmtDirEntry> dir) {
    if (!store.fp.is_open()) return CMT_E_FLUSH_NO_HANDLE;
    const std::uint32_t blocksz = store.header.blocksz;
    if (!store.fp.seek(0)) return CMT_E_FLUSH_HEADER_SEEK;
    std::array<std::uint8_t, CMT_HEADER_SIZE> raw{};
    if (store.fp.read(raw.data(), raw.size()) != raw.size()) return CMT_E_FLUSH_HEADER_READ;
    const CmtHeader old = cmt_decode_header(raw);

    // Every entry of the array is written, with or without a comment.
    const std::uint32_t n = static_cast<std::uint32_t>(dir.size() > CMT_MAX_BYTES ? CMT_MAX_BYTES + 1 : dir.size());
    const std::uint32_t need = ceil_blocks(n * CMT_ENTRY_SIZE, blocksz);
    if (n > CMT_MAX_BYTES || need * blocksz > CMT_MAX_BYTES) return CMT_E_FLUSH_DIR_LIMIT;

    free_system_blocks(store, old.dirloc, old.dirsize);

    const std::uint32_t d = cmt_find_free_run(store, need);
    if (!store.fp.seek(static_cast<long>(store.block_offset(d)))) return CMT_E_FLUSH_DIR_SEEK;
    std::vector<std::uint8_t> bytes;
    try {
        bytes.assign(std::size_t{n} * CMT_ENTRY_SIZE, 0);
    } catch (const std::bad_alloc&) {
        return CMT_E_FLUSH_DIR_WRITE;
    }
    for (std::uint32_t i = 0; i < n; ++i)
        cmt_encode_entry(dir[i], std::span<std::uint8_t>(bytes).subspan(std::size_t{i} * CMT_ENTRY_SIZE));
    if (!store.fp.write(bytes.data(), bytes.size())) return CMT_E_FLUSH_DIR_WRITE;
    store.header.dirloc = store.block_offset(d);
    store.header.dirsize = static_cast<std::uint16_t>(need * blocksz);
    store.header.dirused = static_cast<std::uint16_t>(n);

    if (int status = cover_blocks(store, d + need); status != 0) return status;
    for (std::uint32_t b = d; b < d + need; ++b) cmt_set_fat_entry(store, b, FAT_SYSTEM);

    // The old FAT's blocks are freed only now, so the directory never took them. Every system block
    // other than block 0 and the directory just placed is the old FAT's (or, in a store whose old
    // FAT started in its directory's block, left over from it): all are freed, never the new
    // directory's.
    for (std::uint32_t b = 1; b < store.entries(); ++b)
        if (store.fat[b] == FAT_SYSTEM && (b < d || b >= d + need)) cmt_set_fat_entry(store, b, FAT_FREE);

    std::uint32_t m = ceil_blocks(store.fatbytes(), blocksz);
    const std::uint32_t f = cmt_find_free_run(store, m);
    if (!store.fp.seek(static_cast<long>(store.block_offset(f)))) return CMT_E_FLUSH_FAT_SEEK;
    while (f + m > store.entries()) {
        if (int status = cover_blocks(store, f + m); status != 0) return status;
        m = ceil_blocks(store.fatbytes(), blocksz);
    }
    for (std::uint32_t b = f; b < f + m; ++b) cmt_set_fat_entry(store, b, FAT_SYSTEM);

    if (int status = cmt_write_fat(store, CMT_E_FLUSH_FAT_WRITE); status != 0) return status;
    store.header.fatloc = store.block_offset(f);
    store.header.fatsize = static_cast<std::uint16_t>(store.fatbytes());

    if (!store.fp.seek(0)) return CMT_E_FLUSH_HDR_SEEK2;
    cmt_encode_header(store.header, raw);
    if (!store.fp.write(raw.data(), raw.size())) return CMT_E_FLUSH_HEADER_WRITE;
    if (!store.fp.flush()) return CMT_E_FLUSH_BUFFERS;

    std::uint32_t last = store.entries();
    while (last > 0 && store.fat[last - 1] == FAT_FREE) --last;
    if (last < 3) return CMT_E_FLUSH_NO_USED;  // the highest used block is below block 2
    // Cuts the file after its last used block; truncate also commits the new size to the disk.
    if (!store.fp.truncate(static_cast<long>(store.block_offset(last)))) return CMT_E_FLUSH_TRUNCATE;
    return 0;
}
