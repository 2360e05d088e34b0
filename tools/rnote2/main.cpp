// rnote2: maintains rung comment stores (.CMT) and their text form (.GCT).
#include "common/exit_status.h"
#include "common/help_version.h"
#include "common/options.h"
#include "platform/console.h"
#include "tools/rnote2/codes.h"
#include "tools/rnote2/driver.h"

int main(int argc, char** argv) {
    // Every record's progress counter would otherwise be a write of its own.
    plat::buffer_error_stream();
    if (auto answered = answer_help_or_version(argc, argv, "rnote2", rnote2_usage_text())) return *answered;
    static Rnote2Options options;
    OptionEntry table[RNOTE2_OPTION_COUNT];
    rnote2_option_table(options, table);
    int n = parse_options(argc, argv, table, RNOTE2_OPTION_COUNT, scan_long);
    if (n < 2 || !rnote2_any_selected(options)) {
        rnote2_usage();
        return RN_USAGE;
    }
    const std::string echo = rnote2_echo_line(options);
    // Every name is worked on; the first that failed gives the exit status, so a script learns of a
    // failure whatever the names after it did.
    int first_failure = 0;
    for (int i = 1; i < n; ++i) {
        const int status = rnote2_run_file(options, echo, argv[i]);
        if (first_failure == 0) first_failure = status;
    }
    return exit_status(first_failure);
}
