// msgstrip: removes the message area from a PLC-2 program file (.LOB).
#include <cstdio>
#include <string>

#include "common/exit_status.h"
#include "common/file_names.h"
#include "tools/msgstrip/codes.h"
#include "tools/msgstrip/strip.h"

int main(int argc, char** argv) {
    std::fputs("\nPLC-2 LOB message area strip utility.  V1.0  03-AUG-89", stderr);
    std::fputs("\nThe program file is replaced only after its copy without the message area is complete.",
               stderr);
    if (argc != 2) {
        std::fputs("\nUsage: msgstrip  filename", stderr);
        return exit_status(MSGSTRIP_USAGE);
    }
    const std::string lob_name = replace_extension(".LOB", argv[1]);
    std::fprintf(stderr, "\n\nProcessing \"%s\"...", lob_name.c_str());
    int status = strip_message_area(argv[1]);
    if (status != 0) std::fprintf(stderr, "\nFile processing was aborted. ec= %d", status);
    else std::fprintf(stderr, "\n%s Successfully processed", lob_name.c_str());
    return exit_status(status);
}
