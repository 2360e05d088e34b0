/*
 * Decodes a store's bytes into header, FAT and directory, follows comment chains through the FAT,
 * and reports broken invariants as text. The header is decoded first because it gives the place
 * and size of the other two. CmtImage::chain is the walk behind comment and chain_state, while
 * cmt_check_store walks the links itself so that it can name the fault and record which entry owns
 * each block.
 */
#include "cmtstore/testing/store_check.h"

#include <fstream>
#include <iterator>
#include <set>
#include <span>
#include <sstream>
#include <utility>

#include "common/coding.h"

namespace {

std::string slurp(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::span<const std::uint8_t> bytes_of(const std::string& s, std::size_t at, std::size_t n) {
    return {reinterpret_cast<const std::uint8_t*>(s.data()) + at, n};
}

}  // namespace

CmtImage cmt_read_image(const std::string& path) { return cmt_image_of(slurp(path)); }

// Given enough bytes for a header, it is filled in even when the FAT or directory does not fit, so
// look at `ok` before using the rest.
CmtImage cmt_image_of(std::string bytes) {
    CmtImage image;
    image.bytes = std::move(bytes);
    const std::string& b = image.bytes;
    if (b.size() < CMT_HEADER_SIZE) return image;
    image.header = cmt_decode_header(bytes_of(b, 0, CMT_HEADER_SIZE));
    const CmtHeader& h = image.header;
    // An empty FAT or directory is read from nowhere: its place may lie anywhere.
    if (h.fatsize > 0 && std::uint64_t{h.fatloc} + h.fatsize > b.size()) return image;
    // Testing i + 1 leaves out an odd last byte, which belongs to no entry: a fatsize of 63 gives
    // 31 entries.
    for (std::size_t i = 0; i + 1 < h.fatsize; i += 2)
        image.fat.push_back(coding::get_i16le(bytes_of(b, h.fatloc, h.fatsize), i));
    if (h.dirused > 0 && std::uint64_t{h.dirloc} + std::uint64_t{h.dirused} * CMT_ENTRY_SIZE > b.size()) return image;
    for (std::size_t i = 0; i < h.dirused; ++i)
        image.dir.push_back(cmt_decode_entry(bytes_of(b, h.dirloc + i * CMT_ENTRY_SIZE, CMT_ENTRY_SIZE)));
    image.ok = true;
    return image;
}

namespace {

// Bytes of block b that belong to the chain, given its FAT entry v (a next-block or last-block value).
std::size_t bytes_in_block(std::int16_t v, std::size_t blocksz) {
    // With 128-byte blocks, a last block marked -40 gives 40 bytes, while FAT_END_FULL and a link
    // to a next block both give 128.
    return v < 0 && v != FAT_END_FULL ? static_cast<std::size_t>(-v) : blocksz;
}

}  // namespace

std::vector<std::size_t> CmtImage::chain(std::int32_t first) const {
    std::vector<std::size_t> blocks;
    if (first < 1 || static_cast<std::size_t>(first) >= fat.size()) return {};
    std::size_t b = static_cast<std::size_t>(first);
    // A chain that repeats no block ends within fat.size() steps, so running out of steps means a
    // loop and gives the empty result.
    for (std::size_t steps = 0; steps <= fat.size(); ++steps) {
        std::int16_t v = fat[b];
        if (v == FAT_FREE || v == FAT_SYSTEM) return {};
        // Only the bytes the block claims must exist, so a file cut short inside the padding of a
        // last block still reads.
        if (std::uint64_t{b} * header.blocksz + bytes_in_block(v, header.blocksz) > bytes.size()) return {};
        blocks.push_back(b);
        if (v < 0) return blocks;
        if (static_cast<std::size_t>(v) >= fat.size()) return {};
        b = static_cast<std::size_t>(v);
    }
    return {};
}

// chain() returns empty both for no chain and for a broken one, so the first entry is looked at
// here to tell them apart. It also checks the last block's count only against the file's length,
// so a count above the block size is caught here.
CmtChain CmtImage::chain_state(std::int32_t first) const {
    if (first < 1 || static_cast<std::size_t>(first) >= fat.size()) return CmtChain::none;
    if (fat[first] == FAT_FREE || fat[first] == FAT_SYSTEM) return CmtChain::none;
    std::vector<std::size_t> blocks = chain(first);
    if (blocks.empty()) return CmtChain::broken;
    std::int16_t last = fat[blocks.back()];
    if (last != FAT_END_FULL && -last > static_cast<int>(header.blocksz)) return CmtChain::broken;
    return CmtChain::intact;
}

std::string CmtImage::comment(std::int32_t first) const {
    std::string out;
    for (std::size_t b : chain(first)) out.append(bytes, b * header.blocksz, bytes_in_block(fat[b], header.blocksz));
    return out;
}

std::string cmt_check_store(const std::string& path, const CmtCheckOptions& options) {
    std::ostringstream problems;
    CmtImage image = cmt_read_image(path);
    const CmtHeader& h = image.header;
    const std::string& bytes = image.bytes;
    if (bytes.size() < CMT_HEADER_SIZE) return "file shorter than a header\n";
    if (h.magic != CMT_MAGIC) problems << "magic is " << h.magic << "\n";
    // This return and the next come first because the code below divides by the block size and
    // relies on the decoded FAT and directory.
    if (h.blocksz < CMT_MIN_BLOCK_SIZE) return problems.str() + "block size below 20\n";
    if (!image.ok) return problems.str() + "directory or FAT lies beyond the file\n";
    const std::uint32_t bs = h.blocksz;
    if (h.dirsize < bs || h.dirsize % bs != 0) problems << "dirsize " << h.dirsize << " is no whole number of blocks\n";
    if (h.fatsize % bs != 0) problems << "fatsize " << h.fatsize << " is no whole number of blocks\n";
    if (h.dirloc % bs != 0 || h.fatloc % bs != 0) problems << "directory or FAT not at a block start\n";
    if (std::uint32_t{h.dirused} * CMT_ENTRY_SIZE > h.dirsize) problems << "dirused passes dirsize\n";
    if (h.dirloc < bs || h.fatloc < bs) problems << "directory or FAT in block 0\n";
    const std::uint32_t dir_from = h.dirloc / bs, dir_to = dir_from + h.dirsize / bs;
    // The FAT's end is rounded up, so a part block still counts as FAT: 200 bytes in 128-byte
    // blocks take two.
    const std::uint32_t fat_from = h.fatloc / bs, fat_to = fat_from + (h.fatsize + bs - 1) / bs;
    if (dir_from < fat_to && fat_from < dir_to) problems << "directory and FAT overlap\n";

    const std::vector<std::int16_t>& fat = image.fat;
    const std::size_t entries = fat.size();
    if (entries == 0 || fat[0] != FAT_SYSTEM) problems << "entry 0 is not FAT_SYSTEM\n";
    auto is_system_block = [&](std::size_t b) {
        return b == 0 || (b >= dir_from && b < dir_to) || (b >= fat_from && b < fat_to);
    };
    for (std::size_t b = 0; b < entries; ++b) {
        if (is_system_block(b) && fat[b] != FAT_SYSTEM) problems << "system block " << b << " not marked\n";
        if (!is_system_block(b) && fat[b] == FAT_SYSTEM) problems << "block " << b << " marked system\n";
    }
    if (dir_to > entries || fat_to > entries) problems << "FAT does not cover the directory and itself\n";

    // owner[b] is the directory entry whose chain reached block b first, or -1. It exposes shared
    // blocks, chains that come back to their own blocks and, after the walks, used blocks that no
    // chain reached.
    std::vector<int> owner(entries, -1);
    std::size_t chains = 0;
    for (std::size_t i = 0; i < image.dir.size(); ++i) {
        std::int32_t first = image.dir[i].fat1st;
        if (first == CMT_NO_CHAIN && options.allow_empty_entries) continue;
        if (first < 1 || static_cast<std::size_t>(first) >= entries) {
            problems << "entry " << i << " has first block " << first << "\n";
            continue;
        }
        ++chains;
        std::size_t b = static_cast<std::size_t>(first);
        for (std::size_t steps = 0;; ++steps) {
            if (steps > entries) {
                problems << "chain of entry " << i << " loops\n";
                break;
            }
            if (owner[b] != -1) {
                problems << "block " << b << " in the chains of entries " << owner[b] << " and " << i << "\n";
                break;
            }
            owner[b] = static_cast<int>(i);
            std::int16_t v = fat[b];
            if (v == FAT_FREE || v == FAT_SYSTEM) {
                problems << "chain of entry " << i << " reaches free or system block " << b << "\n";
                break;
            }
            if (v < 0) {
                // A full last block has to be FAT_END_FULL, so with 128-byte blocks a count of 127
                // passes and 128 is reported.
                if (v != FAT_END_FULL && -v >= static_cast<int>(bs)) problems << "block " << b << " holds " << -v << " bytes\n";
                break;
            }
            if (static_cast<std::size_t>(v) >= entries) {
                problems << "chain of entry " << i << " leaves the FAT at block " << b << "\n";
                break;
            }
            b = static_cast<std::size_t>(v);
        }
    }
    // A chain that ends has one negative entry, so counting these ends gives the chains from the
    // FAT's side alone. Entries accepted without a comment were not counted in `chains`.
    std::size_t fat_chains = 0;
    for (std::size_t b = 1; b < entries; ++b) {
        if (fat[b] < 0 && fat[b] != FAT_FREE) ++fat_chains;
        if (fat[b] != FAT_FREE && fat[b] != FAT_SYSTEM && owner[b] == -1) problems << "block " << b << " is on no chain\n";
    }
    if (fat_chains != chains) problems << "FAT has " << fat_chains << " chains, directory " << chains << "\n";

    if (options.expect_cut) {
        // One past the highest entry that is not free: if that entry is 6 and blocks have 128
        // bytes, the file must be 7 * 128 = 896 bytes long.
        std::size_t last = entries;
        while (last > 0 && fat[last - 1] == FAT_FREE) --last;
        if (bytes.size() != last * bs)
            problems << "file length " << bytes.size() << ", last used block ends at " << last * bs << "\n";
    }
    return problems.str();
}
