// plc2check: tells whether comment stores, descriptor databases and indexes are sound.
#include <cstdio>
#include <string>
#include <vector>

#include "common/help_version.h"
#include "tools/plc2check/plc2check.h"

int main(int argc, char** argv) {
    if (auto answered = answer_help_or_version(argc, argv, "plc2check", p2check::kUsage)) return *answered;
    p2check::StreamSink out(stdout);
    p2check::StreamSink err(stderr);
    int status = p2check::run_plc2check(std::vector<std::string>(argv + 1, argv + argc), out, err);
    // A report that could not be written overrides the status of the checks, even a sound one, so
    // that a caller does not take a lost or cut report for a result.
    if (!out.finish()) {
        std::fputs("plc2check: the report cannot be written to standard output\n", stderr);
        status = p2check::kCannotRead;
    }
    return status;
}
