// kolpix: prints the version text that each executable named carries.
#include <cstdio>

#include "common/exit_status.h"
#include "tools/kolpix/version_record.h"

int main(int argc, char** argv) {
    std::fputs("\n\nMarrowick Version Number Display Program, AUGUST 9, 1991.\n", stdout);
    std::fputs("This program displays the version numbers of Marrowick .EXE files.", stdout);
    std::fputs("\nEach file named is searched for its first version record.\n\n", stdout);
    if (argc < 2) {
        std::fputs("\nUsage: kolpix <filename> <filename>...\n", stdout);
        return exit_status(KOLPIX_USAGE);
    }
    return exit_status(show_versions(argc - 1, argv + 1));
}
