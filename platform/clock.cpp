/*
 * Supplies the local date and time, as numbers or as text, from a clock that tests can hold still.
 * Both forms go through now_local, which uses the fixed time while one is set and the system's
 * time otherwise.
 */
#include "platform/clock.h"

#include <cstdio>
#include <ctime>

namespace plat {

namespace {

bool fixed = false;
std::time_t fixed_at = 0;

std::tm now_local() {
    std::time_t t = fixed ? fixed_at : std::time(nullptr);
    std::tm tm{};
    localtime_r(&t, &tm);
    return tm;
}

}  // namespace

void fix_clock(std::int64_t seconds) {
    fixed = true;
    fixed_at = static_cast<std::time_t>(seconds);
}

void unfix_clock() { fixed = false; }

LocalDate local_date() {
    std::tm tm = now_local();
    // The library counts years from 1900 and months from 0, so 126 and 11 become 2026 and 12.
    return {tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday};
}

std::string local_datetime_text() {
    static const char* const kDays[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
    static const char* const kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                          "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    std::tm tm = now_local();
    char text[64];
    std::snprintf(text, sizeof text, "%.3s %.3s%3d %.2d:%.2d:%.2d %d", kDays[tm.tm_wday % 7],
                  kMonths[tm.tm_mon % 12], tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec,
                  tm.tm_year + 1900);
    return text;
}

}  // namespace plat
