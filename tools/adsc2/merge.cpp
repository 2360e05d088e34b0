// -mn / -mo: the records of an SDF file added to an existing database in place.
#include <cstdio>

#include "common/file_names.h"
#include "common/report.h"
#include "tools/adsc2/adsc2.h"
#include "tools/adsc2/settle.h"
#include "tools/adsc2/work_files.h"

std::uint16_t run_merge(const std::string& database, const std::string& sdf, bool new_wins) {
    report_code = 0;  // messages without a number of their own show 0
    // Each base's files follow its own: the duplicates beside the text, the listing beside the data.
    const std::string prn = find_companion(sdf, ".PRN", extension_case(sdf));
    const std::string dup_name = companion_name(sdf, ".DUP", created_case(sdf, {prn}));
    const std::string dbf = find_companion(database, ".DBF", extension_case(database));
    const std::string an2 = find_companion(database, ".AN2", extension_case(database));
    const std::string log_name = companion_name(database, ".LOG", created_case(database, {dbf}));

    plat::StreamFile dup = plat::StreamFile::open(dup_name, plat::Mode::create);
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
    plat::StreamFile in_file;
    if (result == 0) {
        if (std::uint16_t open = desc_open_files(dbf, an2, data, index); open != 0) {
            result = report_open_failure(open, database);
        } else if (in_file = plat::StreamFile::open(prn, plat::Mode::read); !in_file) {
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
