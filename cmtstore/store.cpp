/*
 * Opens, creates and closes comment stores, keeping each store's header and FAT in memory beside
 * its open file. Opening goes from the header to the FAT it locates and then, where asked for, to
 * the directory, and each step relies on sizes the one before has read. A failed open ends in
 * cmt_close, so the caller gets a status and an empty, reusable store. Creating writes only block
 * 0; the new FAT exists in memory until the store is finished.
 */
#include "cmtstore/store.h"

#include <array>
#include <new>

#include "cmtstore/codes.h"
#include "common/coding.h"
#include "common/file_names.h"

// The hint only moves down here: freeing block 5 while it stands at 9 makes it 5, while freeing
// block 12 leaves it. It stops at 1 because block 0 holds the header. The block must lie within
// the loaded FAT, as the index is not checked.
void cmt_set_fat_entry(CmtFile& store, std::uint32_t block, std::int16_t value) {
    store.fat[block] = value;
    if (value == FAT_FREE && block < store.free_hint) store.free_hint = block < 1 ? 1 : block;
}

// Needs the header already decoded. A failure leaves the FAT empty but the file open; cmt_open
// does the closing.
int cmt_load_fat(CmtFile& store) {
    store.fat.clear();
    store.fat_bytes = 0;
    store.free_hint = 1;
    if (!store.fp.is_open()) return CMT_E_FAT_NO_FILE;
    if (!store.fp.seek(static_cast<long>(store.header.fatloc))) return CMT_E_FAT_SEEK;
    std::size_t count = store.header.fatsize / 2;
    std::vector<std::uint8_t> bytes;
    try {
        bytes.resize(store.header.fatsize);
        store.fat.resize(count);
    } catch (const std::bad_alloc&) {
        store.fat = {};
        return CMT_E_FAT_MEMORY;
    }
    if (store.fp.read(bytes.data(), bytes.size()) != bytes.size()) {
        store.fat = {};
        return CMT_E_FAT_READ;
    }
    // Entries are signed, so chain end marks come out negative: bytes FB FF give -5.
    for (std::size_t i = 0; i < count; ++i) store.fat[i] = coding::get_i16le(bytes, 2 * i);
    store.fat_bytes = store.header.fatsize;
    return 0;
}

int cmt_open(const std::string& path, CmtFile& store) {
    cmt_close(store);
    store.fp = CmtBlockFile::open(path, plat::Mode::update);
    if (!store.fp) return CMT_E_OPEN;
    std::array<std::uint8_t, CMT_HEADER_SIZE> raw{};
    int status = 0;
    if (store.fp.read(raw.data(), raw.size()) != raw.size()) {
        status = CMT_E_HEADER_READ;
    } else {
        store.header = cmt_decode_header(raw);
        if (store.header.magic != CMT_MAGIC) status = CMT_E_MAGIC;
        else if (store.header.blocksz < CMT_MIN_BLOCK_SIZE) status = CMT_E_BLOCK_SIZE;
        else if (store.header.blocksz > CMT_MAX_BLOCK_SIZE) status = CMT_E_BLOCK_SIZE_LARGE;
        else status = cmt_load_fat(store);
    }
    if (status != 0) cmt_close(store);
    return status;
}

std::string cmt_store_name(const std::string& base) {
    return find_companion(base, ".CMT", extension_case(base));
}

int cmt_open_with_directory(const std::string& base, CmtFile& store, std::vector<CmtDirEntry>& dir) {
    return cmt_open_with_directory_at(cmt_store_name(base), store, dir);
}

int cmt_open_with_directory_at(const std::string& path, CmtFile& store, std::vector<CmtDirEntry>& dir) {
    dir.clear();
    int status = cmt_open(path, store);
    // With 8-byte entries, a dirsize of 128 admits 16 of them; a dirused of 17 needs 136 bytes and
    // is refused before anything is allocated or read.
    if (status == 0 && std::uint32_t{store.header.dirused} * CMT_ENTRY_SIZE > store.header.dirsize)
        status = CMT_E_DIR_SPACE;
    std::vector<std::uint8_t> bytes;
    if (status == 0) {
        try {
            bytes.resize(std::size_t{store.header.dirused} * CMT_ENTRY_SIZE);
            dir.reserve(store.header.dirused);
        } catch (const std::bad_alloc&) {
            status = CMT_E_DIR_MEMORY;
        }
    }
    if (status == 0 && !store.fp.seek(static_cast<long>(store.header.dirloc))) status = CMT_E_DIR_SEEK;
    if (status == 0 && store.fp.read(bytes.data(), bytes.size()) != bytes.size()) status = CMT_E_DIR_READ;
    if (status != 0) {
        cmt_close(store);
        dir = {};
        return status;
    }
    // The space was reserved above, so these appends cannot run out of memory outside the try
    // block.
    for (std::size_t i = 0; i < store.header.dirused; ++i)
        dir.push_back(cmt_decode_entry(std::span<const std::uint8_t>(bytes).subspan(i * CMT_ENTRY_SIZE)));
    return 0;
}

// The fields are reset even when closing the file fails, so the store can be reused whatever the
// status. An already closed store gives 0.
int cmt_close(CmtFile& store) {
    bool ok = true;
    if (store.fp.is_open()) ok = store.fp.close();
    store.fat = {};
    store.fat_bytes = 0;
    store.header = CmtHeader{};
    store.free_hint = 1;
    return ok ? 0 : CMT_E_CLOSE;
}

int cmt_close_with_directory(CmtFile& store, std::vector<CmtDirEntry>& dir) {
    int status = cmt_close(store);
    dir = {};
    return status;
}

int cmt_create(const std::string& path, CmtFile& store, std::uint16_t block_size, std::uint16_t fat_blocks) {
    cmt_close(store);
    // Computed in 32 bits so the limit check sees the true size: 128 x 512 is 65536, which would
    // wrap to 0 in the header's 16-bit field.
    std::uint32_t fat_bytes = std::uint32_t{block_size} * fat_blocks;
    if (block_size < CMT_MIN_BLOCK_SIZE) return CMT_E_BLOCK_SIZE;  // block 0 could not hold the header
    if (block_size > CMT_MAX_BLOCK_SIZE) return CMT_E_BLOCK_SIZE_LARGE;
    if (fat_bytes > CMT_MAX_BYTES) return CMT_E_FAT_LIMIT;
    store.fp = CmtBlockFile::open(path, plat::Mode::create);
    if (!store.fp) return CMT_E_CREATE;

    store.header = CmtHeader{};
    store.header.dirsize = block_size;
    store.header.fatsize = static_cast<std::uint16_t>(fat_bytes);
    store.header.blocksz = block_size;

    std::vector<std::uint8_t> block0;
    try {
        block0.assign(block_size, 0);
    } catch (const std::bad_alloc&) {
        cmt_close(store);
        return CMT_E_CREATE_WRITE;
    }
    cmt_encode_header(store.header, block0);
    if (!store.fp.write(block0.data(), block_size)) {
        cmt_close(store);
        return CMT_E_CREATE_WRITE;
    }
    try {
        store.fat.assign(fat_bytes / 2, FAT_FREE);
    } catch (const std::bad_alloc&) {
        cmt_close(store);
        return CMT_E_CREATE_MEMORY;
    }
    // Marking block 0 as taken keeps the header from being handed out as a free block. With
    // fat_blocks 0 the FAT is empty and has no entry to mark.
    if (!store.fat.empty()) store.fat[0] = FAT_SYSTEM;
    store.fat_bytes = fat_bytes;
    store.free_hint = 1;
    return 0;
}
