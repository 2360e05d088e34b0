// -m: GCT text appended to a copy of a store, which takes the store's place when the merge succeeded.
#include <cstdio>
#include <cstring>
#include <new>

#include "cmtstore/cmtstore.h"
#include "common/coding.h"
#include "common/file_names.h"
#include "platform/file_system.h"
#include "platform/work_file.h"
#include "tools/rnote2/gct.h"
#include "tools/rnote2/operations.h"

int merge_record(CmtFile& store, std::vector<CmtDirEntry>& dir, const RungComment& record) {
    CmtDirEntry key;
    if (!gct_accept_record(record, key)) return 0;
    std::span<const std::uint8_t> add = record.body();
    std::size_t j = cmt_find_entry(key, dir);
    std::int16_t first = CMT_NO_CHAIN;
    if (j < dir.size()) {
        std::vector<std::uint8_t> body;
        if (int status = cmt_read_comment(store, dir[j].fat1st, body); status != 0) return status;
        // An old comment too short to hold its line count (only a damaged store has one) is replaced.
        if (body.size() < 2) {
            try {
                body.assign(add.begin(), add.end());
            } catch (const std::bad_alloc&) {
                return RN_E_MERGE_MEMORY;
            }
        } else {
            std::size_t length = body.size() + add.size() - 2;
            if (length > CMT_MAX_BYTES) return RN_E_MERGE_TOO_LONG;
            try {
                body.insert(body.end(), add.begin() + 2, add.end());
            } catch (const std::bad_alloc&) {
                return RN_E_MERGE_MEMORY;
            }
            std::uint16_t lines = static_cast<std::uint16_t>(coding::get_u16le(body, 0) + coding::get_u16le(add, 0));
            coding::put_u16le(body, 0, lines);
        }
        cmt_free_chain(store, dir[j].fat1st);
        if (int status = cmt_write_comment(store, body, first); status != 0) return status;
        dir[j].fat1st = first;
        return 0;
    }
    try {
        dir.push_back(key);
    } catch (const std::bad_alloc&) {
        return RN_E_DIR_MEMORY;
    }
    if (int status = cmt_write_comment(store, add, first); status != 0) return status;
    dir.back().fat1st = first;
    return 0;
}

namespace {

// The files and buffers of one merge, released by cmt_merge whatever happened.
struct MergeRun {
    // Both files are read: the copy's extension is lower case when either one's is.
    explicit MergeRun(const std::string& base_name)
        : base(base_name),
          cmt_name(cmt_store_name(base)),
          gct_name(find_companion(base, ".GCT", created_case(base, {cmt_name}))),
          work(companion_name(base, ".$MT", created_case(base, {cmt_name, gct_name})), cmt_name) {}
    std::string base, cmt_name, gct_name;
    // base.$MT: the copy the records are merged into; it takes the place of base.CMT when the merge
    // succeeded, and is removed otherwise.
    plat::WorkFile work;
    RungComment record;
    CmtFile store;
    std::vector<CmtDirEntry> dir;
    plat::StreamFile text;
    bool merged = false;  // records were merged into the copy and written back
};

// Merges every record of the text, then writes directory and FAT back.
int merge_all(MergeRun& run) {
    std::fputs("\nMerging records ...\n", stderr);
    gct_counters = GctCounters{};
    for (;;) {
        bool end = false;
        if (int status = gct_read_record(run.text, run.record, end); status != 0) {
            std::fprintf(stderr, "\nUnable to read next comment. %s may be bad", run.gct_name.c_str());
            return status;
        }
        if (end) break;
        if (int status = merge_record(run.store, run.dir, run.record); status != 0) {
            std::fprintf(stderr, "\nUnable to merge comment %d to %s", static_cast<int>(gct_counters.records_read),
                         run.cmt_name.c_str());
            if (status == RN_E_MERGE_TOO_LONG)
                std::fputs("\nThe merged comment would be longer than 65535 bytes.", stderr);
            report_size_limit(status);
            return status;
        }
        std::fprintf(stderr, "\r%-5u", gct_counters.records_read);
    }
    if (int status = cmt_flush(run.store, run.dir); status != 0) {
        std::fputs("\nUnable to write directory and FAT to disk.", stderr);
        report_size_limit(status);
        return status;
    }
    run.merged = true;
    return 0;
}

int run_merge(MergeRun& run) {
    if (!rung_comment_allocate(run.record)) {
        std::fputs("\nUnable to allocate memory", stderr);
        return RN_E_MEMORY;
    }
    std::fputs("\nCreating a temporary file ...", stderr);
    // The store is looked at before the copy is made, so that a file that is no store (what an
    // interrupted run of an older version may have left) is never copied over a base.$MT found
    // beside it, which may be the only good copy.
    if (int status = cmt_open_with_directory_at(run.cmt_name, run.store, run.dir); status != 0) {
        if (status == CMT_E_OPEN && !plat::file_exists(run.cmt_name)) {
            std::fprintf(stderr, "\nUnable to copy \"%s\" into temporary file.", run.cmt_name.c_str());
            return RN_E_COPY_OPEN;
        }
        std::fprintf(stderr, "\nUnable to open: %s", run.cmt_name.c_str());
        return status;
    }
    cmt_close_with_directory(run.store, run.dir);
    if (int status = copy_file(run.cmt_name, run.work.claim()); status != 0) {
        std::fprintf(stderr, "\nUnable to copy \"%s\" into temporary file.", run.cmt_name.c_str());
        return status;
    }
    if (int status = cmt_open_with_directory_at(run.work.path(), run.store, run.dir); status != 0) {
        std::fprintf(stderr, "\nUnable to open: %s", run.work.path().c_str());
        return status;
    }
    if (!(run.text = plat::StreamFile::open(run.gct_name, plat::Mode::read))) {
        std::fprintf(stderr, "\nUnable to open %s. No comments were merged.", run.gct_name.c_str());
        return 0;
    }
    // Appending to a cut comment, or freeing a chain another one shares, would lose text for good.
    CmtDamage damage;
    if (int status = cmt_find_damage(run.store, run.dir, CmtChange::in_place, damage); status != 0) {
        if (damage.code != 0) cmt_report_damage(damage, run.cmt_name, run.base);
        else std::fprintf(stderr, "\nUnable to read %s", run.cmt_name.c_str());
        return status;
    }
    // An entry whose first block names no chain has no comment; it must not come to name the chain
    // of a comment written into that block now.
    for (CmtDirEntry& entry : run.dir)
        if (!cmt_names_chain(run.store, entry.fat1st)) entry.fat1st = CMT_NO_CHAIN;
    return merge_all(run);
}

}  // namespace

int cmt_merge(const std::string& base) {
    MergeRun run(base);
    int status = run_merge(run);
    run.text.close();
    rung_comment_free(run.record);
    // The copy counts as written only once its file closed cleanly; then one rename puts it in the
    // place of the store. On any failure the store was never touched and the copy goes.
    if (cmt_close_with_directory(run.store, run.dir) != 0 && status == 0) {
        std::fprintf(stderr, "\nUnable to write %s", run.cmt_name.c_str());
        status = CMT_E_CLOSE;
    }
    if (status == 0 && run.merged && run.work.commit() != plat::Commit::done) {
        std::fprintf(stderr, "\nUnable to replace %s", run.cmt_name.c_str());
        status = RN_E_REPLACE;
    }
    if (status != 0) {
        std::fprintf(stderr, "  err= %d", status);
        return status;
    }
    if (run.merged)
        std::fprintf(stderr, "\n%d rung comments were merged\n",
                     static_cast<int>(gct_counters.records_read - gct_counters.records_rejected));
    return 0;
}
