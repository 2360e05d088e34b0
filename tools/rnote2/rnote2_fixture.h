// Shared bits of rnote2's tests: sample GCT text and a run of the program.
#pragma once

#include <string>
#include <vector>

#include "tests/support/test_support.h"

// Three records, the third with an unknown instruction.
inline const std::string kSampleGct =
    "**HEADER**XIC RNG: 12 010/04\n"
    "first line\n"
    "second line\n"
    "**HEADER**    RNG: 0013\n"
    "rung 13 text\n"
    "**HEADER**BAD RNG: 5\n"
    "x\n"
    "**END**\n";

// The text -x writes for the store imported from kSampleGct.
inline const std::string kSampleExtract =
    "**HEADER**XIC RNG: 0012\n"
    "first line\n"
    "second line\n"
    "**HEADER**    RNG: 0013\n"
    "rung 13 text\n"
    "**END**\n";

inline testsupport::RunResult rnote2(const testsupport::TempDir& dir, const std::vector<std::string>& args) {
    return testsupport::run(RNOTE2_PATH, args, dir.path());
}
