#include "cmtstore/lookup.h"

#include <algorithm>
#include <cstring>
#include <type_traits>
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
    // A positioned read through the file's buffer: a chain's blocks that stand together come from
    // one read of the file.
    got = store.fp.read_at(static_cast<long>(store.block_offset(block)), out.data(), out.size());
    return 0;
}

namespace {

// Reads the text blocks of a chain into `out` in chain order: the blocks that follow each other in the
// file are read in one transfer (a run of full blocks, the last of which may be partial). Each block
// cut short by the end of the file reads as blanks ending with a line feed, and `cut` is set; a read
// that fails otherwise gives CMT_E_BLOCK_READ.
class ChainReader {
public:
    ChainReader(CmtFile& store, std::span<std::uint8_t> out) : store_(store), out_(out) {}

    // Adds block b, whose n bytes go to out[pos, pos + n); reads the run before it when b does not
    // follow it.
    int add(std::size_t pos, std::uint32_t b, std::uint32_t n) {
        if (blocks_ > 0 && b == first_ + blocks_) {
            ++blocks_;
            bytes_ += n;
            return 0;
        }
        if (int failed = finish(); failed != 0) return failed;
        pos_ = pos;
        first_ = b;
        blocks_ = 1;
        bytes_ = n;
        return 0;
    }

    // Reads the run still pending.
    int finish() {
        if (blocks_ == 0) return 0;
        std::span<std::uint8_t> part = out_.subspan(pos_, bytes_);
        std::size_t got = 0;
        if (int status = cmt_read_block(store_, part, first_, got); status != 0) return status;
        blocks_ = 0;
        if (got == part.size()) return 0;
        if (store_.fp.error()) return CMT_E_BLOCK_READ;
        const std::size_t blocksz = store_.header.blocksz;
        for (std::size_t at = got / blocksz * blocksz; at < part.size(); at += blocksz) {
            std::span<std::uint8_t> block = part.subspan(at, std::min(blocksz, part.size() - at));
            std::fill(block.begin(), block.end() - 1, static_cast<std::uint8_t>(' '));
            block.back() = '\n';
        }
        cut = true;
        return 0;
    }

    bool cut = false;  // a block was cut short by the end of the file

private:
    CmtFile& store_;
    std::span<std::uint8_t> out_;
    std::size_t pos_ = 0;  // where the run's bytes go in out_
    std::uint32_t first_ = 0;
    std::uint32_t blocks_ = 0;
    std::size_t bytes_ = 0;
};

}  // namespace

int cmt_read_chain(CmtFile& store, std::int32_t first, std::span<std::uint8_t> out) {
    ChainReader reader(store, out);
    std::size_t pos = 0;
    int stopped = 0;
    CmtChainWalk walk = cmt_walk_chain(store, first, [&](std::uint32_t b, std::uint32_t n) {
        if (pos + n > out.size()) return CMT_E_DAMAGED_CHAIN;
        if (int status = reader.add(pos, b, n); status != 0) return status;
        pos += n;
        return 0;
    }, stopped);
    if (stopped != 0) return stopped;
    if (!readable(walk)) return CMT_E_DAMAGED_CHAIN;
    return reader.finish();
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
    ChainReader reader(store, body);
    std::size_t pos = 0;
    for (const auto& [b, n] : blocks) {
        if (int status = reader.add(pos, b, n); status != 0) {
            body = {};
            return status;
        }
        pos += n;
    }
    if (int status = reader.finish(); status != 0) {
        body = {};
        return status;
    }
    past_end = reader.cut;
    return 0;
}
