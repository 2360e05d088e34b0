// -x and -r: a store as GCT text, into base.GCT or onto standard output. The text of -x is written as
// base.$GT and put in the place of base.GCT by one rename once it is complete and on disk, so a failed
// extract leaves an existing base.GCT as it was. A damaged store is written out as far as it can be
// read, with a message for every comment that is cut.
#include <cstdio>

#include "cmtstore/cmtstore.h"
#include "common/file_names.h"
#include "platform/work_file.h"
#include "tools/rnote2/gct.h"
#include "tools/rnote2/operations.h"

namespace {

// Reads the comment of entry i as far as its chain is sound, and no block that an earlier comment
// took; says so on the error stream when the chain is damaged, so the text written is known to be cut.
int salvage(CmtFile& store, std::uint32_t i, const CmtDirEntry& entry, std::vector<std::uint8_t>& body,
            CmtSalvageBlocks& taken) {
    CmtChainWalk walk;
    bool past_end = false;
    if (int status = cmt_salvage_comment(store, entry.fat1st, body, walk, past_end, taken); status != 0) return status;
    const bool cut = walk.end != CmtChainEnd::last_block && !(walk.end == CmtChainEnd::free_or_system && walk.blocks == 0);
    if (cut)
        std::fprintf(stderr, "\nEntry %u (rung %d) is damaged: its chain %s at block %u; the text before that is written.",
                     i, entry.rung(), cmt_chain_end_text(walk.end), walk.block);
    if (past_end)
        std::fprintf(stderr, "\nEntry %u (rung %d) is damaged: its text runs past the end of the file and is written as "
                     "blanks there.", i, entry.rung());
    return 0;
}

}  // namespace

int cmt_extract(const std::string& base, bool to_stdout) {
    const std::string cmt_name = cmt_store_name(base);
    // A new text takes the case of the store's extension; an existing one keeps its name.
    const ExtensionCase letters = created_case(base, {cmt_name});
    const std::string gct_name = find_companion(base, ".GCT", letters);
    // -x writes base.$GT, removed again unless it takes the place of base.GCT.
    plat::WorkFile text(companion_name(base, ".$GT", letters), gct_name);
    CmtFile store;
    std::vector<CmtDirEntry> dir;
    int status = cmt_open_with_directory(base, store, dir);
    if (status != 0) {
        std::fprintf(stderr, "\nUnable to open: %s", cmt_name.c_str());
    } else if (!to_stdout && !text.create()) {
        std::fprintf(stderr, "\nUnable to open %s", gct_name.c_str());
        status = RN_E_GCT_CREATE;
    } else {
        std::fputs(to_stdout ? "\nDumping records...\n" : "\nConverting records...\n", stderr);
        GctOutput out{to_stdout ? nullptr : &text.stream()};
        std::vector<std::uint8_t> body;
        CmtSalvageBlocks taken;
        const std::uint32_t used = store.header.dirused;
        for (std::uint32_t i = 0; i < used && status == 0; ++i) {
            CmtDirEntry entry;
            if (!cmt_read_entry(store, i, entry)) {
                status = RN_E_ENTRY_READ;
            } else if ((status = salvage(store, i, entry, body, taken)) == 0 && !body.empty()) {
                if (!gct_write_record(out, entry, body)) {
                    std::fputs("\nUnable to write rung comment", stderr);
                    status = RN_E_TEXT_WRITE;
                }
            }
            if (status == 0 && !to_stdout) std::fprintf(stderr, "\r%-5u", i + 1);
        }
        if (status == 0 && !out.write("**END**\n")) {
            std::fputs("\nUnable to write rung comment", stderr);
            status = RN_E_TEXT_WRITE;
        }
        // The text counts as written only once it reached standard output, or its file and the disk,
        // whole; only then does it take the place of base.GCT.
        bool closed = to_stdout ? std::fflush(stdout) == 0 : status == 0 && text.commit() == plat::Commit::done;
        if (status == 0 && !closed) {
            std::fprintf(stderr, "\nUnable to write %s", to_stdout ? "to standard output" : gct_name.c_str());
            status = RN_E_TEXT_WRITE;
        }
    }
    cmt_close_with_directory(store, dir);
    if (status != 0) std::fprintf(stderr, "  err= %d", status);
    return status;
}
