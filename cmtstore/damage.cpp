/*
 * Walks the chain of each directory entry in order and notes in one table which entry took each
 * block, so a single pass finds loops, shared blocks, cuts and chains past the end of the file.
 * The first damage ends the search and is recorded in a CmtDamage, from which the text functions
 * word the message. A change in place adds a scan of the FAT after the chains, so a chain that
 * runs into a block past the end is reported with its entry rather than as a stray FAT mark.
 */
#include "cmtstore/damage.h"

#include <cstdio>
#include <new>
#include <vector>

#include "cmtstore/codes.h"

namespace {

// Marks of the walk's visit: the block is on this chain already, or on another one.
constexpr int kLoops = -1;
// Both marks are negative, which keeps them apart from 0 (go on) and from the positive CMT_E_
// codes that the visit can also return.
constexpr int kShared = -2;

}  // namespace

int cmt_find_damage(CmtFile& store, std::span<const CmtDirEntry> dir, CmtChange change, CmtDamage& damage) {
    damage = CmtDamage{};
    const long length = store.fp.size();
    // Here and on lack of memory damage.code stays 0, so only the return value tells that the
    // check could not be made.
    if (length < 0) return CMT_E_FILE_LENGTH;
    const std::uint64_t file_length = static_cast<std::uint64_t>(length);
    // owner[b]: 1 + the entry whose chain went through block b, 0 for none yet.
    std::vector<std::uint32_t> owner;
    try {
        owner.assign(store.entries(), 0);
    } catch (const std::bad_alloc&) {
        return CMT_E_COMMENT_MEMORY;
    }
    auto found = [&](int code, std::size_t entry, std::uint32_t block) {
        damage.code = code;
        damage.entry = entry;
        damage.rung = entry < dir.size() ? dir[entry].rung() : 0;
        damage.block = block;
        return code;
    };
    for (std::size_t i = 0; i < dir.size(); ++i) {
        // The 1 added keeps entry 0 apart from the 0 that means "no chain yet".
        const std::uint32_t mark = static_cast<std::uint32_t>(i) + 1;
        // Remembers the block last visited, which is the one to report when the visit itself stops
        // the walk.
        std::uint32_t at = 0;
        int stopped = 0;
        CmtChainWalk walk = cmt_walk_chain(store, dir[i].fat1st, [&](std::uint32_t b, std::uint32_t n) {
            at = b;
            // With a chain 1, 2, 3 that leads back to 1, the second visit to block 1 finds this
            // entry's own mark; a mark left by an earlier entry means a shared block instead.
            if (owner[b] == mark) return kLoops;
            if (owner[b] != 0) return kShared;
            owner[b] = mark;
            // Only the n bytes used must lie inside the file: if block 6 starts at byte 768 and
            // holds 8 bytes, a length of 776 passes and 775 does not. The sum is made in 64 bits
            // so that it cannot wrap.
            if (std::uint64_t{store.block_offset(b)} + n > file_length) return CMT_E_CHAIN_PAST_END;
            return 0;
        }, stopped);
        if (stopped == kLoops) {
            damage.end = CmtChainEnd::loops;
            return found(CMT_E_DAMAGED_CHAIN, i, at);
        }
        // Two entries naming one chain, or chains that join: freeing one frees the other's blocks,
        // copying each copies the blocks again (a few blocks named by many entries would be written
        // out many times over).
        if (stopped == kShared) return found(CMT_E_CHAIN_SHARED, i, at);
        // Loops and shared blocks are dealt with above, so this is the visit's own
        // CMT_E_CHAIN_PAST_END.
        if (stopped != 0) return found(stopped, i, at);
        switch (walk.end) {
            case CmtChainEnd::last_block:
                break;
            case CmtChainEnd::free_or_system:
                // At the first block: no comment. Further on: the chain is cut there.
                if (walk.blocks > 0) return found(CMT_E_CHAIN_CUT, i, walk.block);
                break;
            default:
                // CMT_E_DAMAGED_CHAIN covers several kinds of ending, and cmt_damage_text needs
                // this field to tell them apart; found() does not set it.
                damage.end = walk.end;
                return found(CMT_E_DAMAGED_CHAIN, i, walk.block);
        }
    }
    if (change == CmtChange::in_place) {
        for (std::uint32_t b = 1; b < store.entries(); ++b) {
            // A block that starts exactly at the file's length is already past the end: in a file
            // of 896 bytes with 128-byte blocks, that is block 7.
            if (store.fat[b] != FAT_FREE && std::uint64_t{store.block_offset(b)} >= file_length) {
                found(CMT_E_FAT_PAST_END, 0, b);
                // found() has filled in the rung of entry 0, but this damage belongs to no entry.
                damage.rung = 0;
                return CMT_E_FAT_PAST_END;
            }
        }
    }
    return 0;
}

const char* cmt_chain_end_text(CmtChainEnd end) {
    switch (end) {
        case CmtChainEnd::last_block: return "ends at its last block";
        case CmtChainEnd::free_or_system: return "runs into a free or system block";
        case CmtChainEnd::outside_fat: return "leaves the FAT";
        case CmtChainEnd::oversize: return "ends in a block that claims more bytes than a block holds";
        case CmtChainEnd::too_long: return "runs past 65535 bytes";
        case CmtChainEnd::loops: return "loops";
        case CmtChainEnd::joins: return "joins the chain of an earlier comment";
        case CmtChainEnd::past_end: return "runs past the end of the file";
    }
    return "is damaged";
}

std::string cmt_damage_text(const CmtDamage& damage) {
    char text[200];
    const unsigned entry = static_cast<unsigned>(damage.entry);
    const unsigned block = damage.block;
    const int rung = damage.rung;
    switch (damage.code) {
        case CMT_E_DAMAGED_CHAIN:
            std::snprintf(text, sizeof text, "the chain of entry %u (rung %d) %s at block %u", entry, rung,
                          cmt_chain_end_text(damage.end), block);
            break;
        case CMT_E_CHAIN_CUT:
            std::snprintf(text, sizeof text, "the chain of entry %u (rung %d) runs into a free or system block at block %u",
                          entry, rung, block);
            break;
        case CMT_E_CHAIN_PAST_END:
            std::snprintf(text, sizeof text, "the chain of entry %u (rung %d) runs past the end of the file at block %u",
                          entry, rung, block);
            break;
        case CMT_E_CHAIN_SHARED:
            std::snprintf(text, sizeof text, "block %u of entry %u (rung %d) lies on another chain too", block,
                          entry, rung);
            break;
        case CMT_E_FAT_PAST_END:
            std::snprintf(text, sizeof text, "the FAT marks block %u, past the end of the file, as in use", block);
            break;
        default:
            std::snprintf(text, sizeof text, "damage %d at block %u", damage.code, block);
            break;
    }
    return text;
}

void cmt_report_damage(const CmtDamage& damage, const std::string& store_name, const std::string& base) {
    std::fprintf(stderr, "\n%s is damaged: %s.", store_name.c_str(), cmt_damage_text(damage).c_str());
    // The FAT scan is skipped for a rebuild, so this damage does not stop one; the chain codes do,
    // which leaves only reading out the text.
    if (damage.code == CMT_E_FAT_PAST_END)
        std::fprintf(stderr, "\nIt is left as it was; rnote2 -d %s rebuilds it without the damage.", base.c_str());
    else
        std::fprintf(stderr, "\nIt is left as it was; rnote2 -x %s writes out what can still be read.", base.c_str());
}
