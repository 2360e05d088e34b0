// Fuzz target: rnote2 -m, GCT text merged into a damaged store. The input is the store's bytes and the
// text's, split at the fuzz support's separator. A merge either fails and leaves the store byte for
// byte as it was, or keeps every comment the store held (the old text of each entry starts its new
// text, keys unchanged), adds nothing that reads damaged, and grows the file by no more than the
// blocks it wrote. It never succeeds over a damaged chain, and no work file is left either way.
#include <cstdint>
#include <cstdio>
#include <string>

#include "tools/rnote2/fuzz/store_oracle.h"
#include "tools/rnote2/operations.h"

using fuzzsupport::require;

namespace {

void check(const std::string& store, int status) {
    const std::optional<storeoracle::Change> change = storeoracle::changed_store(store, status, "merge");
    if (!change) return;
    const CmtImage& before = change->before;
    const CmtImage& after = change->after;
    require(storeoracle::no_broken_chain(after), "a merge left a damaged chain");
    require(after.dir.size() >= before.dir.size(), "a merge lost directory entries");
    std::uint64_t written = 0;
    for (std::size_t i = 0; i < after.dir.size(); ++i) {
        const std::string now = storeoracle::text_of(after, after.dir[i]);
        if (i < before.dir.size()) {
            require(storeoracle::same_keys(before.dir[i], after.dir[i]), "a merge changed an entry's keys");
            const std::string old = storeoracle::text_of(before, before.dir[i]);
            if (old.size() >= 2)
                require(now.size() >= old.size() && now.compare(2, old.size() - 2, old, 2) == 0,
                        "a merge lost text of a comment");
            if (now == old) continue;
        }
        written += after.chain(after.dir[i].fat1st).size();
    }
    require(storeoracle::grew_no_more_than(store, after, written), "a merge wrote past the end of the store");
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzzsupport::enter_quiet_scratch();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size > 128 * 1024) return 0;
    const fuzzsupport::Split split = fuzzsupport::split_input(data, size);
    fuzzsupport::clear_scratch();
    require(fuzzsupport::write_scratch("P.CMT", split.first), "scratch write");
    require(fuzzsupport::write_scratch("P.GCT", split.second), "scratch write");
    check(std::string(reinterpret_cast<const char*>(split.first.data()), split.first.size()), cmt_merge("P"));
    return 0;
}
