// -mn / -mo: the records of an SDF file added to an existing database in place.
#include <cstdio>

#include "common/file_names.h"
#include "common/report.h"
#include "tools/adsc2/adsc2.h"
#include "tools/adsc2/settle.h"
#include "tools/adsc2/work_files.h"

std::uint16_t run_merge(const std::string& database, const std::string& sdf, bool new_wins) {
    report_code = 0;  // messages without a number of their own show 0
    const std::string prn = replace_extension(".PRN", sdf);
    const std::string dup_name = replace_extension(".DUP", sdf);
    const std::string log_name = replace_extension(".LOG", database);

    plat::File dup = plat::File::open(dup_name, plat::Mode::create);
    if (!dup) {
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

    DbfFile data = nullptr;
    IndexFile* index = nullptr;
    plat::File in_file;
    if (result == 0) {
        if (std::uint16_t open = desc_open(database, data, index); open != 0) {
            result = report_open_failure(open, database);
        } else if (in_file = plat::File::open(prn, plat::Mode::read); !in_file) {
            report_code = ADSC_MERGE_SDF_OPEN;
            report_error("Unable to open SDF file \"%s\"", prn.c_str());
            result = ADSC_MERGE_SDF_OPEN;
        }
    }

    if (result == 0) {
        SdfInput in{in_file};
        const SettleCodes codes{ADSC_MERGE_FETCH, ADSC_MERGE_STORE_DUP, ADSC_MERGE_STORE_NEW};
        result = settle_all(in, prn, stderr, data, index, new_wins, dup, dup_name, codes);
    }

    // Records stored before a failure stay; a close that fails means the last of them may not.
    if (data != nullptr && desc_close(data, index) != 0 && result == 0) result = report_close_failure();
    if (in_file) in_file.close();
    if (!dup.close() && result == 0) result = report_dup_failure(dup_name);
    if (!log.file.close() && result == 0) result = report_listing_failure(log_name);
    return result;
}
