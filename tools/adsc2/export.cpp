// -x: every record in address order to B.PRN, written as B.$RN and renamed over B.PRN when complete.
#include <cstdio>

#include "common/file_names.h"
#include "common/report.h"
#include "platform/work_file.h"
#include "tools/adsc2/adsc2.h"
#include "tools/adsc2/settle.h"

std::uint16_t run_export(const std::string& base) {
    report_code = 0;  // messages without a number of their own show 0
    const std::string dbf = find_companion(base, ".DBF", extension_case(base));
    const std::string an2 = find_companion(base, ".AN2", extension_case(base));
    // A new text takes the case of the data file's extension; an existing one keeps its name.
    const ExtensionCase letters = created_case(base, {dbf});
    const std::string prn = find_companion(base, ".PRN", letters);
    const std::string temp = companion_name(base, ".$RN", letters);

    // The new text, removed again unless it takes the place of the old one.
    plat::WorkFile work(temp, prn);
    if (!work.create()) {
        report_code = ADSC_EXPORT_CREATE;
        report_error("Unable to open temporary SDF file \"%s\"", temp.c_str());
        return ADSC_EXPORT_CREATE;
    }
    std::printf("%s\n", prn.c_str());
    std::fflush(stdout);

    std::uint16_t result = 0;
    DbfFile data = nullptr;
    IndexFile* index = nullptr;
    if (std::uint16_t open = desc_open_files(dbf, an2, data, index); open != 0) {
        report_error("Unable to open DBase files");
        result = open;
    }
    // The walk fetches each record again through its key, so the lines follow the key order.
    while (result == 0) {
        std::array<std::uint8_t, DESCRIPTOR_KEY_LENGTH> key{};
        std::int32_t r = 0;
        int step = ix_next(index, key.data(), r);
        if (step == IX_AFTER_LAST) break;
        if (step != IX_OK) {
            result = report_failure(ADSC_EXPORT_NEXT_KEY, "Unable to read next key of index file");
            break;
        }
        DescriptorRecord record;
        bool deleted = false;
        if (dbf_fetch_keyed(data, index, key.data(), record, deleted) != 0) {
            result = report_failure(ADSC_EXPORT_FETCH, "Unable to get DBF record");
            break;
        }
        if (!sdf_write_record(work.stream(), record)) {
            report_code = ADSC_SDF_WRITE;
            report_error("Unable to write temporary SDF file \"%s\"", temp.c_str());
            result = ADSC_SDF_WRITE;
        }
    }

    if (data != nullptr && desc_close(data, index) != 0 && result == 0) result = report_close_failure();
    if (result == 0) {
        // Complete on the disk first, then one rename over the old file.
        const plat::Commit placed = work.commit();
        if (placed == plat::Commit::not_written) {
            report_code = ADSC_SDF_WRITE;
            report_error("Unable to write temporary SDF file \"%s\"", temp.c_str());
            result = ADSC_SDF_WRITE;
        } else if (placed != plat::Commit::done) {
            report_code = ADSC_REPLACE;
            report_error("Unable to replace \"%s\"", prn.c_str());
            result = ADSC_REPLACE;
        }
    }
    return result;
}
