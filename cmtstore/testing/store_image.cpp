/*
 * Makes store files as bytes in two ways and reads bytes back into plain fields. build() puts each
 * block where the Layout says, while rebuilt() works out the placement itself: comment blocks from
 * 1, then the directory, then the FAT, which may have to grow to cover them all. Both encode
 * through put_entry and put_header; parse() goes the other way, through the test reader's image
 * and its chain walk.
 */
#include "cmtstore/testing/store_image.h"

#include <cstring>

#include "cmtstore/testing/store_check.h"
#include "common/coding.h"

namespace storeimage {

namespace {

using Bytes = std::vector<std::uint8_t>;

void put_entry(Bytes& out, std::size_t at, const Entry& e) {
    coding::put_u16le(out, at + kEntryRnum, e.rnum);
    // The unsigned cast keeps the bit pattern of a negative first block, so -1 is stored as
    // 0xFFFF.
    coding::put_u16le(out, at + kEntryFat1st, static_cast<std::uint16_t>(e.fat1st));
    out[at + kEntryIout] = e.iout;
    out[at + kEntryPacked] = e.packed;
    coding::put_u16le(out, at + kEntryHash, e.hash);
}

void put_header(Bytes& out, std::uint16_t dirsize, std::uint32_t dirloc, std::uint16_t fatsize,
                std::uint32_t fatloc, std::uint16_t dirused, std::uint16_t blocksz) {
    coding::put_u16le(out, kHeaderMagic, CMT_MAGIC);
    coding::put_u16le(out, kHeaderDirSize, dirsize);
    coding::put_u32le(out, kHeaderDirLoc, dirloc);
    coding::put_u16le(out, kHeaderFatSize, fatsize);
    coding::put_u32le(out, kHeaderFatLoc, fatloc);
    coding::put_u16le(out, kHeaderDirUsed, dirused);
    coding::put_u16le(out, kHeaderBlockSize, blocksz);
    coding::put_u16le(out, kHeaderRevision, 0);
}

std::string as_string(const Bytes& b) { return std::string(b.begin(), b.end()); }

// At least one block, so an empty directory still gets its own: with 128-byte blocks, 0 and 128
// bytes give 1, and 129 bytes give 2.
int ceil_blocks(long bytes, int blocksz) {
    long n = (bytes + blocksz - 1) / blocksz;
    return n < 1 ? 1 : static_cast<int>(n);
}

}  // namespace

std::string body(const std::vector<std::string>& lines) {
    std::string text;
    for (const auto& line : lines) text += line + "\n";
    std::uint16_t count = static_cast<std::uint16_t>(lines.size());
    return std::string{static_cast<char>(count & 0xFF), static_cast<char>(count >> 8)} + text;
}

// Block numbers from the layout are used directly as indexes, so they must lie inside both the FAT
// and total_blocks.
std::string build(const Layout& l) {
    const int a = l.blocksz;
    Bytes out(static_cast<std::size_t>(l.total_blocks) * a, 0);
    std::vector<std::int16_t> fat(static_cast<std::size_t>(l.fat_blocks) * a / 2, kFree);
    fat[0] = FAT_SYSTEM;
    for (int i = 0; i < l.dir_blocks; ++i) fat[l.dir_block + i] = FAT_SYSTEM;
    for (int i = 0; i < l.fat_blocks; ++i) fat[l.fat_block + i] = FAT_SYSTEM;
    std::size_t at = static_cast<std::size_t>(l.dir_block) * a;
    for (const Comment& c : l.comments) {
        Entry e = c.entry;
        e.fat1st = c.blocks.empty() ? e.fat1st : static_cast<std::int16_t>(c.blocks[0]);
        put_entry(out, at, e);
        at += CMT_ENTRY_SIZE;
        std::size_t pos = 0;
        // A body of 300 bytes on blocks 4, 6, 5 of 128 bytes is split into 128, 128 and 44, which
        // makes fat[4] = 6, fat[6] = 5 and fat[5] = -44. A last piece of exactly 128 bytes is
        // marked kEndFull instead.
        for (std::size_t k = 0; k < c.blocks.size(); ++k) {
            std::size_t n = std::min<std::size_t>(a, c.body.size() - pos);
            std::memcpy(out.data() + static_cast<std::size_t>(c.blocks[k]) * a, c.body.data() + pos, n);
            pos += n;
            if (k + 1 < c.blocks.size()) fat[c.blocks[k]] = static_cast<std::int16_t>(c.blocks[k + 1]);
            else fat[c.blocks[k]] = n == static_cast<std::size_t>(a) ? kEndFull : static_cast<std::int16_t>(-n);
        }
    }
    std::size_t fat_at = static_cast<std::size_t>(l.fat_block) * a;
    for (std::size_t i = 0; i < fat.size(); ++i) coding::put_u16le(out, fat_at + 2 * i, static_cast<std::uint16_t>(fat[i]));
    put_header(out, static_cast<std::uint16_t>(l.dir_blocks * a), static_cast<std::uint32_t>(l.dir_block * a),
               static_cast<std::uint16_t>(fat.size() * 2), static_cast<std::uint32_t>(fat_at),
               static_cast<std::uint16_t>(l.comments.size()), static_cast<std::uint16_t>(a));
    return as_string(out);
}

Parsed parse(const std::string& bytes) {
    Parsed p;
    CmtImage image = cmt_image_of(bytes);
    const CmtHeader& h = image.header;
    p.magic = h.magic;
    p.dirsize = h.dirsize;
    p.dirloc = h.dirloc;
    p.fatsize = h.fatsize;
    p.fatloc = h.fatloc;
    p.dirused = h.dirused;
    p.blocksz = h.blocksz;
    p.revision = h.revision;
    // The header fields are already copied, so a test can look at them even when the rest cannot
    // be read and the lists stay empty.
    if (!image.ok || h.blocksz < CMT_MIN_BLOCK_SIZE) return p;
    p.fat = image.fat;
    p.dir = image.dir;
    for (const Entry& e : image.dir) {
        // A broken or absent chain adds an empty body and an empty block list, so both stay in
        // step with `dir` by index.
        p.bodies.push_back(image.comment(e.fat1st));
        std::vector<int> chain;
        for (std::size_t b : image.chain(e.fat1st)) chain.push_back(static_cast<int>(b));
        p.chains.push_back(chain);
    }
    p.ok = true;
    return p;
}

std::string rebuilt(const std::vector<std::pair<Entry, std::string>>& comments, int a, int fat_blocks) {
    std::vector<std::pair<Entry, std::vector<std::string>>> chains;
    long fatbytes = static_cast<long>(a) * fat_blocks;
    int next = 1;
    // The new FAT in block order. Each comment block adds one mark and raises `next` by one, so
    // the size of `marks` equals `next` until the directory's marks are added.
    std::vector<std::int16_t> marks(1, FAT_SYSTEM);
    Bytes blocks;
    std::vector<Entry> dir;
    for (const auto& [entry, text] : comments) {
        if (text.empty()) continue;
        Entry e = entry;
        e.fat1st = static_cast<std::int16_t>(next);
        dir.push_back(e);
        for (std::size_t pos = 0; pos < text.size(); pos += a) {
            std::size_t n = std::min<std::size_t>(a, text.size() - pos);
            Bytes block(a, 0);
            std::memcpy(block.data(), text.data() + pos, n);
            blocks.insert(blocks.end(), block.begin(), block.end());
            bool last = pos + a >= text.size();
            marks.push_back(!last ? static_cast<std::int16_t>(next + 1)
                                  : (n == static_cast<std::size_t>(a) ? kEndFull : static_cast<std::int16_t>(-n)));
            ++next;
            while (fatbytes / 2 < next) fatbytes += a;  // the FAT grows a block when it is full
        }
    }
    const long used = next;  // blocks 0 .. next-1
    const long e_bytes = static_cast<long>(CMT_ENTRY_SIZE * dir.size());
    const int need = ceil_blocks(e_bytes, a);
    long entries = fatbytes / 2;
    long i = used;
    long avail = entries - i;
    // The FAT must have entries for the directory's blocks too. With 128-byte blocks, 64 entries,
    // 63 used and 2 needed, one is available; 2 * (2 - 1 + 64) = 130 bytes round up to 2 blocks,
    // giving 128 entries.
    if (avail < need) {
        fatbytes = static_cast<long>(a) * ceil_blocks(2 * (need - avail + entries), a);
        entries = fatbytes / 2;
    }
    for (long k = 0; k < need; ++k) marks.push_back(FAT_SYSTEM);
    i += need;
    long m = ceil_blocks(fatbytes, a);
    avail = entries - i;
    // Growing the FAT can raise the number of blocks it needs for itself, hence the loop. With
    // 20-byte blocks and all 10 entries taken, 22 bytes are needed, so the FAT becomes 40 bytes:
    // 20 entries, 2 blocks, 10 entries available, and the loop ends.
    while (avail < m) {
        fatbytes = static_cast<long>(a) * ceil_blocks(2 * (m - avail + entries), a);
        entries = fatbytes / 2;
        m = ceil_blocks(fatbytes, a);
        avail = entries - i;
    }
    for (long k = 0; k < m; ++k) marks.push_back(FAT_SYSTEM);
    // The marks so far cannot pass `entries` after the loop above, so the resize only adds free
    // entries.
    marks.resize(static_cast<std::size_t>(entries), kFree);

    const std::size_t dirloc = static_cast<std::size_t>(used) * a;
    const std::size_t fatloc = dirloc + static_cast<std::size_t>(need) * a;
    Bytes out(fatloc + static_cast<std::size_t>(fatbytes), 0);
    if (!blocks.empty()) std::memcpy(out.data() + a, blocks.data(), blocks.size());
    for (std::size_t k = 0; k < dir.size(); ++k) put_entry(out, dirloc + CMT_ENTRY_SIZE * k, dir[k]);
    for (std::size_t k = 0; k < marks.size(); ++k) coding::put_u16le(out, fatloc + 2 * k, static_cast<std::uint16_t>(marks[k]));
    put_header(out, static_cast<std::uint16_t>(need * a), static_cast<std::uint32_t>(dirloc),
               static_cast<std::uint16_t>(fatbytes), static_cast<std::uint32_t>(fatloc),
               static_cast<std::uint16_t>(dir.size()), static_cast<std::uint16_t>(a));
    return as_string(out);
}

}  // namespace storeimage
