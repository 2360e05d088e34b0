// Local time, as the data-file headers and the listing lines need it.
#pragma once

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

}  // namespace plat
