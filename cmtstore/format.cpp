/*
 * Converts the header, directory entries and FAT between their little-endian bytes and the
 * structs, and manages the text buffer of a RungComment. The conversions judge no value, neither
 * magic nor sizes, so a caller must check what it decodes before relying on it.
 */
#include "cmtstore/format.h"

#include <new>

#include "common/coding.h"

CmtHeader cmt_decode_header(std::span<const std::uint8_t> in) {
    CmtHeader h;
    h.magic = coding::get_u16le(in, kHeaderMagic);
    h.dirsize = coding::get_u16le(in, kHeaderDirSize);
    h.dirloc = coding::get_u32le(in, kHeaderDirLoc);
    h.fatsize = coding::get_u16le(in, kHeaderFatSize);
    h.fatloc = coding::get_u32le(in, kHeaderFatLoc);
    h.dirused = coding::get_u16le(in, kHeaderDirUsed);
    h.blocksz = coding::get_u16le(in, kHeaderBlockSize);
    h.revision = coding::get_u16le(in, kHeaderRevision);
    return h;
}

void cmt_encode_header(const CmtHeader& h, std::span<std::uint8_t> out) {
    coding::put_u16le(out, kHeaderMagic, h.magic);
    coding::put_u16le(out, kHeaderDirSize, h.dirsize);
    coding::put_u32le(out, kHeaderDirLoc, h.dirloc);
    coding::put_u16le(out, kHeaderFatSize, h.fatsize);
    coding::put_u32le(out, kHeaderFatLoc, h.fatloc);
    coding::put_u16le(out, kHeaderDirUsed, h.dirused);
    coding::put_u16le(out, kHeaderBlockSize, h.blocksz);
    coding::put_u16le(out, kHeaderRevision, h.revision);
}

CmtDirEntry cmt_decode_entry(std::span<const std::uint8_t> in) {
    CmtDirEntry e;
    e.rnum = coding::get_u16le(in, kEntryRnum);
    e.fat1st = coding::get_i16le(in, kEntryFat1st);
    e.iout = in[kEntryIout];
    e.packed = in[kEntryPacked];
    e.hash = coding::get_u16le(in, kEntryHash);
    return e;
}

void cmt_encode_entry(const CmtDirEntry& e, std::span<std::uint8_t> out) {
    coding::put_u16le(out, kEntryRnum, e.rnum);
    // The cast keeps the bit pattern: -1 is stored as FF FF, and get_i16le turns it back into -1.
    coding::put_u16le(out, kEntryFat1st, static_cast<std::uint16_t>(e.fat1st));
    out[kEntryIout] = e.iout;
    out[kEntryPacked] = e.packed;
    coding::put_u16le(out, kEntryHash, e.hash);
}

// Entry i goes to byte 2 * i, so -25 is stored as E7 FF. `out` needs at least 2 * fat.size()
// bytes; further bytes, such as the odd last one of a FAT in 21-byte blocks, are left as they are.
void cmt_encode_fat(std::span<const std::int16_t> fat, std::span<std::uint8_t> out) {
    for (std::size_t i = 0; i < fat.size(); ++i) coding::put_u16le(out, 2 * i, static_cast<std::uint16_t>(fat[i]));
}

bool rung_comment_allocate(RungComment& comment) {
    // The nothrow form gives null instead of an exception, and the trailing () zeroes the buffer.
    // A buffer the comment already had is released by reset.
    comment.text.reset(new (std::nothrow) std::uint8_t[RUNG_COMMENT_CAPACITY]());
    if (!comment.text) {
        comment.capacity = 0;
        return false;
    }
    comment.capacity = RUNG_COMMENT_CAPACITY;
    comment.length = 0;
    return true;
}

// May be called again on a freed comment. body() is then an empty span, while header and truncated
// keep their values.
void rung_comment_free(RungComment& comment) {
    comment.text.reset();
    comment.capacity = 0;
    comment.length = 0;
}
