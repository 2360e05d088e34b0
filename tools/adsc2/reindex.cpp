// -rn / -ro: a new data file and index rebuilt from the data file alone, put in place of the old ones,
// with the duplicates, as one set only when the whole run succeeded.
#include <cstdio>
#include <cstring>
#include <vector>

#include "common/file_names.h"
#include "common/report.h"
#include "platform/file_system.h"
#include "tools/adsc2/adsc2.h"
#include "tools/adsc2/settle.h"
#include "tools/adsc2/work_files.h"

namespace {

// True when the data file has exactly the descriptor record structure.
bool structure_matches(DbfFile data) {
    std::uint16_t length;
    std::uint8_t month, day, year, count;
    std::array<FieldDef, DBF_MAX_FIELDS> fields{};
    if (dbf_structure(data, length, month, day, year, count, fields) != 0) return false;
    if (count != DESCRIPTOR_FIELD_COUNT) return false;
    for (std::size_t i = 0; i < DESCRIPTOR_FIELD_COUNT; ++i) {
        const FieldDef& a = fields[i];
        const FieldDef& b = DESCRIPTOR_FIELDS[i];
        if (std::memcmp(a.name, b.name, sizeof a.name) != 0 || a.type != b.type || a.width != b.width ||
            a.decimals != b.decimals) {
            return false;
        }
    }
    return true;
}

void print_expected_structure() {
    std::printf("\n\n\aInput data file format is incorrect.  Record STRUCTURE must be:");
    for (const FieldDef& f : DESCRIPTOR_FIELDS) {
        std::printf("\n%-10s  type:%c  width:%2u  dec:%u", f.name, f.type, unsigned{f.width}, unsigned{f.decimals});
    }
    std::printf("\n\nYou may use dBASE III to \"APPEND FROM\" your");
    std::printf("\ncurrent structure to an empty data file with the correct");
    std::printf("\nstructure.  Then re-run this program.");
}

// Lists an address that does not parse: the text, the record number and a caret under the column.
bool list_address_error(plat::StreamFile& log, const char* text, unsigned long r, int column) {
    return log.printf("%-14s  recno:%lu\n", text, r) && log.printf("%*s^ error\n\n", column, " ");
}

}  // namespace

std::uint16_t run_reindex(const std::string& base, bool latest_wins) {
    report_code = 0;  // messages without a number of their own show 0
    const std::string dbf = find_companion(base, ".DBF", extension_case(base));
    // The files made take the case of the data file's extension.
    const ExtensionCase letters = created_case(base, {dbf});
    const std::string dup_name = companion_name(base, ".DUP", letters);
    const std::string log_name = companion_name(base, ".LOG", letters);
    // The new data file and index, removed again unless they take the place of the old ones.
    plat::WorkFile new_dbf(companion_name(base, ".$BF", letters), dbf);
    plat::WorkFile new_an2(companion_name(base, ".$N3", letters), find_companion(base, ".AN2", letters));
    plat::WorkFile dup(companion_name(base, ".$UP", letters), dup_name);

    if (!dup.create()) {
        report_code = ADSC_REINDEX_DUP_CREATE;
        report_error("Unable to create SDF duplicates file \"%s\"", dup_name.c_str());
        return ADSC_REINDEX_DUP_CREATE;
    }
    Listing log;
    if (!listing_open(log, log_name)) {
        report_error("Unable to open error file");
        return ADSC_REINDEX_LOG_OPEN;
    }
    std::uint16_t result = 0;
    unsigned long errors = 0, duplicates = 0;
    bool listing_ok = listing_header(log, "Reindexing DBF file");
    if (!listing_ok) result = report_listing_failure(log_name);

    DbfFile old_data = nullptr, data = nullptr;
    IndexFile* index = nullptr;
    if (result == 0) {
        if (!desc_create_work(new_dbf.claim(), new_an2.claim(), DESCRIPTOR_INDEX_TITLE)) {
            report_error("Unable to create temporary data base files");
            result = ADSC_REINDEX_CREATE;
        } else if (dbf_open(dbf, old_data) != 0) {
            report_error("Unable to open:\"%s\"", dbf.c_str());
            result = ADSC_REINDEX_OPEN_OLD;
        } else if (!structure_matches(old_data)) {
            print_expected_structure();
            result = ADSC_REINDEX_STRUCTURE;
        } else if (!desc_open_work(new_dbf.path(), new_an2.path(), data, index)) {
            report_error("Unable to open temporary files");
            result = ADSC_REINDEX_OPEN_NEW;
        } else {
            std::fputs("\n\n\nRecords copied:\n", stderr);
        }
    }

    std::uint32_t count = 0;
    if (result == 0) dbf_record_count(old_data, count);
    for (std::uint64_t next = 1; result == 0 && next <= count; ++next) {
        const auto r = static_cast<std::uint32_t>(next);
        DescriptorRecord record;
        bool deleted = false;
        if (std::uint16_t s = dbf_read(old_data, r, record, deleted); s != 0) {
            std::printf("\nError=%d reading record.", s);
            ++errors;
            result = s;
            break;
        }
        if (deleted) continue;
        std::uint8_t& crossref = record[kColCrossref];
        if (crossref != 'N' && crossref != 'Y') crossref = 'N';

        char text[kColAddressWidth + 1] = {};
        std::memcpy(text, record.data() + kColAddress, kColAddressWidth);
        if (char* space = std::strchr(text, ' ')) *space = '\0';
        char* cursor = text;
        Plc2Address key;
        if (int column = parse_plc2_address(cursor, key); column != -1) {
            ++errors;
            if (listing_ok && !list_address_error(log.file, text, r, column)) listing_ok = false;
        }
        std::string canonical = format_plc2_address(key);
        std::memset(record.data() + kColAddress, ' ', kColAddressWidth);
        std::memcpy(record.data() + kColAddress, canonical.data(), std::min(canonical.size(), kColAddressWidth));

        std::array<std::uint8_t, PLC2_KEY_SIZE> stored_key{};
        store_plc2_address(key, stored_key);
        std::int32_t found = 0;
        if (int search = ix_find(index, stored_key.data(), found); search != IX_OK) {
            // A failed search is a failed store (status 1), never a new address that may be a duplicate.
            std::uint16_t s =
                key_absent(search) ? dbf_append_keyed(data, index, stored_key.data(), record) : IX_FAILED;
            if (s != 0) {
                report_error("Error no. %d inserting record.  Disk full?", s);
                ++errors;
                result = s;
                break;
            }
            print_counter(stdout, r);
        } else if (latest_wins) {
            DescriptorRecord stored;
            if (dbf_fetch_keyed(data, index, stored_key.data(), stored, deleted) != 0) {
                result = report_failure(ADSC_REINDEX_FETCH, "Record retrieve failure (%d)");
                break;
            }
            if (!sdf_write_record(dup.stream(), stored)) {
                result = report_dup_failure(dup_name);
                break;
            }
            ++duplicates;
            if (dbf_store_keyed(data, index, stored_key.data(), record) != 0) {
                result = report_failure(ADSC_REINDEX_STORE_DUP, "Record insert failure (%d)");
                break;
            }
            print_counter(stdout, r);
        } else {
            if (!sdf_write_record(dup.stream(), record)) {
                result = report_dup_failure(dup_name);
                break;
            }
            ++duplicates;
        }
    }
    std::fflush(stdout);

    if (errors > 0) {
        std::fprintf(stderr, "\n\n\a\aThere were %lu error(s) encountered.", errors);
        std::fprintf(stderr, "\nSee the error file %s", log_name.c_str());
    }
    // Closing is part of the work: the new files are complete only when their closes succeeded.
    bool closed = true;
    if (old_data != nullptr && dbf_close(old_data) != 0) closed = false;
    if (data != nullptr && dbf_close(data) != 0) closed = false;
    if (index != nullptr && ix_close(index) != 0) closed = false;
    if (!closed && result == 0) result = report_close_failure();
    // The duplicates hold the only copy of the texts the later records replaced: they go in place with
    // the database that dropped them. Without duplicates there are none to keep.
    if (result == 0 && duplicates > 0 && !dup.finish()) result = report_dup_failure(dup_name);
    if (result == 0 && listing_ok && errors > 0 && !log.file.close()) listing_ok = false;
    if (result == 0 && !listing_ok) result = report_listing_failure(log_name);
    if (result != 0) {
        log.file.close();
        return result;
    }

    std::fputs("\nDeleting old files...", stderr);
    std::fputs("\nRenaming temporary files to old...", stderr);
    // With no address errors the closing line says the run succeeded: it is written once the
    // replacement is decided, and cut again should the replacement be undone.
    long mark = -1;
    auto closing_line = [&]() -> std::uint16_t { return errors > 0 ? 0 : listing_close_success(log, mark); };
    std::vector<Replacement> files;
    if (duplicates > 0) files.push_back({dup, companion_name(base, ".$UB", letters)});
    files.push_back({new_an2, companion_name(base, ".$NB", letters)});
    files.push_back({new_dbf, ""});
    // Without duplicates an older duplicates file does not belong to the rebuilt database: it goes
    // with the set.
    std::vector<std::string> removed;
    if (duplicates == 0 && plat::file_exists(dup_name)) removed.push_back(dup_name);
    plat::SetCommit how = plat::SetCommit::done;
    result = replace_database(files, base, letters, closing_line, &how, removed);
    if (how == plat::SetCommit::not_renamed && mark >= 0) listing_cut(log_name, mark);
    return result;
}
