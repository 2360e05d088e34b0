// -i: a new store from GCT text.
#include <cstdio>

#include "cmtstore/cmtstore.h"
#include "common/file_names.h"
#include "platform/work_file.h"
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

int convert_record(CmtFile& store, CmtEntryList& entries, const RungComment& record) {
    CmtDirEntry key;
    if (!gct_accept_record(record, key)) return 0;
    std::int16_t first = CMT_NO_CHAIN;
    if (int status = cmt_write_comment(store, record.body(), first); status != 0) return status;
    key.fat1st = first;
    return entries.append(key);
}

namespace {

// The files and buffers of one import, released by cmt_import whatever happened.
struct ImportRun {
    // The new store is built beside the old one, which stays as it is until the import succeeded. A
    // new store takes the case of the text's extension (pump.gct gives pump.cmt); an existing one
    // keeps its name.
    explicit ImportRun(const std::string& base)
        : gct_name(find_companion(base, ".GCT", extension_case(base))),
          letters(created_case(base, {gct_name})),
          cmt_name(find_companion(base, ".CMT", letters)),
          work(companion_name(base, ".$MT", letters), cmt_name) {}
    std::string gct_name;
    ExtensionCase letters;  // of the files this run creates
    std::string cmt_name;
    plat::WorkFile work;  // base.$MT, removed unless it replaced base.CMT
    RungComment record;
    CmtFile store;
    CmtEntryList entries;  // the new store's directory, until it is finished
    plat::StreamFile text;
};

// Reads every record of the text into the new store and its entry list.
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
    const int status = cmt_finish_appended(run.store, run.work.path(), run.entries, RN_E_REOPEN_STORE);
    if (status == RN_E_REOPEN_STORE) {
        std::fprintf(stderr, "\nUnable to open %s for updating", run.work.path().c_str());
    } else if (status != 0) {
        std::fputs("\nUnable to move directory into comment file", stderr);
        report_size_limit(status);
    }
    if (status != 0) return status;
    // The new store counts as written only once it closed cleanly and is on the disk.
    if (cmt_close(run.store) != 0 || run.work.commit() != plat::Commit::done) {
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
    if (int status = run.entries.allocate(); status != 0) {
        std::fputs("\nUnable to allocate memory", stderr);
        return status;
    }
    if (!(run.text = plat::StreamFile::open(run.gct_name, plat::Mode::read))) {
        std::fprintf(stderr, "\nUnable to open %s", run.gct_name.c_str());
        return RN_E_GCT_OPEN;
    }
    if (int status = cmt_create(run.work.claim(), run.store, kImportBlockSize, kImportFatBlocks); status != 0) {
        std::fprintf(stderr, "\nUnable to create %s", run.work.path().c_str());
        return status;
    }
    if (int status = convert_all(run); status != 0) return status;
    return finish_import(run);
}

}  // namespace

int cmt_import(const std::string& base) {
    ImportRun run(base);
    int status = run_import(run);
    run.text.close();
    cmt_close(run.store);
    rung_comment_free(run.record);
    if (status != 0) std::fprintf(stderr, "  err= %d", status);
    return status;
}
