// -mn / -mo: the records of an SDF file added to an existing database. The merge works on copies of
// the data file and the index under work names; they take the place of the old files, with the
// duplicates, as one set when the run has ended, so the database is never seen half merged.
#include <cstdio>

#include "btree/codes.h"
#include "common/db_error.h"
#include "common/file_names.h"
#include "common/report.h"
#include "dbase/codes.h"
#include "platform/copy.h"
#include "tools/adsc2/adsc2.h"
#include "tools/adsc2/settle.h"
#include "tools/adsc2/work_files.h"

namespace {

// The merge ends at a line it cannot store, keeping the records stored before it: the copies are
// put in place as after a merge of every line.
bool keeps_records(std::uint16_t result) { return result == 0 || stopped_at_line(result); }

// Copies one file of the database to its work name. A source that cannot be read is reported as
// the open of the database reports it (`open_code`, with the reason the open of that file gives).
std::uint16_t copy_to_work(const std::string& source, plat::WorkFile& work, std::uint16_t open_code,
                           const std::string& database) {
    switch (plat::copy_file(source, work.claim())) {
        case plat::Copy::done: return 0;
        case plat::Copy::source_failed:
            db_error = open_code == DESC_OPEN_INDEX ? IX_R_OPEN_FILE : DBF_E_OPEN;
            return report_open_failure(open_code, work.target(), database);
        case plat::Copy::target_failed: break;
    }
    report_code = ADSC_WORK_COPY;
    report_error("Unable to copy \"%s\" into the work file \"%s\"", source.c_str(), work.path().c_str());
    return ADSC_WORK_COPY;
}

}  // namespace

std::uint16_t run_merge(const std::string& database, const std::string& sdf, bool new_wins) {
    report_code = 0;  // messages without a number of their own show 0
    // Each base's files follow its own: the duplicates beside the text, the listing beside the data.
    const std::string prn = find_companion(sdf, ".PRN", extension_case(sdf));
    const ExtensionCase dup_letters = created_case(sdf, {prn});
    const std::string dup_name = companion_name(sdf, ".DUP", dup_letters);
    const std::string dbf = find_companion(database, ".DBF", extension_case(database));
    const std::string an2 = find_companion(database, ".AN2", extension_case(database));
    const ExtensionCase letters = created_case(database, {dbf});
    const std::string log_name = companion_name(database, ".LOG", letters);
    // The duplicates and the database's copies, removed again unless they take the old files' place.
    plat::WorkFile dup(companion_name(sdf, ".$UP", dup_letters), dup_name);
    plat::WorkFile new_dbf(companion_name(database, ".$BF", letters), dbf);
    plat::WorkFile new_an2(companion_name(database, ".$N3", letters), an2);

    if (!dup.create()) {
        report_code = ADSC_MERGE_DUP_CREATE;
        report_error("Unable to create SDF duplicates file \"%s\"", dup_name.c_str());
        return ADSC_MERGE_DUP_CREATE;
    }
    std::fprintf(stderr, "%s\n", prn.c_str());
    Listing log;
    if (!listing_open(log, log_name)) {
        report_code = ADSC_MERGE_LOG_OPEN;
        report_error("Unable to create/open error listing file: %s", log_name.c_str());
        return ADSC_MERGE_LOG_OPEN;
    }
    std::uint16_t result = 0;
    if (!listing_header(log, "Merging of SDF into DBF")) result = report_listing_failure(log_name);
    if (result == 0) result = copy_to_work(dbf, new_dbf, DESC_OPEN_DATA, database);
    if (result == 0) result = copy_to_work(an2, new_an2, DESC_OPEN_INDEX, database);

    DbfFile data = nullptr;
    IndexFile* index = nullptr;
    plat::StreamFile in_file;
    if (result == 0) {
        if (std::uint16_t open = desc_open_files(new_dbf.path(), new_an2.path(), data, index); open != 0) {
            result = report_open_failure(open, an2, database);
        } else if (in_file = plat::StreamFile::open(prn, plat::Mode::read); !in_file) {
            report_code = ADSC_MERGE_SDF_OPEN;
            report_error("Unable to open SDF file \"%s\"", prn.c_str());
            result = ADSC_MERGE_SDF_OPEN;
        }
    }

    if (result == 0) {
        SdfInput in{in_file};
        const SettleCodes codes{ADSC_MERGE_FETCH, ADSC_MERGE_STORE_DUP, ADSC_MERGE_STORE_NEW};
        result = settle_all(in, prn, stderr, data, index, new_wins, dup.stream(), dup_name, codes);
    }

    // Closing is part of the work: the copies are complete only when their closes succeeded. Any
    // failure to read or write leaves the database as it was.
    if (data != nullptr && desc_close(data, index) != 0 && keeps_records(result)) result = report_close_failure();
    if (in_file) in_file.close();
    if (keeps_records(result) && !dup.finish()) result = report_dup_failure(dup_name);
    if (!log.file.close() && keeps_records(result)) result = report_listing_failure(log_name);
    if (!keeps_records(result)) return result;
    // The duplicates hold the only copy of the texts the new records replaced: they go in place
    // with the database that dropped them.
    const Replacement files[] = {{dup, companion_name(sdf, ".$UB", dup_letters)},
                                 {new_an2, companion_name(database, ".$NB", letters)},
                                 {new_dbf, ""}};
    if (std::uint16_t placed = replace_database(files, database, letters); placed != 0) return placed;
    return result;
}
