// Local time, as the data-file headers and the listing lines need it.
#pragma once

#include <cstdint>
#include <string>

namespace plat {

struct LocalDate {
    int year;   // calendar year, e.g. 2026
    int month;  // 1..12
    int day;    // 1..31
};

LocalDate local_date();

// The current local date and time in the fixed 24-character form "Tue Dec 22 00:08:31 2026"
// (weekday, month, day padded to two places with a space, time, year), without a line end.
std::string local_datetime_text();

// For tests: from now on the clock stands at `seconds` after 1970-01-01 00:00:00 UTC, shown in the
// local time zone as the system's clock is, so that dates written can be checked against known
// values. unfix_clock() puts the system's clock back.
void fix_clock(std::int64_t seconds);
void unfix_clock();

}  // namespace plat
