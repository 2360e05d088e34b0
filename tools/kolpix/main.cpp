// kolpix: prints the version text that each executable named carries.
#include <cstdio>
#include <string_view>

#include "common/exit_status.h"
#include "common/help_version.h"
#include "tools/kolpix/codes.h"
#include "tools/kolpix/version_record.h"

namespace {

// The banner, shown on every run, and the usage line that follows it when no file is named.
constexpr std::string_view kUsageText =
    "\n\nMarrowick Version Number Display Program, AUGUST 9, 1991.\n"
    "This program displays the version numbers of Marrowick .EXE files."
    "\nEach file named is searched for its first version record.\n\n"
    "\nUsage: kolpix <filename> <filename>...\n";
constexpr std::size_t kBannerLength = kUsageText.rfind("\nUsage:");

void put(std::string_view text) { std::fwrite(text.data(), 1, text.size(), stdout); }

}  // namespace

int main(int argc, char** argv) {
    if (auto answered = answer_help_or_version(argc, argv, "kolpix", kUsageText)) return *answered;
    put(kUsageText.substr(0, kBannerLength));
    if (argc < 2) {
        put(kUsageText.substr(kBannerLength));
        return exit_status(KOLPIX_USAGE);
    }
    return exit_status(show_versions(argc - 1, argv + 1));
}
