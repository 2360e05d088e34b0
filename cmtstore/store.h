// Opening, creating and closing a rung comment store (format: cmtstore/format.h).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "cmtstore/format.h"
#include "cmtstore/block_file.h"

// An open store. The whole FAT and the header are kept here; the directory array belongs to the
// operation that loaded it. Changes to `fat` and `header` reach the disk only through cmt_flush or
// cmt_finish_new; comment blocks are written into the file's buffer at once (cmtstore/block_file.h).
struct CmtFile {
    CmtBlockFile fp;
    // The FAT, fatbytes() / 2 entries. Change entries through cmt_set_fat_entry, which keeps the
    // free-block hint right.
    std::vector<std::int16_t> fat;
    // The FAT's size in bytes, as the header's fatsize counts it: with an odd block size it is odd,
    // and its last byte belongs to no entry (written as zero).
    std::uint32_t fat_bytes = 0;
    CmtHeader header;
    // Every entry below this block is known not to be FAT_FREE (a search hint only).
    std::uint32_t free_hint = 1;

    std::uint32_t entries() const { return static_cast<std::uint32_t>(fat.size()); }
    std::uint32_t fatbytes() const { return fat_bytes; }
    std::uint32_t block_offset(std::uint32_t block) const { return block * header.blocksz; }
};

void cmt_set_fat_entry(CmtFile& store, std::uint32_t block, std::int16_t value);

// Opens `path` for reading and writing, checks the header (magic, block size 20 to 9990) and loads
// the FAT. On failure the handle holds no file and no FAT. Codes 3100, 3101, 3103, 3104, 3105 and
// those of cmt_load_fat.
int cmt_open(const std::string& path, CmtFile& store);

// Reads fatsize bytes at fatloc into `fat` (fatbytes = fatsize). 3150, 3153, 3154, 3155; on failure
// `fat` is empty.
int cmt_load_fat(CmtFile& store);

// The store of `base`: the base name with ".CMT" in place of its extension, the lower-case ".cmt"
// when only that file exists (common/file_names.h).
std::string cmt_store_name(const std::string& base);

// Opens the store of `base` (cmt_store_name) with its FAT and reads its dirused directory entries
// into `dir`. On failure `store` is closed and `dir` is empty.
// Codes of cmt_open, 3041, 3042, 3043, 3106.
int cmt_open_with_directory(const std::string& base, CmtFile& store, std::vector<CmtDirEntry>& dir);
// The same for the store at `path`, used as it is (a work copy under another extension, say).
int cmt_open_with_directory_at(const std::string& path, CmtFile& store, std::vector<CmtDirEntry>& dir);

// Closes the file (when open) and drops the FAT. Returns 0, or CMT_E_CLOSE when the file's last
// writes or its close failed (only a store that was written can give that).
int cmt_close(CmtFile& store);

// cmt_close, then drops the directory array; returns cmt_close's status.
int cmt_close_with_directory(CmtFile& store, std::vector<CmtDirEntry>& dir);

// Creates (truncates) `path` and writes block 0 with a header: dirsize = block_size, dirloc 0,
// fatsize = block_size * fat_blocks, fatloc 0, dirused 0. The in-memory FAT has
// block_size * fat_blocks bytes: entry 0 FAT_SYSTEM, the others FAT_FREE. Needs block_size from 20
// to 9990 (else 3104, 3105) and block_size * fat_blocks <= CMT_MAX_BYTES (else 3162); nothing is
// created then. The creator finishes the store with cmt_finish_appended.
// Codes 3300, 3304, 3312, 3104, 3105, 3162.
int cmt_create(const std::string& path, CmtFile& store, std::uint16_t block_size, std::uint16_t fat_blocks);
