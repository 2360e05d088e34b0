// The process-wide last-error word of the index and dBASE libraries.
// A failing operation stores its four-digit reason here; success leaves the value alone.
#pragma once

#include <cstdint>

extern std::uint16_t db_error;
