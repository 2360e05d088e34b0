#include "cmtstore/lookup.h"

#include <new>
#include <utility>

#include "cmtstore/codes.h"

bool cmt_valid_block(const CmtFile& store, std::int32_t block) {
    return block >= 1 && static_cast<std::uint32_t>(block) < store.entries();
}

bool cmt_names_chain(const CmtFile& store, std::int32_t first) {
    if (!cmt_valid_block(store, first)) return false;
    const std::int16_t v = store.fat[static_cast<std::uint32_t>(first)];
    return v != FAT_FREE && v != FAT_SYSTEM;
}

namespace {

// The strict readers accept a chain that ends at its last block or at a free or system block (an
// empty chain, or one cut there); any other end is damage.
bool readable(const CmtChainWalk& walk) {
    return walk.end == CmtChainEnd::last_block || walk.end == CmtChainEnd::free_or_system;
}

}  // namespace

int cmt_chain_length(const CmtFile& store, std::int32_t first, std::uint16_t& length) {
    std::uint32_t sum = 0;
    int stopped = 0;
    CmtChainWalk walk = cmt_walk_chain(store, first, [&](std::uint32_t, std::uint32_t n) {
        sum += n;
        return 0;
    }, stopped);
    const bool ok = readable(walk);
    length = ok ? static_cast<std::uint16_t>(sum) : 0;
    return ok ? 0 : CMT_E_DAMAGED_CHAIN;
}

int cmt_read_block(CmtFile& store, std::span<std::uint8_t> out, std::uint32_t block, std::size_t& got) {
    got = 0;
    if (!store.fp.seek(static_cast<long>(store.block_offset(block)))) return CMT_E_BLOCK_READ_SEEK;
    got = store.fp.read(out.data(), out.size());
    return 0;
}

namespace {

// Reads the n bytes of text of block b into `part`. A block cut short by the end of the file reads as
// blanks ending with a line feed (`short_read` is set); a read that fails otherwise gives
// CMT_E_BLOCK_READ. `file_pos` is where the file stands after the last block read (-1 when not known):
// a chain that goes on in the next block is read on without a seek, which would drop the file's read
// buffer.
int read_text_block(CmtFile& store, std::uint32_t b, std::span<std::uint8_t> part, long& file_pos, bool& short_read) {
    const std::size_t n = part.size();
    std::size_t got = 0;
    const long at = static_cast<long>(store.block_offset(b));
    if (file_pos == at) {
        got = store.fp.read(part.data(), n);
    } else if (int status = cmt_read_block(store, part, b, got); status != 0) {
        return status;
    }
    file_pos = got == n && n == store.header.blocksz ? at + static_cast<long>(n) : -1;
    if (got < n && store.fp.error()) return CMT_E_BLOCK_READ;
    if (got < n && n > 0) {
        for (std::size_t i = 0; i + 1 < n; ++i) part[i] = ' ';
        part[n - 1] = '\n';
        short_read = true;
    }
    return 0;
}

}  // namespace

int cmt_read_chain(CmtFile& store, std::int32_t first, std::span<std::uint8_t> out) {
    std::size_t pos = 0;
    long file_pos = -1;
    bool short_read = false;
    int stopped = 0;
    CmtChainWalk walk = cmt_walk_chain(store, first, [&](std::uint32_t b, std::uint32_t n) {
        if (pos + n > out.size()) return CMT_E_DAMAGED_CHAIN;
        if (int status = read_text_block(store, b, out.subspan(pos, n), file_pos, short_read); status != 0)
            return status;
        pos += n;
        return 0;
    }, stopped);
    if (stopped != 0) return stopped;
    return readable(walk) ? 0 : CMT_E_DAMAGED_CHAIN;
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
    if (at > 0x7FFFFFFF || !store.fp.seek(static_cast<long>(at))) return false;
    std::uint8_t raw[CMT_ENTRY_SIZE];
    if (store.fp.read(raw, sizeof raw) != sizeof raw) return false;
    entry = cmt_decode_entry(raw);
    return true;
}

bool cmt_entry_matches(const CmtDirEntry& key, const CmtDirEntry& entry) {
    if (key.iout != CMT_NO_INSTRUCTION && key.iout != entry.iout) return false;
    if (key.rung() != 0 && key.rung() != entry.rung()) return false;
    return key.hash == 0 || key.hash == entry.hash;
}

std::size_t cmt_find_entry(const CmtDirEntry& key, std::span<const CmtDirEntry> dir) {
    for (std::size_t i = 0; i < dir.size(); ++i)
        if (cmt_entry_matches(key, dir[i])) return i;
    return dir.size();
}

int cmt_salvage_comment(CmtFile& store, std::int32_t first, std::vector<std::uint8_t>& body, CmtChainWalk& walk,
                        bool& past_end, CmtSalvageBlocks& taken) {
    body.clear();
    past_end = false;
    constexpr int kLoops = -1, kJoins = -2, kPastEnd = -3;
    if (taken.file_length < 0 && (taken.file_length = store.fp.size()) < 0) return CMT_E_FILE_LENGTH;
    const std::uint64_t length = static_cast<std::uint64_t>(taken.file_length);
    std::vector<std::pair<std::uint32_t, std::uint32_t>> blocks;  // (block, bytes) in chain order
    std::uint32_t total = 0;
    try {
        if (taken.owner.size() < store.entries()) taken.owner.resize(store.entries(), 0);
        const std::uint32_t mark = ++taken.comments;
        int stopped = 0;
        walk = cmt_walk_chain(store, first, [&](std::uint32_t b, std::uint32_t n) {
            if (taken.owner[b] == mark) return kLoops;
            if (taken.owner[b] != 0) return kJoins;
            if (store.block_offset(b) >= length) return kPastEnd;
            taken.owner[b] = mark;
            blocks.emplace_back(b, n);
            total += n;
            return 0;
        }, stopped);
        if (stopped == kLoops) walk.end = CmtChainEnd::loops;
        if (stopped == kJoins) walk.end = CmtChainEnd::joins;
        if (stopped == kPastEnd) walk.end = CmtChainEnd::past_end;
        // A last block that claims more than a block holds still holds a block of text.
        if (walk.end == CmtChainEnd::oversize && taken.owner[walk.block] == 0 && store.block_offset(walk.block) < length &&
            total + store.header.blocksz <= CMT_MAX_BYTES) {
            taken.owner[walk.block] = mark;
            blocks.emplace_back(walk.block, store.header.blocksz);
            total += store.header.blocksz;
        }
        body.assign(total, 0);
    } catch (const std::bad_alloc&) {
        body = {};
        return CMT_E_COMMENT_MEMORY;
    }
    std::size_t pos = 0;
    long file_pos = -1;
    for (const auto& [b, n] : blocks) {
        if (int status = read_text_block(store, b, std::span<std::uint8_t>(body).subspan(pos, n), file_pos, past_end);
            status != 0) {
            body = {};
            return status;
        }
        pos += n;
    }
    return 0;
}
