/*
 * Stores records read from SDF text in a keyed data file and its index, and turns each kind of
 * failure into a report and a result code. settle_all reads a record, advances the counter and
 * hands the record to settle_record, which stores it or first sends the loser of a duplicate
 * address to the duplicates file. The first nonzero result ends the loop and goes back to the
 * caller unchanged. The report functions return the code they reported, so a caller can report and
 * return in one statement.
 */
#include "tools/adsc2/settle.h"

#include <unistd.h>

#include <array>
#include <cstdio>

#include "common/db_error.h"
#include "common/file_names.h"
#include "common/report.h"
#include "tools/adsc2/adsc2.h"
#include "tools/adsc2/work_files.h"

std::uint16_t report_failure(std::uint16_t code, const char* message) {
    report_code = code;
    // `message` is a format with one %d, which receives the code.
    report_error(message, code);
    return code;
}

void print_counter(std::FILE* stream, unsigned long n) {
    // As "\r%5lu", without the cost of a formatted print for every record.
    char text[32];
    char* end = text + sizeof text;
    char* p = end;
    // The digits are filled in from the end of the buffer backwards, and the test at the bottom
    // lets 0 still give one digit. For 42 this stores '2', then '4', then three blanks and the
    // '\r', six bytes in all; a number above 99999 simply comes out wider.
    do {
        *--p = static_cast<char>('0' + n % 10);
        n /= 10;
    } while (n > 0);
    while (end - p < 5) *--p = ' ';
    *--p = '\r';
    // A handful of bytes: put one by one into the stream's buffer, without a locked call for each.
    for (; p < end; ++p) putc_unlocked(*p, stream);
    // On a terminal the counter is shown as it goes; into a file or pipe it is buffered.
    static const bool stdout_is_terminal = ::isatty(STDOUT_FILENO) != 0;
    // A '\r' ends no line, so a line-buffered terminal would hold the text back without this
    // flush.
    if (stream == stdout && stdout_is_terminal) std::fflush(stdout);
}

namespace {

// Reasons of the index library that say the file is damaged: a header or node that no index of
// ours holds, or a tree whose walk would go round. An empty node met below the root is one too.
bool index_damaged(std::uint16_t reason) {
    // The range tests rest on the numeric order of the reason codes: a new code placed between the
    // ends counts as damage unless it is excluded by name, as IX_R_OPEN_MEMORY is.
    return (reason >= IX_R_OPEN_SHORT_HEADER && reason <= IX_R_NEXT_FREE_BEYOND && reason != IX_R_OPEN_MEMORY) ||
           (reason >= IX_R_BAD_COUNT && reason <= IX_R_TOO_MANY_NODES) || reason == IX_R_NEXT_EMPTY ||
           reason == IX_R_PREV_EMPTY || reason == DESC_E_INDEX_FORMAT;
}

}  // namespace

std::uint16_t report_open_failure(std::uint16_t open, const std::string& index_name, const std::string& base) {
    // db_error must still hold the reason of the failed open, so no other library call may come
    // between that open and this one.
    const bool rebuildable = open == DESC_OPEN_INDEX && db_error != IX_R_OPEN_NO_SLOT && db_error != IX_R_OPEN_MEMORY;
    if (!rebuildable) {
        report_error("Unable to open DBase files");
        return open;
    }
    report_error("Unable to open DBase files: index %s is missing or damaged; adsc2 -rn %s rebuilds it",
                 index_name.c_str(), base.c_str());
    return open;
}

std::uint16_t report_walk_failure(std::uint16_t code, int status, const std::string& index_name,
                                  const std::string& base) {
    report_code = code;
    // db_error is consulted only for IX_FAILED; with another status it may not belong to this
    // step.
    if (status == IX_FAILED && index_damaged(db_error)) {
        report_error("Unable to read next key of index file: %s is damaged; adsc2 -rn %s rebuilds it",
                     index_name.c_str(), base.c_str());
    } else {
        report_error("Unable to read next key of index file");
    }
    return code;
}

std::uint16_t report_dup_failure(const std::string& dup_name) {
    report_code = ADSC_DUP_WRITE;
    report_error("Unable to write SDF duplicates file \"%s\"", dup_name.c_str());
    return ADSC_DUP_WRITE;
}

std::uint16_t report_listing_failure(const std::string& log_name) {
    report_code = ADSC_LOG_WRITE;
    report_error("Unable to write error listing file: %s", log_name.c_str());
    return ADSC_LOG_WRITE;
}

bool stopped_at_line(std::uint16_t result) {
    return result == ADSC_FEW_FIELDS || result == ADSC_BAD_ADDRESS || result == ADSC_LINE_TOO_LONG;
}

std::uint16_t listing_close_success(Listing& log, long& mark) {
    // The size is taken before the write, so that cutting back to it removes just the closing
    // line. A negative size means the place is unknown: then nothing is written and nothing is
    // cut.
    mark = log.file.size();
    const bool written = mark >= 0 && log.file.printf("no problems found\n");
    // The close stands first in the test so that it happens even after a failed write; buffered
    // text may also fail only here.
    if (!log.file.close() || !written) {
        if (mark >= 0) listing_cut(log.path, mark);
        return report_listing_failure(log.path);
    }
    return 0;
}

std::uint16_t report_close_failure() {
    report_code = DESC_CLOSE_FAILED;
    report_error("Unable to close DBase files");
    return DESC_CLOSE_FAILED;
}

std::uint16_t report_read_failure(int read_status, const std::string& sdf_name) {
    // SDF_OK and SDF_END must be handled before the call, since here they would fall into the
    // default case and be reported as an unreadable file.
    switch (read_status) {
        case SDF_FEW_FIELDS:
            report_error("Not enough fields in SDF record");
            return ADSC_FEW_FIELDS;
        case SDF_BAD_ADDRESS:
            report_error("Error while parsing SDF record address");
            return ADSC_BAD_ADDRESS;
        case SDF_TOO_LONG:
            report_code = ADSC_LINE_TOO_LONG;
            report_error("SDF record longer than %d characters", SDF_LINE_CHARACTERS);
            return ADSC_LINE_TOO_LONG;
        default:
            report_code = ADSC_SDF_UNREADABLE;
            report_error("Unable to read SDF file \"%s\"", sdf_name.c_str());
            return ADSC_SDF_UNREADABLE;
    }
}

bool key_absent(int find_status) {
    return find_status == IX_EMPTY || find_status == IX_GREATER || find_status == IX_AFTER_LAST;
}

std::uint16_t settle_record(DbfFile data, IndexFile* index, const Plc2Address& key, const DescriptorRecord& record,
                            bool new_wins, plat::StreamFile& dup, const std::string& dup_name, const SettleCodes& codes) {
    std::array<std::uint8_t, PLC2_KEY_SIZE> stored_key{};
    store_plc2_address(key, stored_key);
    std::int32_t r = 0;
    // Only the status matters here: the record number in `r` is not used, as the later steps find
    // the record by its key.
    if (int found = ix_find(index, stored_key.data(), r); found != IX_OK) {
        // A search that failed says nothing about the key: storing it anew could add it twice.
        if (!key_absent(found) || dbf_append_keyed(data, index, stored_key.data(), record) != 0) {
            return report_failure(codes.store_new, "Record insert failure (%d)");
        }
        return 0;
    }
    const DescriptorRecord* loser = &record;
    DescriptorRecord old{};
    // The stored record has to be fetched before it is overwritten below, because it is the one
    // that goes to the duplicates file.
    if (new_wins) {
        bool deleted = false;
        if (dbf_fetch_keyed(data, index, stored_key.data(), old, deleted) != 0) {
            return report_failure(codes.fetch, "Record retrieve failure (%d)");
        }
        loser = &old;
    }
    // The loser is written before the store, so a failure here leaves the stored record untouched.
    if (!sdf_write_record(dup, *loser)) return report_dup_failure(dup_name);
    if (new_wins && dbf_store_keyed(data, index, stored_key.data(), record) != 0) {
        return report_failure(codes.store_dup, "Record insert failure (%d)");
    }
    return 0;
}

std::uint16_t settle_all(SdfInput& in, const std::string& sdf_name, std::FILE* counter_stream, DbfFile data,
                         IndexFile* index, bool new_wins, plat::StreamFile& dup, const std::string& dup_name,
                         const SettleCodes& codes) {
    unsigned long counter = 0;
    for (;;) {
        Plc2Address key;
        DescriptorRecord record;
        int got = sdf_read_record(in, key, record);
        if (got == SDF_END) return 0;
        if (got != SDF_OK) return report_read_failure(got, sdf_name);
        // Counted before settling, so when the third record fails to store the counter already
        // shows 3.
        print_counter(counter_stream, ++counter);
        if (std::uint16_t result = settle_record(data, index, key, record, new_wins, dup, dup_name, codes))
            return result;
    }
}
