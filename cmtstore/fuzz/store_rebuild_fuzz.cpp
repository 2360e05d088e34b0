// Fuzz target: the three rebuilds of a comment store (-d, -f, -b) on a damaged store. A rebuild either
// fails and leaves the store byte for byte as it was, or gives exactly the store that rebuilding the
// comments the test reader finds (cmtstore/testing) must give; it never succeeds on a store with a
// damaged chain, so no comment is ever copied cut. No work file is left either way.
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "cmtstore/codes.h"
#include "cmtstore/reorganise.h"
#include "cmtstore/testing/store_check.h"
#include "cmtstore/testing/store_image.h"
#include "tests/fuzz/fuzz_support.h"

using fuzzsupport::require;

namespace {

enum class Kind { defragment, fat_size, block_size };

struct Rebuild {
    Kind kind;
    int n;  // FAT blocks or block size
};

int run(const Rebuild& r) {
    switch (r.kind) {
        case Kind::defragment: return cmt_defragment("S");
        case Kind::fat_size: return cmt_change_fat_size("S", r.n);
        case Kind::block_size: return cmt_change_block_size("S", r.n);
    }
    return -1;
}

// Block size and starting FAT blocks of the rebuilt store, as the rebuild chooses them.
std::pair<int, int> sizes_of(const CmtHeader& old, const Rebuild& r) {
    const int old_fat_blocks = old.fatsize / old.blocksz;
    const int block_size = r.kind == Kind::block_size ? r.n : old.blocksz;
    int fat_blocks = r.kind == Kind::fat_size ? r.n : (old_fat_blocks > 0 ? old_fat_blocks : 1);
    if (r.kind == Kind::block_size && static_cast<long>(block_size) * fat_blocks > static_cast<long>(CMT_MAX_BYTES))
        fat_blocks = static_cast<int>(CMT_MAX_BYTES / static_cast<unsigned>(block_size));
    return {block_size, fat_blocks};
}

void check(const std::string& input, const Rebuild& r, int status) {
    require(!fuzzsupport::scratch_exists("S.$MT"), "work file left");
    const std::string after = fuzzsupport::read_scratch("S.CMT");
    if (status != 0) {
        require(after == input, "a failed rebuild changed the store");
        return;
    }
    const CmtImage before = cmt_image_of(input);
    require(before.ok, "a rebuild of a store the test reader cannot read");
    std::vector<std::pair<CmtDirEntry, std::string>> comments;
    for (const CmtDirEntry& e : before.dir) {
        const CmtChain state = before.chain_state(e.fat1st);
        require(state != CmtChain::broken, "a rebuild succeeded over a damaged chain");
        if (state == CmtChain::intact) comments.emplace_back(e, before.comment(e.fat1st));
    }
    // Each block of the old store is copied once at most.
    std::size_t copied = 0;
    for (const auto& c : comments) copied += c.second.size();
    require(copied <= input.size(), "a rebuild copied more than the store holds");
    require(cmt_check_store(fuzzsupport::scratch_file("S.CMT")) == "", "the rebuilt store is not sound");
    const auto [block_size, fat_blocks] = sizes_of(before.header, r);
    require(after == storeimage::rebuilt(comments, block_size, fat_blocks), "the rebuilt store differs");
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzzsupport::enter_scratch();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size > 128 * 1024) return 0;
    const std::string input(reinterpret_cast<const char*>(data), size);
    // The sizes asked for follow from the input, so each input is rebuilt the same way every time.
    const Rebuild rebuilds[] = {
        {Kind::defragment, 0},
        {Kind::fat_size, 1 + static_cast<int>(size % 5)},
        {Kind::block_size, 20 + static_cast<int>((size * 37) % 300)},
    };
    for (const Rebuild& r : rebuilds) {
        fuzzsupport::clear_scratch();
        require(fuzzsupport::write_scratch("S.CMT", {data, size}), "scratch write");
        check(input, r, run(r));
    }
    return 0;
}
