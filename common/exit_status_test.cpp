/*
 * Runs exit_status over a table of codes: 3100 is 12 * 256 + 28 and gives 28, while 256 gives 255.
 */
#include "common/exit_status.h"

#include <gtest/gtest.h>

namespace {

TEST(ExitStatus, KeepsTheLowByteButNeverTurnsAFailureIntoZero) {
    struct Case {
        int code;
        int status;
    };
    const Case cases[] = {{0, 0}, {1, 1}, {6, 6}, {255, 255}, {256, 255}, {3328, 255},
                          {3100, 28}, {3377, 49}, {1601, 65}, {0xFFFF, 255}};
    for (const Case& k : cases) EXPECT_EQ(exit_status(k.code), k.status) << k.code;
}

}  // namespace
