// -in / -io: a new database from an SDF file, built under work names and put in place of the old
// files, with the duplicates, as one set only when the whole import succeeded.
#include <cstdio>

#include "common/file_names.h"
#include "common/report.h"
#include "tools/adsc2/adsc2.h"
#include "tools/adsc2/settle.h"
#include "tools/adsc2/work_files.h"

std::uint16_t run_import(const std::string& base, bool new_wins) {
    report_code = 0;  // messages without a number of their own show 0
    const std::string prn = find_companion(base, ".PRN", extension_case(base));
    // The files made take the case of the text's extension; an existing database keeps its names.
    const ExtensionCase letters = created_case(base, {prn});
    const std::string dup_name = companion_name(base, ".DUP", letters);
    const std::string log_name = companion_name(base, ".LOG", letters);
    // The new database and duplicates, removed again unless they take the place of the old ones.
    plat::WorkFile new_dbf(companion_name(base, ".$BF", letters), find_companion(base, ".DBF", letters));
    plat::WorkFile new_an2(companion_name(base, ".$N3", letters), find_companion(base, ".AN2", letters));
    plat::WorkFile new_dbt(companion_name(base, ".$BT", letters), find_companion(base, ".DBT", letters));
    plat::WorkFile dup(companion_name(base, ".$UP", letters), dup_name);

    plat::StreamFile in_file = plat::StreamFile::open(prn, plat::Mode::read);
    if (!in_file) {
        report_code = ADSC_IMPORT_NO_SDF;
        report_error("Unable to find %s", prn.c_str());
        return ADSC_IMPORT_NO_SDF;
    }
    std::fprintf(stderr, "%s\n", prn.c_str());
    if (!dup.create()) {
        report_code = ADSC_IMPORT_DUP_CREATE;
        report_error("Unable to create SDF duplicates file \"%s\"", dup_name.c_str());
        return ADSC_IMPORT_DUP_CREATE;
    }
    Listing log;
    if (!listing_open(log, log_name)) {
        report_code = ADSC_IMPORT_LOG_OPEN;
        report_error("Unable to create/open error listing file: %s", log_name.c_str());
        return ADSC_IMPORT_LOG_OPEN;
    }
    std::uint16_t result = 0;
    if (!listing_header(log, "Conversion from SDF to DBF")) result = report_listing_failure(log_name);

    DbfFile data = nullptr;
    IndexFile* index = nullptr;
    if (result == 0) {
        if (std::uint16_t code = desc_create_files(new_dbf.claim(), new_an2.claim(), new_dbt.claim()); code != 0) {
            report_error("Unable to create DBase files.  Error code=%d", code);
            result = code;
        } else if (std::uint16_t open = desc_open_files(new_dbf.path(), new_an2.path(), data, index); open != 0) {
            report_error("Unable to open DBase files");
            result = open;
        }
    }

    if (result == 0) {
        std::fputs("Converting records:\n", stderr);
        SdfInput in{in_file};
        const SettleCodes codes{ADSC_IMPORT_FETCH, ADSC_IMPORT_STORE_DUP, ADSC_IMPORT_STORE_NEW};
        result = settle_all(in, prn, stdout, data, index, new_wins, dup.stream(), dup_name, codes);
        std::fflush(stdout);
    }

    // Closing is part of the work: the last window and the headers are written here.
    if (data != nullptr && desc_close(data, index) != 0 && result == 0) {
        result = report_close_failure();
    }
    in_file.close();
    bool dup_written = result == 0 || stopped_at_line(result);
    if (dup_written && !dup.finish()) {
        dup_written = false;
        const std::uint16_t failed = report_dup_failure(dup_name);
        if (result == 0) result = failed;
    }
    if (result != 0) {
        log.file.close();
        // The database is not replaced, but the duplicates found before a bad line are its output.
        if (dup_written && dup.commit() != plat::Commit::done) report_dup_failure(dup_name);
        return result;
    }
    // The closing line says the run succeeded: it is written once the replacement is decided, and
    // cut again should the replacement be undone.
    long mark = -1;
    auto closing_line = [&] { return listing_close_success(log, mark); };
    const Replacement files[] = {{dup, companion_name(base, ".$UB", letters)},
                                 {new_dbt, companion_name(base, ".$TB", letters)},
                                 {new_an2, companion_name(base, ".$NB", letters)},
                                 {new_dbf, ""}};
    plat::SetCommit how = plat::SetCommit::done;
    result = replace_database(files, base, letters, closing_line, &how);
    if (how == plat::SetCommit::not_renamed && mark >= 0) listing_cut(log_name, mark);
    return result;
}
