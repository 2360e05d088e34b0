// The process-wide last-error word of the index and dBASE libraries.
// A failing operation stores its four-digit reason here; success leaves the value alone.
#pragma once

#include <cstdint>

extern std::uint16_t db_error;

// Stores `reason` in db_error and returns `status`: the one way the index and dBASE libraries report
// a failure (`return fail(IX_FAILED, IX_R_OPEN_FILE);`).
inline int fail(int status, std::uint16_t reason) {
    db_error = reason;
    return status;
}
