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
    // base.$MT: the copy that is wildcarded; it takes the place of base.CMT when it is written back,
    // and is removed otherwise.
    plat::WorkFile work(companion_name(base, ".$MT", created_case(base, {name})), name);
    CmtFile store;
    std::vector<CmtDirEntry> dir;
    int status = cmt_open_with_directory(base, store, dir);
    if (status != 0) {
        std::fprintf(stderr, "\nUnable to open: %s. err= %d", name.c_str(), status);
        return status;
    }
    std::fputs("\nWildcarding opcodes and addresses ...", stderr);
    if (!synchronized(dir)) {
        cmt_close_with_directory(store, dir);
        std::fputs("\nRung comments are not synchronized. You MUST load the", stderr);
        std::fputs("\nrung comments into the editor, and then write them back to", stderr);
        std::fprintf(stderr, "\ndisk. err= %d\n", WILDCARD_NOT_SYNCHRONIZED);
        return WILDCARD_NOT_SYNCHRONIZED;
    }
    // The write-back puts directory and FAT into free blocks: a chain that runs into one would lose
    // its text, and blocks past the end of the file marked in use would send them far past it.
    CmtDamage damage;
    status = cmt_find_damage(store, dir, CmtChange::in_place, damage);
    cmt_close_with_directory(store, dir);
    if (status != 0) {
        if (damage.code != 0) cmt_report_damage(damage, name, base);
        else std::fprintf(stderr, "\nUnable to read %s", name.c_str());
        std::fprintf(stderr, "  err= %d", status);
        return status;
    }

    // The write-back moves directory and FAT over blocks of the file, so it is made on a copy: the
    // store itself is only ever old or complete.
    status = copy_file(name, work.claim());
    if (status != 0) {
        std::fprintf(stderr, "\nUnable to copy \"%s\" into temporary file. err= %d", name.c_str(), status);
        return status;
    }
    status = cmt_open_with_directory_at(work.path(), store, dir);
    if (status != 0) {
        std::fprintf(stderr, "\nUnable to open: %s. err= %d", work.path().c_str(), status);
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
        return status;
    }
    // The copy is complete: one rename puts it in the place of the store.
    if (work.commit() != plat::Commit::done) {
        std::fprintf(stderr, "\nUnable to replace %s. err= %d", name.c_str(), RN_E_REPLACE);
        return RN_E_REPLACE;
    }
    std::fputs(" Done\n", stderr);
    return 0;
}
