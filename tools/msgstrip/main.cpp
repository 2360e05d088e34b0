// msgstrip: removes the message area from a PLC-2 program file (.LOB).
#include <cstdio>
#include <string>
#include <string_view>

#include "common/exit_status.h"
#include "common/help_version.h"
#include "tools/msgstrip/codes.h"
#include "tools/msgstrip/strip.h"

namespace {

// The banner, shown on every run, and the usage line that follows it when the command line is not
// one file name.
constexpr std::string_view kUsageText =
    "\nPLC-2 LOB message area strip utility.  V1.0  03-AUG-89"
    "\nThe program file is replaced only after its copy without the message area is complete."
    "\nUsage: msgstrip  filename";
constexpr std::size_t kBannerLength = kUsageText.rfind("\nUsage:");

void put(std::string_view text) { std::fwrite(text.data(), 1, text.size(), stderr); }

}  // namespace

int main(int argc, char** argv) {
    if (auto answered = answer_help_or_version(argc, argv, "msgstrip", kUsageText)) return *answered;
    put(kUsageText.substr(0, kBannerLength));
    if (argc != 2) {
        put(kUsageText.substr(kBannerLength));
        return exit_status(MSGSTRIP_USAGE);
    }
    const std::string lob_name = program_file_name(argv[1]);
    std::fprintf(stderr, "\n\nProcessing \"%s\"...", lob_name.c_str());
    int status = strip_message_area(argv[1]);
    if (status != 0) std::fprintf(stderr, "\nFile processing was aborted. ec= %d", status);
    else std::fprintf(stderr, "\n%s Successfully processed", lob_name.c_str());
    return exit_status(status);
}
