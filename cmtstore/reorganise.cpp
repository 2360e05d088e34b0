#include "cmtstore/reorganise.h"

#include <cstdint>
#include <cstdio>
#include <vector>

#include "cmtstore/cmtstore.h"
#include "common/file_names.h"
#include "platform/work_file.h"

namespace {

// What differs between the three rebuilds.
struct Rebuild {
    const char* progress;  // written before the copy
    bool newline_after;    // -f and -b end with "\n" on standard output
};

constexpr Rebuild kDefragment{"\nDeleting unused blocks", false};
constexpr Rebuild kFatSize{"\nChanging size of FAT", true};
constexpr Rebuild kBlockSize{"\nChanging block size", true};

// Block size and FAT blocks of the new store: 0 keeps the old store's.
struct Sizes {
    int block_size = 0;
    int fat_blocks = 0;
};

// Checks the new sizes against what the header can hold; writes the refusal and returns its status.
int check_sizes(const CmtHeader& old, const Sizes& want, int& block_size, int& fat_blocks) {
    const int old_fat_blocks = old.fatsize / old.blocksz;
    block_size = want.block_size > 0 ? want.block_size : old.blocksz;
    fat_blocks = want.fat_blocks > 0 ? want.fat_blocks : (old_fat_blocks > 0 ? old_fat_blocks : 1);
    const long fat_bytes = static_cast<long>(block_size) * fat_blocks;
    if (want.fat_blocks > 0 && fat_bytes > static_cast<long>(CMT_MAX_BYTES)) {
        std::fprintf(stderr, "\nNumber of FAT blocks MUST be <= %u", CMT_MAX_BYTES / static_cast<unsigned>(block_size));
        return REORG_FAT_TOO_LARGE;
    }
    if (want.block_size > 0 && block_size > REORG_MAX_BLOCK_SIZE) {
        std::fprintf(stderr, "\nBlock size MUST be <= %d", REORG_MAX_BLOCK_SIZE);
        return REORG_BLOCK_TOO_LARGE;
    }
    // With larger blocks the old FAT's block count may pass the header's 16-bit size although the
    // rebuilt store needs far fewer FAT bytes: the FAT then starts at the largest count that fits, and
    // the copy refuses the block size only if the comments really need more.
    if (want.block_size > 0 && fat_bytes > static_cast<long>(CMT_MAX_BYTES))
        fat_blocks = static_cast<int>(CMT_MAX_BYTES / static_cast<unsigned>(block_size));
    return 0;
}

// The copy's codes for a finished store whose FAT or directory the header could not describe.
bool too_large_for_header(int status) { return status == CMT_E_FAT_LIMIT || status == CMT_E_FINISH_DIR_LIMIT; }

// Writes the explanation of a size-limit code, when it is one.
void explain(int status) {
    if (const char* text = cmt_size_limit_text(status)) std::fprintf(stderr, "\n%s", text);
}

int rebuild(const std::string& base, const Sizes& want, const Rebuild& kind) {
    const std::string old_name = cmt_store_name(base);
    // The new store, removed again unless it takes the place of the old one.
    plat::WorkFile work(companion_name(base, ".$MT", created_case(base, {old_name})), old_name);
    const std::string& new_name = work.path();
    CmtFile old_store;
    std::vector<CmtDirEntry> dir;
    CmtFile new_store;
    CmtEntryList entries;
    int status = 0;

    if (want.fat_blocks != 0 && want.fat_blocks < 1) {
        std::fprintf(stderr, "\nNumber of FAT blocks MUST be >= 1");
        status = REORG_FAT_TOO_FEW;
    } else if (want.block_size != 0 && want.block_size < CMT_MIN_BLOCK_SIZE) {
        std::fprintf(stderr, "\nBlock size MUST be >= %d", CMT_MIN_BLOCK_SIZE);
        status = REORG_BLOCK_TOO_SMALL;
    }
    bool opened = false;
    if (status == 0) {
        status = cmt_open_with_directory(base, old_store, dir);
        if (status != 0) std::fprintf(stderr, "\nUnable to open: %s", old_name.c_str());
        opened = status == 0;
    }
    // A comment cut by damage would be copied cut and the store replaced: such a store is refused.
    if (status == 0) {
        CmtDamage damage;
        status = cmt_find_damage(old_store, dir, CmtChange::rebuild, damage);
        if (damage.code != 0) cmt_report_damage(damage, old_name, base);
        else if (status != 0) std::fprintf(stderr, "\nUnable to read %s", old_name.c_str());
    }
    int block_size = 0, fat_blocks = 0;
    if (status == 0) status = check_sizes(old_store.header, want, block_size, fat_blocks);
    if (status == 0 && (status = entries.allocate()) != 0) std::fputs("\nUnable to allocate memory", stderr);
    if (status == 0) {
        status = cmt_create(work.claim(), new_store, static_cast<std::uint16_t>(block_size),
                            static_cast<std::uint16_t>(fat_blocks));
        if (status != 0) {
            std::fprintf(stderr, "\nUnable to create %s", new_name.c_str());
            explain(status);
        }
    }
    if (status == 0) {
        std::fputs(kind.progress, stderr);
        status = cmt_copy_into(old_store, new_store, entries, new_name);
        if (status != 0 && want.block_size > 0 && too_large_for_header(status)) {
            std::fprintf(stderr, "\nBlock size %d does not fit the comments of %s", block_size, old_name.c_str());
            explain(status);
            status = REORG_BLOCK_TOO_LARGE;
        } else if (status != 0) {
            std::fprintf(stderr, "\nUnable to copy %s into temporary file", old_name.c_str());
            explain(status);
        }
    }

    if (opened) cmt_close_with_directory(old_store, dir);
    if (status == 0) {
        // The new store counts as written only once it closed cleanly and is on the disk; then it
        // replaces the old one in one step.
        if (cmt_close(new_store) != 0 || work.commit() != plat::Commit::done) {
            std::fprintf(stderr, "\nUnable to replace %s with %s", old_name.c_str(), new_name.c_str());
            status = REORG_REPLACE;
        }
    }
    cmt_close(new_store);
    if (status != 0) std::fprintf(stderr, "  err= %d", status);
    if (kind.newline_after) {
        std::fputs("\n", stdout);
        std::fflush(stdout);
    }
    return status;
}

}  // namespace

int cmt_defragment(const std::string& base) { return rebuild(base, Sizes{}, kDefragment); }

int cmt_change_fat_size(const std::string& base, int fat_blocks) {
    // 0 in Sizes means "the old size", so a request below 1 is passed as -1 to be refused.
    return rebuild(base, Sizes{0, fat_blocks < 1 ? -1 : fat_blocks}, kFatSize);
}

int cmt_change_block_size(const std::string& base, int block_size) {
    return rebuild(base, Sizes{block_size < 1 ? -1 : block_size, 0}, kBlockSize);
}

int cmt_copy_into(CmtFile& old_store, CmtFile& new_store, CmtEntryList& entries, const std::string& new_name) {
    const std::uint16_t count = old_store.header.dirused;
    std::vector<std::uint8_t> body;
    for (std::uint32_t i = 0; i < count; ++i) {
        CmtDirEntry entry;
        if (!cmt_read_entry(old_store, i, entry)) return REORG_ENTRY_READ;
        int status = cmt_read_comment(old_store, entry.fat1st, body);
        if (status != 0) return status;
        // A block cut short by the end of the file reads as blanks; a failed read must not.
        if (old_store.fp.error()) return REORG_COMMENT_READ;
        if (body.empty()) continue;
        std::int16_t first = 0;
        status = cmt_write_comment(new_store, body, first);
        if (status != 0) return status;
        entry.fat1st = first;
        if ((status = entries.append(entry)) != 0) return status;
    }

    old_store.fp.close();
    return cmt_finish_appended(new_store, new_name, entries, REORG_REOPEN_STORE);
}
