// Rebuilding a rung comment store: defragmenting it, changing its FAT size or its block size.
//
// Each rebuild copies every comment of base.CMT, in directory order, into a fresh store base.$MT
// built by appending (each comment's blocks consecutive, no free block left, then the directory and
// the FAT), its directory kept in memory until then: nothing is written outside the store's folder.
// Only when base.$MT is finished, on disk and closed does it take the place of base.CMT, by one
// rename over it; on any failure base.CMT stays byte for byte as it was and no base.$MT is left.
// Progress and error messages go to the error stream. The statuses are REORG_ and CMT_E_ codes
// (cmtstore/codes.h).
#pragma once

#include <string>

#include "cmtstore/codes.h"
#include "cmtstore/entry_list.h"
#include "cmtstore/format.h"
#include "cmtstore/store.h"

// The largest block size -b accepts, the largest a store can have.
inline constexpr int REORG_MAX_BLOCK_SIZE = CMT_MAX_BLOCK_SIZE;

// Each rebuilds base.CMT through base.$MT and returns 0 or the failure's status. A store whose chains
// are damaged (cut, looping, past the end of the file: cmt_find_damage) is refused with the damage's
// code and a message that says how to write out what can still be read.
// -d: same block size and FAT blocks. -f: FAT of fat_blocks blocks (>= 1). -b: blocks of
// block_size bytes (20 to 9990), with the old FAT's block count, or the largest count that the
// header can describe when the old one would not fit. The FAT still grows as the comments need.
int cmt_defragment(const std::string& base);
int cmt_change_fat_size(const std::string& base, int fat_blocks);
int cmt_change_block_size(const std::string& base, int block_size);

// Copies every non-empty comment of `old_store` (entries read from its file, in order) into
// `new_store`, a store made by cmt_create, appending each entry (fat1st renewed, every other field
// kept) to `entries`, allocated and empty. Entries with an empty comment are dropped. Then closes the
// old store's file and finishes the new store at `new_name` with cmt_finish_appended; the new store's
// file is left open. Codes 200, 204, 212 and the store's.
int cmt_copy_into(CmtFile& old_store, CmtFile& new_store, CmtEntryList& entries, const std::string& new_name);
