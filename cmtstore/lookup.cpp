#include "cmtstore/lookup.h"

#include <algorithm>
#include <cstring>
#include <type_traits>
#include <new>

#include "cmtstore/codes.h"

bool cmt_valid_block(const CmtFile& store, std::int32_t block) {
    return block >= 1 && static_cast<std::uint32_t>(block) < store.entries();
}

namespace {

// Walks the chain from `first`, calling visit(block, bytes) for every block that holds comment text.
// Stops at a FAT_FREE or FAT_SYSTEM entry (that block holds nothing) or after a last block. Returns
// CMT_E_DAMAGED_CHAIN for a next block outside the FAT, a loop, a partial value beyond the block, or
// a total past 65535 bytes.
template <class Visit>
int walk_chain(const CmtFile& store, std::int32_t first, Visit visit) {
    if (!cmt_valid_block(store, first)) return 0;
    const std::uint32_t blocksz = store.header.blocksz;
    std::uint32_t total = 0;
    std::uint32_t b = static_cast<std::uint32_t>(first);
    for (std::uint32_t steps = 0; steps < store.entries(); ++steps) {
        std::int16_t v = store.fat[b];
        if (v == FAT_FREE || v == FAT_SYSTEM) return 0;
        std::uint32_t n = blocksz;
        bool last = true;
        if (v < 0 && v != FAT_END_FULL) {
            n = static_cast<std::uint32_t>(-v);
            if (n > blocksz) return CMT_E_DAMAGED_CHAIN;
        } else if (v > 0) {
            if (static_cast<std::uint32_t>(v) >= store.entries()) return CMT_E_DAMAGED_CHAIN;
            last = false;
        }
        total += n;
        if (total > CMT_MAX_BYTES) return CMT_E_DAMAGED_CHAIN;
        if (int status = visit(b, n); status != 0) return status;
        if (last) return 0;
        b = static_cast<std::uint32_t>(v);
    }
    return CMT_E_DAMAGED_CHAIN;  // more steps than the FAT has blocks: the chain loops
}

}  // namespace

int cmt_chain_length(const CmtFile& store, std::int32_t first, std::uint16_t& length) {
    std::uint32_t sum = 0;
    int status = walk_chain(store, first, [&](std::uint32_t, std::uint32_t n) {
        sum += n;
        return 0;
    });
    length = status == 0 ? static_cast<std::uint16_t>(sum) : 0;
    return status;
}

int cmt_read_block(CmtFile& store, std::span<std::uint8_t> out, std::uint32_t block, std::size_t& got) {
    // A positioned read through the file's buffer: a chain's blocks that stand together come from
    // one read of the file.
    got = store.fp.read_at(static_cast<long>(store.block_offset(block)), out.data(), out.size());
    return 0;
}

int cmt_read_chain(CmtFile& store, std::int32_t first, std::span<std::uint8_t> out) {
    const std::size_t blocksz = store.header.blocksz;
    // The blocks that follow each other in the file are read in one transfer: a run of full
    // blocks, the last of which may be partial.
    struct Run {
        std::size_t pos = 0;  // where its bytes go in `out`
        std::uint32_t first = 0;
        std::uint32_t blocks = 0;
        std::size_t bytes = 0;
    } run;
    auto read_run = [&]() -> int {
        if (run.blocks == 0) return 0;
        std::span<std::uint8_t> part = out.subspan(run.pos, run.bytes);
        std::size_t got = 0;
        if (int status = cmt_read_block(store, part, run.first, got); status != 0) return status;
        run.blocks = 0;
        if (got == part.size()) return 0;
        if (store.fp.error()) return CMT_E_BLOCK_READ;
        // Each block cut short by the end of the file reads as blanks ending with a line feed.
        for (std::size_t at = got / blocksz * blocksz; at < part.size(); at += blocksz) {
            std::span<std::uint8_t> block = part.subspan(at, std::min(blocksz, part.size() - at));
            std::fill(block.begin(), block.end() - 1, static_cast<std::uint8_t>(' '));
            block.back() = '\n';
        }
        return 0;
    };
    std::size_t pos = 0;
    int status = walk_chain(store, first, [&](std::uint32_t b, std::uint32_t n) {
        if (pos + n > out.size()) return CMT_E_DAMAGED_CHAIN;
        if (run.blocks > 0 && b == run.first + run.blocks) {
            ++run.blocks;
            run.bytes += n;
        } else {
            if (int failed = read_run(); failed != 0) return failed;
            run = Run{pos, b, 1, n};
        }
        pos += n;
        return 0;
    });
    return status != 0 ? status : read_run();
}

int cmt_read_comment(CmtFile& store, std::int32_t first, std::vector<std::uint8_t>& body) {
    body.clear();
    std::uint16_t length = 0;
    if (int status = cmt_chain_length(store, first, length); status != 0) return status;
    if (length == 0) return 0;
    try {
        body.assign(length, 0);
    } catch (const std::bad_alloc&) {
        body = {};
        return CMT_E_COMMENT_MEMORY;
    }
    if (int status = cmt_read_chain(store, first, body); status != 0) {
        body = {};
        return status;
    }
    return 0;
}

bool cmt_read_entry(CmtFile& store, std::uint32_t index, CmtDirEntry& entry) {
    std::uint64_t at = std::uint64_t{store.header.dirloc} + std::uint64_t{CMT_ENTRY_SIZE} * index;
    if (at > 0x7FFFFFFF) return false;
    std::uint8_t raw[CMT_ENTRY_SIZE];
    if (store.fp.read_at(static_cast<long>(at), raw, sizeof raw) != sizeof raw) return false;
    entry = cmt_decode_entry(raw);
    return true;
}

bool cmt_entry_matches(const CmtDirEntry& key, const CmtDirEntry& entry) {
    if (key.iout != CMT_NO_INSTRUCTION && key.iout != entry.iout) return false;
    if (key.rung() != 0 && key.rung() != entry.rung()) return false;
    return key.hash == 0 || key.hash == entry.hash;
}

std::size_t cmt_find_entry(const CmtDirEntry& key, std::span<const CmtDirEntry> dir) {
    // cmt_entry_matches as one compare of the fields the key names: an entry, seen as a 64-bit
    // word, matches when its bits under the key's mask equal the key's.
    static_assert(sizeof(CmtDirEntry) == sizeof(std::uint64_t) && std::is_trivially_copyable_v<CmtDirEntry>);
    CmtDirEntry mask_fields{0, 0, 0, 0, 0};
    if (key.iout != CMT_NO_INSTRUCTION) mask_fields.iout = 0xFF;
    if (key.rung() != 0) mask_fields.rnum = 0x1FFF;
    if (key.hash != 0) mask_fields.hash = 0xFFFF;
    std::uint64_t mask = 0, want = 0;
    std::memcpy(&mask, &mask_fields, sizeof mask);
    std::memcpy(&want, &key, sizeof want);
    want &= mask;
    for (std::size_t i = 0; i < dir.size(); ++i) {
        std::uint64_t entry = 0;
        std::memcpy(&entry, &dir[i], sizeof entry);
        if ((entry & mask) == want) return i;
    }
    return dir.size();
}
