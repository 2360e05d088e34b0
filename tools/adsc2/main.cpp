// adsc2: maintains a PLC-2 address descriptor database and exchanges it with SDF text.
#include <cstdio>

#include "common/exit_status.h"
#include "common/help_version.h"
#include "common/options.h"
#include "tools/adsc2/adsc2.h"

// Help and version requests are answered before any option is parsed; otherwise the options fill
// one struct that run_selected acts on.
int main(int argc, char** argv) {
    if (auto answered = answer_help_or_version(argc, argv, "adsc2", adsc2_usage_text())) return *answered;
    Adsc2Options options;
    const OptionEntry table[] = {
        option_flag('x', &options.export_flag, "Export to new PRN from DBF"),
        option_char('i', &options.import_choice, "Import PRN into new DBF (c=n or c=o)"),
        option_char('m', &options.merge_choice, "Merge PRN with a DBF file (c=n or c=o)"),
        option_char('r', &options.reindex_choice, "Reindex DBF file (c=n or c=o)"),
    };
    int left = parse_options(argc, argv, table, 4);
    // The count in left includes the program name, so below 2 no operand remains; argv + 1 and
    // left - 1 pass on the operands alone.
    int status = left < 2 ? print_usage() : run_selected(options, argv + 1, left - 1);
    std::fputs("\n", stderr);
    return exit_status(status);
}
