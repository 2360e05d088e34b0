// Damage that a change of a store would turn into lost text, found before the change begins.
//
// The readers (-s, -x, -r) read a damaged store as far as it is sound: a chain cut at a free block
// gives the text before it, a block past the end of the file reads as blanks. A change of the store
// would make that loss final: a rebuild would copy the cut comment and replace the store, a write-back
// would put the directory or the FAT into blocks the damaged chain still runs into. So every operation
// that writes a store first looks for damage here and refuses the store, unchanged, when it finds
// some.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

#include "cmtstore/lookup.h"
#include "cmtstore/store.h"

// What is about to be done with the store.
enum class CmtChange {
    rebuild,   // copied into a new store (-d, -f, -b): its chains must be whole, inside the file and
               // apart (no block on two chains)
    in_place,  // changed in place (-m, -w): besides, no block past the end of the file marked in use,
               // so that new blocks go no further than the end of the file
};

// Where a store is damaged.
struct CmtDamage {
    int code = 0;               // 0, or the CMT_E_ code of the damage (cmtstore/codes.h)
    std::size_t entry = 0;      // the directory entry whose chain is damaged (not for CMT_E_FAT_PAST_END)
    std::uint16_t rung = 0;     // that entry's rung number
    std::uint32_t block = 0;    // the block at which the damage was found
    CmtChainEnd end = CmtChainEnd::last_block;  // for CMT_E_DAMAGED_CHAIN: how the chain ended
};

// Looks for damage in the chains of `dir` (the store's directory) and, for a change in place, in the
// FAT. Returns 0, or the code of the first damage found with `damage` telling where: 3111 (a chain
// that loops, leaves the FAT, passes 65535 bytes or whose last block claims too much), 3112 (a chain
// that runs into a free or system block), 3113 (a chain that passes the end of the file), 3114 (a
// block on two chains), 3115 (a block past the end of the file in use; for a change in place). An
// entry whose first block is outside the FAT, free or a system block has no comment, which is no
// damage. 3182 when the file's length cannot be learnt, 3110 for memory.
int cmt_find_damage(CmtFile& store, std::span<const CmtDirEntry> dir, CmtChange change, CmtDamage& damage);

// What is wrong, in words: "the chain of entry 3 (rung 12) runs into a free or system block at
// block 17".
std::string cmt_damage_text(const CmtDamage& damage);

// How a chain that cmt_salvage_comment walked ended, in words ("loops", "leaves the FAT", ...).
const char* cmt_chain_end_text(CmtChainEnd end);

// Writes to the error stream that `store_name` is damaged and left as it was, and how to recover:
// for damaged chains that `rnote2 -x <base>` writes out what can still be read, for blocks in use past
// the end of the file (which a rebuild leaves behind) that `rnote2 -d <base>` rebuilds it.
void cmt_report_damage(const CmtDamage& damage, const std::string& store_name, const std::string& base);
