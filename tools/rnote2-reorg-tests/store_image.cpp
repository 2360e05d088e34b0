/*
 * Makes comment store images in memory, reads them back into their parts, and works out what image
 * a rebuild has to give. An image is a 20-byte header in block 0, comment blocks, a directory of
 * 8-byte entries and a FAT with one signed 16-bit mark per block. A positive mark names the next
 * block of a chain, a negative one ends it, and 0 stands for blocks that hold header, directory or
 * FAT. `build` puts these parts wherever its layout says, while `rebuilt` packs them in a fixed
 * order; `parse` follows the chains of either.
 */
#include "tools/rnote2-reorg-tests/store_image.h"

#include <cstring>

#include "common/coding.h"

namespace storeimage {

namespace {

using Bytes = std::vector<std::uint8_t>;

// Writes the 8 bytes that `get_entry` reads; the two have to keep the same offsets. The callers
// size `out` beforehand.
void put_entry(Bytes& out, std::size_t at, const Entry& e) {
    coding::put_u16le(out, at, e.rnum);
    coding::put_u16le(out, at + 2, static_cast<std::uint16_t>(e.fat1st));
    out[at + 4] = e.iout;
    out[at + 5] = e.packed;
    coding::put_u16le(out, at + 6, e.hash);
}

Entry get_entry(const Bytes& in, std::size_t at) {
    Entry e;
    e.rnum = coding::get_u16le(in, at);
    e.fat1st = coding::get_i16le(in, at + 2);
    e.iout = in[at + 4];
    e.packed = in[at + 5];
    e.hash = coding::get_u16le(in, at + 6);
    return e;
}

void put_header(Bytes& out, std::uint16_t dirsize, std::uint32_t dirloc, std::uint16_t fatsize,
                std::uint32_t fatloc, std::uint16_t dirused, std::uint16_t blocksz) {
    coding::put_u16le(out, 0, 0x0ADE);
    coding::put_u16le(out, 2, dirsize);
    coding::put_u32le(out, 4, dirloc);
    coding::put_u16le(out, 8, fatsize);
    coding::put_u32le(out, 10, fatloc);
    coding::put_u16le(out, 14, dirused);
    coding::put_u16le(out, 16, blocksz);
    coding::put_u16le(out, 18, 0);
}

std::string as_string(const Bytes& b) { return std::string(b.begin(), b.end()); }

// Rounds up, but never below one block: with blocks of 128, 129 bytes take 2 and 0 bytes take 1,
// so an empty directory still has a block.
int ceil_blocks(long bytes, int blocksz) {
    long n = (bytes + blocksz - 1) / blocksz;
    return n < 1 ? 1 : static_cast<int>(n);
}

}  // namespace

// A comment as stored: the number of lines in two bytes, low byte first, then each line with its
// line feed. {"ab", "c"} gives 02 00 and five bytes of text.
std::string body(const std::vector<std::string>& lines) {
    std::string text;
    for (const auto& line : lines) text += line + "\n";
    std::uint16_t count = static_cast<std::uint16_t>(lines.size());
    return std::string{static_cast<char>(count & 0xFF), static_cast<char>(count >> 8)} + text;
}

// The layout is not checked: its block numbers have to lie within `total_blocks` and within the
// FAT, which has fat_blocks * blocksz / 2 marks.
std::string build(const Layout& l) {
    const int a = l.blocksz;
    Bytes out(static_cast<std::size_t>(l.total_blocks) * a, 0);
    std::vector<std::int16_t> fat(static_cast<std::size_t>(l.fat_blocks) * a / 2, kFree);
    fat[0] = 0;
    for (int i = 0; i < l.dir_blocks; ++i) fat[l.dir_block + i] = 0;
    for (int i = 0; i < l.fat_blocks; ++i) fat[l.fat_block + i] = 0;
    std::size_t at = static_cast<std::size_t>(l.dir_block) * a;
    for (const Comment& c : l.comments) {
        Entry e = c.entry;
        // A comment without blocks keeps the start its entry gives, so a layout can hold entries
        // that lead to no chain.
        e.fat1st = c.blocks.empty() ? e.fat1st : static_cast<std::int16_t>(c.blocks[0]);
        put_entry(out, at, e);
        at += 8;
        std::size_t pos = 0;
        for (std::size_t k = 0; k < c.blocks.size(); ++k) {
            std::size_t n = std::min<std::size_t>(a, c.body.size() - pos);
            std::memcpy(out.data() + static_cast<std::size_t>(c.blocks[k]) * a, c.body.data() + pos, n);
            pos += n;
            // A body of 200 bytes in blocks 5 and 3 of 128 bytes gives fat[5] = 3 and fat[3] =
            // -72, the bytes used in the last block. A last block filled to the end gets kEndFull.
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

// Sets `ok` only after following every directory entry; an early return keeps what was read up to
// there, and `dir` may then be one longer than `bodies`. Magic and revision are recorded, not
// judged.
Parsed parse(const std::string& bytes) {
    Parsed p;
    Bytes in(bytes.begin(), bytes.end());
    if (in.size() < 20) return p;
    p.magic = coding::get_u16le(in, 0);
    p.dirsize = coding::get_u16le(in, 2);
    p.dirloc = coding::get_u32le(in, 4);
    p.fatsize = coding::get_u16le(in, 8);
    p.fatloc = coding::get_u32le(in, 10);
    p.dirused = coding::get_u16le(in, 14);
    p.blocksz = coding::get_u16le(in, 16);
    p.revision = coding::get_u16le(in, 18);
    if (p.blocksz < 20 || p.fatloc + p.fatsize > in.size() || p.dirloc + 8ul * p.dirused > in.size()) return p;
    for (std::size_t i = 0; i + 1 < p.fatsize; i += 2) p.fat.push_back(coding::get_i16le(in, p.fatloc + i));
    for (std::size_t i = 0; i < p.dirused; ++i) {
        Entry e = get_entry(in, p.dirloc + 8 * i);
        p.dir.push_back(e);
        std::string text;
        std::vector<int> chain;
        int b = e.fat1st;
        // A start below 1 or past the FAT is no failure: the entry gets an empty body and chain,
        // which keeps `bodies` and `chains` in step with `dir`.
        for (std::size_t steps = 0; b >= 1 && static_cast<std::size_t>(b) < p.fat.size(); ++steps) {
            if (steps > p.fat.size()) return p;  // a loop
            std::int16_t v = p.fat[b];
            if (v == kFree || v == 0) break;
            std::size_t n = (v < 0 && v != kEndFull) ? static_cast<std::size_t>(-v) : p.blocksz;
            std::size_t off = static_cast<std::size_t>(b) * p.blocksz;
            if (off + n > in.size()) return p;
            text.append(bytes, off, n);
            chain.push_back(b);
            if (v < 0) break;
            b = v;
        }
        p.bodies.push_back(text);
        p.chains.push_back(chain);
    }
    p.ok = true;
    return p;
}

// The expected image after a rebuild: comments in the given order in adjoining blocks from 1 on,
// then the directory, then the FAT. Comments with empty text are dropped; the others keep their
// entry except for its first block. With a = 20, one FAT block and one text of 50 bytes, the marks
// are 0, 2, 3, -10, the directory is block 4 and the FAT block 5.
std::string rebuilt(const std::vector<std::pair<Entry, std::string>>& comments, int a, int fat_blocks) {
    std::vector<std::pair<Entry, std::vector<std::string>>> chains;
    long fatbytes = static_cast<long>(a) * fat_blocks;
    int next = 1;
    std::vector<std::int16_t> marks(1, 0);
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
    const long e_bytes = 8l * static_cast<long>(dir.size());
    const int need = ceil_blocks(e_bytes, a);
    long entries = fatbytes / 2;
    long i = used;
    long avail = entries - i;
    if (avail < need) {
        fatbytes = static_cast<long>(a) * ceil_blocks(2 * (need - avail + entries), a);
        entries = fatbytes / 2;
    }
    for (long k = 0; k < need; ++k) marks.push_back(0);
    i += need;
    long m = ceil_blocks(fatbytes, a);
    avail = entries - i;
    // The FAT needs marks for its own blocks too, and growing it can add such blocks, hence the
    // loop. With a = 20, ten marks and blocks 0 to 9 taken, it grows to 40 bytes: 20 marks, of
    // which it needs 2 for itself.
    while (avail < m) {
        fatbytes = static_cast<long>(a) * ceil_blocks(2 * (m - avail + entries), a);
        entries = fatbytes / 2;
        m = ceil_blocks(fatbytes, a);
        avail = entries - i;
    }
    for (long k = 0; k < m; ++k) marks.push_back(0);
    // Both growth steps left at least as many marks as blocks in use, so this only appends free
    // ones.
    marks.resize(static_cast<std::size_t>(entries), kFree);

    const std::size_t dirloc = static_cast<std::size_t>(used) * a;
    const std::size_t fatloc = dirloc + static_cast<std::size_t>(need) * a;
    Bytes out(fatloc + static_cast<std::size_t>(fatbytes), 0);
    std::memcpy(out.data() + a, blocks.data(), blocks.size());
    for (std::size_t k = 0; k < dir.size(); ++k) put_entry(out, dirloc + 8 * k, dir[k]);
    for (std::size_t k = 0; k < marks.size(); ++k) coding::put_u16le(out, fatloc + 2 * k, static_cast<std::uint16_t>(marks[k]));
    put_header(out, static_cast<std::uint16_t>(need * a), static_cast<std::uint32_t>(dirloc),
               static_cast<std::uint16_t>(fatbytes), static_cast<std::uint32_t>(fatloc),
               static_cast<std::uint16_t>(dir.size()), static_cast<std::uint16_t>(a));
    return as_string(out);
}

}  // namespace storeimage
