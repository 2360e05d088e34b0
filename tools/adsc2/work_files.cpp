// Listing lines, the replacement of a database's files as one set, and finishing an interrupted one.
#include "tools/adsc2/work_files.h"

#include <cstdio>

#include "common/file_names.h"
#include "common/report.h"
#include "platform/clock.h"
#include "tools/adsc2/codes.h"

bool listing_open(Listing& listing, const std::string& path) {
    // Set before the open, so that the path can be named in a report even when the open fails.
    listing.path = path;
    listing.file = plat::StreamFile::open(path, plat::Mode::append);
    return listing.file.is_open();
}

bool listing_header(Listing& listing, const char* title) {
    return listing.file.printf("\n*** %s *** %s\n", title, plat::local_datetime_text().c_str());
}

void listing_cut(const std::string& path, long length) {
    // This opens the file by name through a second stream, so the listing's own stream must be
    // closed first or its buffered text could land after the cut. A failed open leaves the file
    // uncut without a report.
    plat::StreamFile file = plat::StreamFile::open(path, plat::Mode::update);
    if (file) {
        file.truncate(length);
        file.close();
    }
}

std::string replacement_intent(const std::string& base, ExtensionCase letters) {
    return find_companion(base, ".$ST", letters);
}

std::uint16_t replace_database(std::span<const Replacement> files, const std::string& base, ExtensionCase letters,
                               const std::function<std::uint16_t()>& at_commit_point, plat::SetCommit* how,
                               std::span<const std::string> removed) {
    std::uint16_t step = 0;
    std::function<bool()> decided;
    // commit_set takes only a yes or no, so `step` carries the callback's code past it. A callback
    // returning 7 makes the answer false, and the refused case below then returns 7 without a
    // second report. With no callback `decided` stays empty.
    if (at_commit_point) decided = [&] { return (step = at_commit_point()) == 0; };
    std::string failed;
    const plat::SetCommit placed = plat::commit_set(files, replacement_intent(base, letters), failed, decided, removed);
    if (how != nullptr) *how = placed;
    switch (placed) {
        case plat::SetCommit::done: return 0;
        case plat::SetCommit::refused: return step;
        // The result is ADSC_REPLACE here as well as for a set that was not placed; a caller that
        // must tell them apart looks at `how`.
        case plat::SetCommit::unfinished:
            report_code = ADSC_REPLACE;
            report_error("Unable to replace \"%s\" now: the next run on %s completes the replacement", failed.c_str(),
                         base.c_str());
            return ADSC_REPLACE;
        case plat::SetCommit::not_written:
        case plat::SetCommit::not_renamed: break;
    }
    report_code = ADSC_REPLACE;
    report_error("Unable to replace \"%s\"", failed.c_str());
    return ADSC_REPLACE;
}

std::uint16_t recover_database(const std::string& base) {
    // The name's letter case follows that of `base`, but an intent file in the other case is found
    // too.
    const std::string intent = replacement_intent(base, extension_case(base));
    const plat::SetRecovery found = plat::recover_set(intent);
    switch (found.outcome) {
        case plat::SetRecovery::Outcome::none: return 0;
        case plat::SetRecovery::Outcome::completed: {
            std::string names;
            for (std::size_t i = 0; i < found.targets.size(); ++i) {
                // The last name is joined with "and", the others with commas: A, B and C for three
                // targets, A and B for two.
                if (i > 0) names += i + 1 == found.targets.size() ? " and " : ", ";
                names += found.targets[i];
            }
            std::fprintf(stderr, "Completed the replacement of %s that an interrupted run had begun\n", names.c_str());
            return 0;
        }
        // Nothing had been renamed, so the old files are still a matching set and the run may go
        // on as if no intent had been found.
        case plat::SetRecovery::Outcome::discarded:
            std::fprintf(stderr, "Removed %s: the interrupted run it records had replaced nothing yet\n",
                         intent.c_str());
            return 0;
        case plat::SetRecovery::Outcome::failed: break;
    }
    // The files may be a mix of old and new here, so the nonzero result must stop the run.
    report_code = ADSC_RECOVER;
    report_error("Unable to complete the interrupted replacement of \"%s\" recorded in \"%s\"", found.failed.c_str(),
                 intent.c_str());
    return ADSC_RECOVER;
}
