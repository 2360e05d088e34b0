#include "tools/rnote2/wildcard.h"

#include <cstdio>
#include <vector>

#include "cmtstore/cmtstore.h"
#include "common/file_names.h"
#include "platform/work_file.h"
#include "tools/rnote2/operations.h"

namespace {

// True when every entry in use after the first has a rung number.
bool synchronized(const std::vector<CmtDirEntry>& dir) {
    for (std::size_t i = 1; i < dir.size(); ++i) {
        if (dir[i].fat1st != CMT_NO_CHAIN && dir[i].has_no_rung_number()) return false;
    }
    return true;
}

}  // namespace

int cmt_wildcard(const std::string& base) {
    const std::string name = cmt_store_name(base);
    // base.$MT: the store as it was, put back by its commit when the write-back fails, else removed.
    plat::WorkFile backup(companion_name(base, ".$MT", created_case(base, {name})), name);
    CmtFile store;
    std::vector<CmtDirEntry> dir;
    int status = cmt_open_with_directory(base, store, dir);
    if (status != 0) {
        std::fprintf(stderr, "\nUnable to open: %s. err= %d", name.c_str(), status);
        return status;
    }
    std::fputs("\nWildcarding opcodes and addresses ...", stderr);
    if (!synchronized(dir)) {
        std::fputs("\nRung comments are not synchronized. You MUST load the", stderr);
        std::fputs("\nrung comments into the editor, and then write them back to", stderr);
        std::fprintf(stderr, "\ndisk. err= %d\n", WILDCARD_NOT_SYNCHRONIZED);
        cmt_close_with_directory(store, dir);
        return WILDCARD_NOT_SYNCHRONIZED;
    }

    // The write-back puts directory and FAT into free blocks: a chain that runs into one would lose
    // its text, and blocks past the end of the file marked in use would send them far past it.
    CmtDamage damage;
    status = cmt_find_damage(store, dir, CmtChange::in_place, damage);
    if (status != 0) {
        if (damage.code != 0) cmt_report_damage(damage, name, base);
        else std::fprintf(stderr, "\nUnable to read %s", name.c_str());
        std::fprintf(stderr, "  err= %d", status);
        cmt_close_with_directory(store, dir);
        return status;
    }

    // The write-back moves directory and FAT over blocks of the file; a failure half-way would leave
    // a header that points at the wrong blocks. A byte copy is put back in that case.
    status = copy_file(name, backup.claim());
    if (status != 0) {
        std::fprintf(stderr, "\nUnable to copy \"%s\" into temporary file. err= %d", name.c_str(), status);
        cmt_close_with_directory(store, dir);
        return status;
    }
    for (CmtDirEntry& entry : dir) {
        if (entry.fat1st == CMT_NO_CHAIN) continue;
        entry.iout = CMT_NO_INSTRUCTION;
        entry.hash = 0;
    }
    status = cmt_flush(store, dir);
    const int closed = cmt_close_with_directory(store, dir);
    if (status == 0) status = closed;
    if (status != 0) {
        std::fprintf(stderr, "\nUnable to write directory and FAT to disk. err= %d", status);
        report_size_limit(status);
        const plat::Commit put = backup.commit();
        if (put == plat::Commit::not_written || put == plat::Commit::not_renamed) {
            std::fprintf(stderr, "\nUnable to put %s back; its copy is %s", name.c_str(), backup.path().c_str());
            backup.keep();
        }
        return status;
    }
    std::fputs(" Done\n", stderr);
    return 0;
}
