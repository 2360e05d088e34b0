// -i: a new store from GCT text.
#include <cstdio>

#include "cmtstore/cmtstore.h"
#include "common/file_names.h"
#include "tools/rnote2/gct.h"
#include "tools/rnote2/operations.h"

namespace {

// Block size and FAT blocks of a store made by importing.
constexpr std::uint16_t kImportBlockSize = 128;
constexpr std::uint16_t kImportFatBlocks = 4;

}  // namespace

void report_size_limit(int code) {
    if (const char* text = cmt_size_limit_text(code)) std::fprintf(stderr, "\n%s", text);
}

int convert_record(CmtFile& store, plat::File& entry_file, const RungComment& record) {
    CmtDirEntry key;
    if (!gct_accept_record(record, key)) return 0;
    std::int16_t first = CMT_NO_CHAIN;
    if (int status = cmt_write_comment(store, record.body(), first); status != 0) return status;
    key.fat1st = first;
    std::uint8_t raw[CMT_ENTRY_SIZE];
    cmt_encode_entry(key, raw);
    if (!entry_file.write(raw, sizeof raw)) return RN_E_TMPDIR_WRITE;
    return 0;
}

namespace {

// The files and buffers of one import, released by cmt_import whatever happened.
struct ImportRun {
    std::string gct_name, cmt_name, new_name;
    RungComment record;
    CmtFile store;
    plat::File text, entries;
    bool created = false;      // base.$MT may exist because of this run
    bool tmpdir_made = false;  // TMPDIR.$DR exists because of this run
};

// Reads every record of the text into the new store and its entry file.
int convert_all(ImportRun& run) {
    std::fputs("\nConverting records ...\n", stderr);
    gct_counters = GctCounters{};
    for (;;) {
        bool end = false;
        if (int status = gct_read_record(run.text, run.record, end); status != 0) {
            std::fprintf(stderr, "\nUnable to read next comment. %s may be bad", run.gct_name.c_str());
            return status;
        }
        if (end) return 0;
        if (int status = convert_record(run.store, run.entries, run.record); status != 0) {
            std::fprintf(stderr, "\nUnable to write comment %d to %s", static_cast<int>(gct_counters.records_read),
                         run.cmt_name.c_str());
            report_size_limit(status);
            return status;
        }
        std::fprintf(stderr, "\r%-5u", gct_counters.records_read);
    }
}

// Appends directory and FAT to the new store and puts it in the place of base.CMT.
int finish_import(ImportRun& run) {
    // The comment blocks and the entries count as written only once their files closed cleanly.
    if (!run.store.fp.close() || !(run.store.fp = plat::File::open(run.new_name, plat::Mode::update))) {
        std::fprintf(stderr, "\nUnable to open %s for updating", run.new_name.c_str());
        return RN_E_REOPEN_STORE;
    }
    if (!run.entries.close()) {
        std::fputs("\nUnable to write temporary directory file", stderr);
        return RN_E_TMPDIR_WRITE;
    }
    if (!(run.entries = plat::File::open(TMPDIR_NAME, plat::Mode::read))) {
        std::fprintf(stderr, "\nUnable to open %s for reading", TMPDIR_NAME);
        return RN_E_REOPEN_TMPDIR;
    }
    if (int status = cmt_finish_new(run.store, run.entries); status != 0) {
        std::fputs("\nUnable to move directory into comment file", stderr);
        report_size_limit(status);
        return status;
    }
    if (!plat::replace_file(run.store.fp, run.new_name, run.cmt_name)) {
        std::fprintf(stderr, "\nUnable to replace %s", run.cmt_name.c_str());
        return RN_E_REPLACE;
    }
    std::fprintf(stderr, "\n%d rung comments were converted\n",
                 static_cast<int>(gct_counters.records_read - gct_counters.records_rejected));
    return 0;
}

int run_import(ImportRun& run) {
    if (!rung_comment_allocate(run.record)) {
        std::fputs("\nUnable to allocate memory", stderr);
        return RN_E_MEMORY;
    }
    if (!(run.text = plat::File::open(run.gct_name, plat::Mode::read))) {
        std::fprintf(stderr, "\nUnable to open %s", run.gct_name.c_str());
        return RN_E_GCT_OPEN;
    }
    run.created = true;
    if (int status = cmt_create(run.new_name, run.store, kImportBlockSize, kImportFatBlocks); status != 0) {
        std::fprintf(stderr, "\nUnable to create %s", run.new_name.c_str());
        return status;
    }
    if (!(run.entries = plat::File::open(TMPDIR_NAME, plat::Mode::create))) {
        std::fputs("Unable to create temporary directory file", stderr);
        return RN_E_TMPDIR_CREATE;
    }
    run.tmpdir_made = true;
    if (int status = convert_all(run); status != 0) return status;
    return finish_import(run);
}

}  // namespace

int cmt_import(const std::string& base) {
    ImportRun run;
    run.gct_name = replace_extension(".GCT", base);
    run.cmt_name = replace_extension(".CMT", base);
    // The new store is built beside the old one, which stays as it is until the import succeeded.
    run.new_name = replace_extension(".$MT", base);
    int status = run_import(run);
    run.text.close();
    run.entries.close();
    cmt_close(run.store);
    rung_comment_free(run.record);
    if (run.tmpdir_made) plat::remove_file(TMPDIR_NAME);
    if (status != 0) {
        std::fprintf(stderr, "  err= %d", status);
        if (run.created) plat::remove_file(run.new_name);
    }
    return status;
}
