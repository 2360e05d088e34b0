// keybuild: builds the B-tree key index of a help text file.
#include <cstdio>

#include "common/exit_status.h"
#include "common/help_version.h"
#include "tools/keybuild/keybuild.h"

int main(int argc, char** argv) {
    if (auto answered = answer_help_or_version(argc, argv, "keybuild", keybuild_usage_text())) return *answered;
    if (argc != 3) {
        print_keybuild_usage(stdout);
        return KEYBUILD_USAGE;
    }
    int status = build_help_index(argv[1], argv[2], stdout);
    std::fflush(stdout);
    return exit_status(status);
}
