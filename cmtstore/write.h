// Writing a rung comment store: block allocation, comment chains, and the two write-backs.
#pragma once

#include <cstdint>
#include <span>

#include "cmtstore/entry_list.h"
#include "cmtstore/lookup.h"
#include "cmtstore/store.h"

// Result of the free-block search when no entry is FAT_FREE.
inline constexpr std::int32_t NO_FREE_BLOCK = -1;

// 0 when block_size is 0, else ceil(bytes / block_size) but at least 1. No wrap: callers check the
// result against the header's limits.
std::uint32_t ceil_blocks(std::uint32_t bytes, std::uint32_t block_size);

// Writes the whole in-memory FAT (fatbytes() bytes) at the file's position; `failure` on a failed
// write or no memory.
int cmt_write_fat(CmtFile& store, int failure);

// The lowest block from 1 up whose entry is FAT_FREE, or NO_FREE_BLOCK.
std::int32_t cmt_find_free_block(CmtFile& store);

// Enlarges the FAT to new_bytes (added entries FAT_FREE). 3161 no memory, 3162 when new_bytes would
// pass CMT_MAX_BYTES or give more than CMT_MAX_FAT_ENTRIES entries. A smaller size changes nothing.
int cmt_grow_fat(CmtFile& store, std::uint32_t new_bytes);

// Writes the start of `rest` (a whole block of it, or all of it when shorter) into the lowest free
// block, growing the FAT by one block when none is free, pads the block with zeros and marks its
// entry as a last block. `block` and `written` receive the block and the bytes taken. The block goes
// into the file's buffer; a write-back that this needs and that fails gives 3192.
// Codes 3190, 3192 and those of cmt_grow_fat.
int cmt_write_block(CmtFile& store, std::span<const std::uint8_t> rest, std::int32_t& block, std::size_t& written);

// The last block of the chain from `first`, or -1 when the chain leaves the FAT or does not end.
std::int32_t cmt_find_tail(const CmtFile& store, std::int32_t first);

// Writes `body` (at least one byte, at most 65535) as a new chain in increasing free blocks;
// `first` receives its first block, for the comment's fat1st.
int cmt_write_comment(CmtFile& store, std::span<const std::uint8_t> body, std::int16_t& first);

// Marks every block of the chain from `first` FAT_FREE. An invalid first block does nothing; the walk
// stops at a value outside the FAT and after entries() steps.
void cmt_free_chain(CmtFile& store, std::int32_t first);

// Number of FAT entries that are negative and not FAT_FREE.
std::uint32_t cmt_count_chains(const CmtFile& store);

// The block at which n blocks are placed: the first run of n FAT_FREE entries from block 1; else a
// run of free entries at the end of the FAT continued past it; else entries() (past the FAT).
std::uint32_t cmt_find_free_run(const CmtFile& store, std::uint32_t n);

// Writes back an open, finished store: the whole directory array `dir` (dirused = dir.size()) and
// the FAT go to the first free runs of blocks, then the header; the file is cut after its last used
// block and its size committed. The old directory's and FAT's blocks are freed, never a block of the
// directory just placed. Codes 3360-3377, 3365 for a directory the header cannot describe, 3162.
int cmt_flush(CmtFile& store, std::span<const CmtDirEntry> dir);

// Finishes a store built by cmt_create and cmt_write_comment: appends the entries of `entries` at the
// end of store.fp, pads the directory to its reserved blocks (at least one), appends the FAT and
// writes the header. store.fp is open for reading and writing. The file is neither cut nor closed
// here. Codes 3322-3332, 3325, 3162.
int cmt_finish_new(CmtFile& store, const CmtEntryList& entries);

// Finishes the store at `path`, made by cmt_create and filled by cmt_write_comment with `entries` the
// entries of its comments: closes store.fp and reopens `path` for update (a close or reopen that
// fails returns `reopen_failure`: the blocks may not all have been written), then cmt_finish_new.
// store.fp is left open. Returns 0, `reopen_failure`, or one of cmt_finish_new's.
int cmt_finish_appended(CmtFile& store, const std::string& path, const CmtEntryList& entries, int reopen_failure);
