// Fuzz target: a comment store (.CMT) as its readers take it: open with the directory, every comment
// by its directory entry (its length, its chain read strictly and read as far as it is sound, its
// tail), the entries read again from the file, key searches, the chain count, the free-run search and
// the damage check. Each reading agrees with the test reader (cmtstore/testing), which reads the
// bytes on its own; a store the damage check passes reads whole.
#include <algorithm>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "cmtstore/cmtstore.h"
#include "cmtstore/testing/store_check.h"
#include "tests/fuzz/fuzz_support.h"

using fuzzsupport::require;

namespace {

std::string text_of(const std::vector<std::uint8_t>& body) { return std::string(body.begin(), body.end()); }

void read_every_comment(CmtFile& store, const std::vector<CmtDirEntry>& dir, const CmtImage& image) {
    std::vector<std::uint8_t> body, salvaged;
    CmtSalvageBlocks all;  // salvaging every comment in turn reads no block twice
    std::uint64_t all_bytes = 0;
    for (std::size_t i = 0; i < dir.size(); ++i) {
        const std::int32_t first = dir[i].fat1st;
        std::uint16_t length = 0;
        const int measured = cmt_chain_length(store, first, length);
        const int read = cmt_read_comment(store, first, body);
        require(read == measured || (measured == 0 && read != CMT_E_DAMAGED_CHAIN), "read and length disagree");
        if (read == 0) require(body.size() == length, "comment length");
        const CmtChain state = image.chain_state(first);
        if (state == CmtChain::intact && read == 0) require(text_of(body) == image.comment(first), "comment bytes");
        if (state == CmtChain::none) require(read == 0 && body.empty(), "an entry without a chain has a comment");

        CmtChainWalk walk;
        bool past_end = false;
        if (cmt_salvage_comment(store, first, salvaged, walk, past_end, all) == 0) all_bytes += salvaged.size();
        require(all_bytes <= std::uint64_t{store.entries()} * store.header.blocksz, "a salvage read blocks twice");
        CmtSalvageBlocks alone;
        if (cmt_salvage_comment(store, first, salvaged, walk, past_end, alone) == 0) {
            require(salvaged.size() <= CMT_MAX_BYTES, "salvaged comment too long");
            // The strict reading gives blanks for blocks past the end of the file; the salvage stops there.
            if (read == 0)
                require(walk.end == CmtChainEnd::past_end
                            ? salvaged.size() <= body.size() && std::equal(salvaged.begin(), salvaged.end(), body.begin())
                            : salvaged == body,
                        "a sound comment salvaged otherwise");
            if (state == CmtChain::intact && image.comment(first).size() <= CMT_MAX_BYTES)
                require(walk.end == CmtChainEnd::last_block && text_of(salvaged) == image.comment(first),
                        "an intact chain cut");
        }
        const std::int32_t tail = cmt_find_tail(store, first);
        require(tail == -1 || cmt_valid_block(store, tail), "tail outside the FAT");

        CmtDirEntry again;
        if (cmt_read_entry(store, static_cast<std::uint32_t>(i), again)) require(again == dir[i], "entry read again");
        const std::size_t found = cmt_find_entry(dir[i], dir);
        require(found <= i && cmt_entry_matches(dir[i], dir[found]), "search misses an entry's own key");
    }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzzsupport::enter_scratch();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size > 256 * 1024) return 0;
    fuzzsupport::clear_scratch();
    require(fuzzsupport::write_scratch("S.CMT", {data, size}), "scratch write");
    const CmtImage image = cmt_image_of(std::string(reinterpret_cast<const char*>(data), size));

    CmtFile store;
    std::vector<CmtDirEntry> dir;
    if (cmt_open_with_directory("S", store, dir) != 0) {
        require(!store.fp.is_open() && store.fat.empty() && dir.empty(), "a failed open keeps something");
        return 0;
    }
    require(store.header.blocksz >= CMT_MIN_BLOCK_SIZE && store.header.blocksz <= CMT_MAX_BLOCK_SIZE, "block size");
    require(image.ok && dir.size() == image.dir.size() && store.fat == image.fat, "open and test reader disagree");
    read_every_comment(store, dir, image);

    const std::uint32_t chains = cmt_count_chains(store);
    require(chains <= store.entries(), "chain count");
    for (std::uint32_t n : {1u, 2u, 7u, store.entries() + 1}) {
        const std::uint32_t at = cmt_find_free_run(store, n);
        require(at >= 1 && (at <= store.entries() || store.entries() == 0), "free run outside the FAT");
    }
    for (CmtChange change : {CmtChange::rebuild, CmtChange::in_place}) {
        CmtDamage damage;
        const int status = cmt_find_damage(store, dir, change, damage);
        require(status == damage.code || damage.code == 0, "damage code");
        (void)cmt_damage_text(damage);
        if (status != 0) continue;
        // Nothing a change would lose: every chain reads whole, as the test reader reads it.
        for (const CmtDirEntry& e : dir) require(image.chain_state(e.fat1st) != CmtChain::broken, "damage missed");
    }
    cmt_close_with_directory(store, dir);
    return 0;
}
