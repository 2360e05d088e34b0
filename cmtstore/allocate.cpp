// Block allocation and comment chains.
#include <array>
#include <new>

#include "cmtstore/codes.h"
#include "cmtstore/write.h"

std::uint32_t ceil_blocks(std::uint32_t bytes, std::uint32_t block_size) {
    if (block_size == 0) return 0;
    std::uint32_t n = bytes / block_size + (bytes % block_size != 0 ? 1 : 0);
    return n == 0 ? 1 : n;
}

std::int32_t cmt_find_free_block(CmtFile& store) {
    // Every entry below free_hint is known to be in use, so the search starts there; the block found
    // is still the lowest free one.
    std::uint32_t b = store.free_hint < 1 ? 1 : store.free_hint;
    // Long runs of used blocks (a merge's new blocks go past all of them) are passed a group of
    // entries at a time, in a loop the compiler turns into vector compares.
    constexpr std::uint32_t kGroup = 64;
    const std::int16_t* fat = store.fat.data();
    while (b + kGroup <= store.entries()) {
        const std::int16_t* group = fat + b;
        int free = 0;
        for (int k = 0; k < static_cast<int>(kGroup); ++k) free += group[k] == FAT_FREE;
        if (free != 0) break;
        b += kGroup;
    }
    for (; b < store.entries(); ++b) {
        if (store.fat[b] == FAT_FREE) {
            store.free_hint = b;
            return static_cast<std::int32_t>(b);
        }
    }
    store.free_hint = store.entries() < 1 ? 1 : store.entries();
    return NO_FREE_BLOCK;
}

int cmt_grow_fat(CmtFile& store, std::uint32_t new_bytes) {
    if (new_bytes <= store.fatbytes()) return 0;
    if (new_bytes > CMT_MAX_BYTES || new_bytes / 2 > CMT_MAX_FAT_ENTRIES) return CMT_E_FAT_LIMIT;
    try {
        store.fat.resize(new_bytes / 2, FAT_FREE);
    } catch (const std::bad_alloc&) {
        return CMT_E_GROW_MEMORY;
    }
    store.fat_bytes = new_bytes;
    return 0;
}

int cmt_write_block(CmtFile& store, std::span<const std::uint8_t> rest, std::int32_t& block, std::size_t& written) {
    static const std::array<std::uint8_t, CMT_MAX_BYTES> zeros{};
    block = NO_FREE_BLOCK;
    written = 0;
    const std::uint32_t blocksz = store.header.blocksz;
    std::int32_t b = cmt_find_free_block(store);
    if (b == NO_FREE_BLOCK) {
        if (int status = cmt_grow_fat(store, store.fatbytes() + blocksz); status != 0) return status;
        b = cmt_find_free_block(store);
        if (b == NO_FREE_BLOCK) return CMT_E_NO_FREE_BLOCK;
    }
    // Into the file's buffer, at the block's place: blocks written one after the other reach the
    // file in one write.
    const long at = static_cast<long>(store.block_offset(static_cast<std::uint32_t>(b)));
    std::size_t n = rest.size() >= blocksz ? blocksz : rest.size();
    std::int16_t mark = n == blocksz ? FAT_END_FULL : static_cast<std::int16_t>(-static_cast<std::int32_t>(n));
    if (!store.fp.write_at(at, rest.data(), n)) return CMT_E_BLOCK_WRITE;
    if (n < blocksz && !store.fp.write_at(at + static_cast<long>(n), zeros.data(), blocksz - n))
        return CMT_E_BLOCK_WRITE;
    cmt_set_fat_entry(store, static_cast<std::uint32_t>(b), mark);
    block = b;
    written = n;
    return 0;
}

std::int32_t cmt_find_tail(const CmtFile& store, std::int32_t first) {
    if (!cmt_valid_block(store, first)) return -1;
    std::uint32_t b = static_cast<std::uint32_t>(first);
    for (std::uint32_t steps = 0; steps < store.entries(); ++steps) {
        std::int16_t v = store.fat[b];
        if (v < 0) return static_cast<std::int32_t>(b);
        if (v == 0 || static_cast<std::uint32_t>(v) >= store.entries()) return -1;
        b = static_cast<std::uint32_t>(v);
    }
    return -1;
}

int cmt_write_comment(CmtFile& store, std::span<const std::uint8_t> body, std::int16_t& first) {
    if (body.empty() || body.size() > CMT_MAX_BYTES) return CMT_E_COMMENT_LIMIT;
    std::int32_t head = NO_FREE_BLOCK;
    std::size_t n = 0;
    if (int status = cmt_write_block(store, body, head, n); status != 0) return status;
    first = static_cast<std::int16_t>(head);
    std::size_t done = n;
    // The block just written is the chain's tail: the chain is well formed after every step.
    std::int32_t tail = head;
    while (done < body.size()) {
        std::int32_t b = NO_FREE_BLOCK;
        if (int status = cmt_write_block(store, body.subspan(done), b, n); status != 0) return status;
        if (tail < 0 || store.fat[static_cast<std::uint32_t>(tail)] >= 0) return CMT_E_TAIL;
        cmt_set_fat_entry(store, static_cast<std::uint32_t>(tail), static_cast<std::int16_t>(b));
        tail = b;
        done += n;
    }
    return 0;
}

void cmt_free_chain(CmtFile& store, std::int32_t first) {
    if (!cmt_valid_block(store, first)) return;
    std::uint32_t b = static_cast<std::uint32_t>(first);
    for (std::uint32_t steps = 0; steps < store.entries(); ++steps) {
        std::int16_t v = store.fat[b];
        // A free or system block is no part of a chain: it is never freed through one.
        if (v == FAT_FREE || v == FAT_SYSTEM) return;
        cmt_set_fat_entry(store, b, FAT_FREE);
        if (v < 0 || static_cast<std::uint32_t>(v) >= store.entries()) return;
        b = static_cast<std::uint32_t>(v);
    }
}

std::uint32_t cmt_count_chains(const CmtFile& store) {
    std::uint32_t k = 0;
    for (std::int16_t v : store.fat)
        if (v < 0 && v != FAT_FREE) ++k;
    return k;
}

std::uint32_t cmt_find_free_run(const CmtFile& store, std::uint32_t n) {
    std::uint32_t count = 0;
    for (std::uint32_t b = 1; b < store.entries(); ++b) {
        count = store.fat[b] == FAT_FREE ? count + 1 : 0;
        if (count >= n && n > 0) return b - n + 1;
    }
    std::uint32_t at = store.entries() - count;
    return at < 1 ? 1 : at;  // never block 0, the header
}
