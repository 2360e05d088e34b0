// -s: the header, directory, FAT and comments of a store, on standard output.
#include <cstdio>

#include "cmtstore/cmtstore.h"
#include "plc2/mnemonics.h"
#include "tools/rnote2/operations.h"

namespace {

// A comment as the listing shows it: a chain cut at a free or system block, or by the end of the file,
// as far as it goes (the block the end of the file cuts as blanks). A chain that loops or leaves the
// FAT fails with 3111, one that reaches a block an earlier comment was shown from with 3114 (its text
// is shown once).
int read_comment(CmtFile& store, std::int32_t first, std::vector<std::uint8_t>& body, CmtSalvageBlocks& taken) {
    CmtChainWalk walk;
    bool past_end = false;
    if (int status = cmt_salvage_comment(store, first, body, walk, past_end, taken); status != 0) return status;
    switch (walk.end) {
        case CmtChainEnd::last_block:
        case CmtChainEnd::free_or_system:
        case CmtChainEnd::past_end: return 0;
        case CmtChainEnd::joins: return CMT_E_CHAIN_SHARED;
        default: return CMT_E_DAMAGED_CHAIN;
    }
}

}  // namespace

int cmt_statistics(const std::string& base) {
    CmtFile store;
    std::vector<CmtDirEntry> dir;
    int status = cmt_open_with_directory(base, store, dir);
    if (status != 0) {
        std::printf("\nUnable to open: '%s' Error=%d", cmt_store_name(base).c_str(), status);
        std::fflush(stdout);
        return status;
    }
    dir = {};  // the entries are read again from the file below
    const CmtHeader& h = store.header;
    std::printf("\n\nCMT FILE HEADER.");
    std::printf("\nfatbytes= %u", store.fatbytes());
    std::printf("\nmagic  = %04XH", h.magic);
    std::printf("\ndirsize= %u", h.dirsize);
    std::printf("\ndirloc = %lu", static_cast<unsigned long>(h.dirloc));
    std::printf("\ndirused= %u\n", h.dirused);
    std::printf("\nfatsize= %u", h.fatsize);
    std::printf("\nfatloc = %lu", static_cast<unsigned long>(h.fatloc));
    std::printf("\nblocksz= %u\n", h.blocksz);
    std::printf("\nrevision=%04XH", h.revision);
    long length = store.fp.seek(0, plat::Whence::end) ? store.fp.tell() : -1;
    std::printf("\nFILE LENGTH=%lu", static_cast<unsigned long>(length < 0 ? 0 : length));

    if (!store.fp.is_open()) {
        std::printf("\nCAN'T PRINT DIR BLOCK: FILE NOT OPEN fp==NULL");
    } else {
        std::printf("\n\nDIR BLOCK.  size=%u bytes.  used=%u", h.dirsize, h.dirused);
        if (store.fp.seek(static_cast<long>(h.dirloc))) {
            for (unsigned i = 0; i < h.dirused; ++i) {
                std::uint8_t raw[CMT_ENTRY_SIZE];
                if (store.fp.read(raw, sizeof raw) != sizeof raw) break;
                CmtDirEntry e = cmt_decode_entry(raw);
                char mnemonic[4] = "   ";
                plc2_opcode_mnemonic(e.iout, mnemonic, sizeof mnemonic);
                std::printf("\nINDEX:%3d  RNUM:%4d  FAT1st:%4d  IOUT:%s  HASH:%04X", static_cast<int>(i),
                            static_cast<std::int16_t>(e.rnum), e.fat1st, mnemonic, e.hash);
            }
        }
    }

    std::printf("\n\nFAT BLOCK  size=%u bytes.  FSLOTS=%u", store.fatbytes(), store.entries());
    for (std::uint32_t i = 0; i < store.entries(); ++i)
        std::printf("\nFAT:%4d  VAL:%5d  maps->%5ld", static_cast<int>(i), store.fat[i],
                    static_cast<long>(store.block_offset(i)));

    std::vector<std::uint8_t> body;
    CmtSalvageBlocks taken;
    for (unsigned i = 0; i < h.dirused; ++i) {
        CmtDirEntry e;
        status = cmt_read_entry(store, i, e) ? read_comment(store, e.fat1st, body, taken) : RN_E_ENTRY_READ;
        if (status != 0) {
            std::printf("\nUnable to read comment # %d.  ec=%d", static_cast<int>(i), status);
            std::fflush(stdout);
            cmt_close(store);
            return status;
        }
        if (body.size() <= 2) {
            if (!body.empty()) std::printf("\n***CMT TO RUNG #%4d:\n", static_cast<std::int16_t>(e.rnum));
            continue;
        }
        std::printf("\n***CMT TO RUNG #%4d:\n", static_cast<std::int16_t>(e.rnum));
        std::fwrite(body.data() + 2, 1, body.size() - 2, stdout);
    }
    cmt_close(store);
    // The listing counts as shown only once all of it reached standard output.
    if (std::fflush(stdout) != 0 || std::ferror(stdout)) {
        std::fprintf(stderr, "\nUnable to write to standard output  err= %d", RN_E_TEXT_WRITE);
        return RN_E_TEXT_WRITE;
    }
    return 0;
}
