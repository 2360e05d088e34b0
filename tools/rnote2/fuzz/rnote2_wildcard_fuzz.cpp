// Fuzz target: rnote2 -w on a damaged store. The wildcarding either fails and leaves the store byte for
// byte as it was, or changes exactly the instruction and address keys of the entries in use, keeps
// every comment, and grows the file by no more than the directory and the FAT it wrote. It never
// succeeds over a damaged chain, and no work file is left either way.
#include <cstdint>
#include <string>

#include "cmtstore/format.h"
#include "tools/rnote2/fuzz/store_oracle.h"
#include "tools/rnote2/wildcard.h"

using fuzzsupport::require;

namespace {

void check(const std::string& store, int status) {
    const std::optional<storeoracle::Change> change = storeoracle::changed_store(store, status, "wildcarding");
    if (!change) return;
    const CmtImage& before = change->before;
    const CmtImage& after = change->after;
    require(after.dir.size() == before.dir.size(), "a wildcarding changed the directory's size");
    for (std::size_t i = 0; i < after.dir.size(); ++i) {
        CmtDirEntry want = before.dir[i];
        if (want.fat1st != CMT_NO_CHAIN) {
            want.iout = CMT_NO_INSTRUCTION;
            want.hash = 0;
        }
        require(storeoracle::same_keys(want, after.dir[i]), "a wildcarding set the wrong keys");
        require(storeoracle::text_of(after, after.dir[i]) == storeoracle::text_of(before, before.dir[i]),
                "a wildcarding changed a comment");
    }
    require(storeoracle::grew_no_more_than(store, after, 0), "a wildcarding wrote past the end of the store");
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzzsupport::enter_scratch();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size > 128 * 1024) return 0;
    fuzzsupport::clear_scratch();
    require(fuzzsupport::write_scratch("P.CMT", {data, size}), "scratch write");
    check(std::string(reinterpret_cast<const char*>(data), size), cmt_wildcard("P"));
    return 0;
}
