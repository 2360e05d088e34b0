// -m: GCT text appended to a store in place, with a byte copy to put back on failure.
#include <cstdio>
#include <cstring>
#include <new>

#include "cmtstore/cmtstore.h"
#include "common/coding.h"
#include "common/file_names.h"
#include "tools/rnote2/gct.h"
#include "tools/rnote2/operations.h"

int merge_record(CmtFile& store, std::vector<CmtDirEntry>& dir, const RungComment& record) {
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
    std::span<const std::uint8_t> add = record.body();
    std::size_t j = cmt_find_entry(key, dir);
    std::int16_t first = CMT_NO_CHAIN;
    if (j < dir.size()) {
        std::vector<std::uint8_t> body;
        if (int status = cmt_read_comment(store, dir[j].fat1st, body); status != 0) return status;
        if (body.empty()) {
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

int cmt_merge(const std::string& base) {
    const std::string gct_name = replace_extension(".GCT", base);
    const std::string cmt_name = replace_extension(".CMT", base);
    const std::string backup_name = replace_extension(".$MT", base);
    RungComment record;
    CmtFile store;
    std::vector<CmtDirEntry> dir;
    plat::File text;
    bool copied = false, merged = false;
    int status = 0;

    if (!rung_comment_allocate(record)) {
        std::fputs("\nUnable to allocate memory", stderr);
        status = RN_E_MEMORY;
    } else {
        std::fputs("\nCreating a temporary file ...", stderr);
        if ((status = copy_file(cmt_name, backup_name)) != 0) {
            std::fprintf(stderr, "\nUnable to copy \"%s\" into temporary file.", cmt_name.c_str());
        } else if (copied = true, (status = cmt_open_with_directory(base, store, dir)) != 0) {
            std::fprintf(stderr, "\nUnable to open: %s", cmt_name.c_str());
        } else if (!(text = plat::File::open(gct_name, plat::Mode::read))) {
            std::fprintf(stderr, "\nUnable to open %s. No comments were merged.", gct_name.c_str());
        } else {
            std::fputs("\nMerging records ...\n", stderr);
            gct_counters = GctCounters{};
            for (;;) {
                bool end = false;
                if ((status = gct_read_record(text, record, end)) != 0) {
                    std::fprintf(stderr, "\nUnable to read next comment. %s may be bad", gct_name.c_str());
                    break;
                }
                if (end) {
                    if ((status = cmt_flush(store, dir)) != 0) {
                        std::fputs("\nUnable to write directory and FAT to disk.", stderr);
                        report_size_limit(status);
                    } else {
                        merged = true;
                    }
                    break;
                }
                if ((status = merge_record(store, dir, record)) != 0) {
                    std::fprintf(stderr, "\nUnable to merge comment %d to %s",
                                 static_cast<int>(gct_counters.records_read), cmt_name.c_str());
                    if (status == RN_E_MERGE_TOO_LONG)
                        std::fputs("\nThe merged comment would be longer than 65535 bytes.", stderr);
                    report_size_limit(status);
                    break;
                }
                std::fprintf(stderr, "\r%-5u", gct_counters.records_read);
            }
        }
    }

    text.close();
    rung_comment_free(record);
    // The store counts as written only once its file closed cleanly.
    if (cmt_close_with_directory(store, dir) != 0 && status == 0) {
        std::fprintf(stderr, "\nUnable to write %s", cmt_name.c_str());
        status = CMT_E_CLOSE;
    }
    if (status != 0) {
        std::fprintf(stderr, "  err= %d", status);
        if (copied && !plat::rename_file(backup_name, cmt_name))
            std::fprintf(stderr, "\nUnable to put %s back from %s", cmt_name.c_str(), backup_name.c_str());
        return status;
    }
    if (merged)
        std::fprintf(stderr, "\n%d rung comments were merged\n",
                     static_cast<int>(gct_counters.records_read - gct_counters.records_rejected));
    plat::remove_file(backup_name);
    return 0;
}
