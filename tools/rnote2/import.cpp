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
    unsigned number = ++gct_counters.records_read;
    HeaderFields fields;
    gct_split_header(record.header.data(), fields);
    CmtDirEntry key;
    if (!gct_parse_key(key, fields, number)) {
        ++gct_counters.records_rejected;
        return 0;
    }
    if (record.truncated)
        std::printf("\n%04d) comment too long: the lines after byte %u were dropped", static_cast<int>(number),
                    static_cast<unsigned>(record.capacity));
    std::int16_t first = CMT_NO_CHAIN;
    if (int status = cmt_write_comment(store, record.body(), first); status != 0) return status;
    key.fat1st = first;
    std::uint8_t raw[CMT_ENTRY_SIZE];
    cmt_encode_entry(key, raw);
    if (!entry_file.write(raw, sizeof raw)) return RN_E_TMPDIR_WRITE;
    return 0;
}

int cmt_import(const std::string& base) {
    const std::string gct_name = replace_extension(".GCT", base);
    const std::string cmt_name = replace_extension(".CMT", base);
    const std::string new_name = replace_extension(".$MT", base);
    RungComment record;
    CmtFile store;
    plat::File text, entries;
    bool created = false, tmpdir_made = false;
    int status = 0;

    if (!rung_comment_allocate(record)) {
        std::fputs("\nUnable to allocate memory", stderr);
        status = RN_E_MEMORY;
    } else if (!(text = plat::File::open(gct_name, plat::Mode::read))) {
        std::fprintf(stderr, "\nUnable to open %s", gct_name.c_str());
        status = RN_E_GCT_OPEN;
    } else if (created = true, (status = cmt_create(new_name, store, kImportBlockSize, kImportFatBlocks)) != 0) {
        std::fprintf(stderr, "\nUnable to create %s", new_name.c_str());
    } else if (!(entries = plat::File::open(TMPDIR_NAME, plat::Mode::create))) {
        std::fputs("Unable to create temporary directory file", stderr);
        status = RN_E_TMPDIR_CREATE;
    } else {
        tmpdir_made = true;
        std::fputs("\nConverting records ...\n", stderr);
        gct_counters = GctCounters{};
        for (;;) {
            bool end = false;
            if ((status = gct_read_record(text, record, end)) != 0) {
                std::fprintf(stderr, "\nUnable to read next comment. %s may be bad", gct_name.c_str());
                break;
            }
            if (end) break;
            if ((status = convert_record(store, entries, record)) != 0) {
                std::fprintf(stderr, "\nUnable to write comment %d to %s", static_cast<int>(gct_counters.records_read),
                             cmt_name.c_str());
                report_size_limit(status);
                break;
            }
            std::fprintf(stderr, "\r%-5u", gct_counters.records_read);
        }
    }

    if (status == 0) {
        // The comment blocks and the entries count as written only once their files closed cleanly.
        if (!store.fp.close() || !(store.fp = plat::File::open(new_name, plat::Mode::update))) {
            std::fprintf(stderr, "\nUnable to open %s for updating", new_name.c_str());
            status = RN_E_REOPEN_STORE;
        } else if (!entries.close()) {
            std::fputs("\nUnable to write temporary directory file", stderr);
            status = RN_E_TMPDIR_WRITE;
        } else if (!(entries = plat::File::open(TMPDIR_NAME, plat::Mode::read))) {
            std::fprintf(stderr, "\nUnable to open %s for reading", TMPDIR_NAME);
            status = RN_E_REOPEN_TMPDIR;
        } else if ((status = cmt_finish_new(store, entries)) != 0) {
            std::fputs("\nUnable to move directory into comment file", stderr);
            report_size_limit(status);
        } else if (!plat::replace_file(store.fp, new_name, cmt_name)) {
            std::fprintf(stderr, "\nUnable to replace %s", cmt_name.c_str());
            status = RN_E_REPLACE;
        } else {
            std::fprintf(stderr, "\n%d rung comments were converted\n",
                         static_cast<int>(gct_counters.records_read - gct_counters.records_rejected));
        }
    }

    text.close();
    entries.close();
    cmt_close(store);
    rung_comment_free(record);
    if (tmpdir_made) plat::remove_file(TMPDIR_NAME);
    if (status != 0) {
        std::fprintf(stderr, "  err= %d", status);
        if (created) plat::remove_file(new_name);
    }
    return status;
}
