// Calendar and time arithmetic.
//
// Minute counts run from 1900-01-01 00:00 over a table of the years 1900 to
// 2099. Dates that cannot be placed on that table (a month outside 1..12, a
// day outside its month, a year or minute count outside the table) end the
// run with a message and stop 900 rather than reading past a table.
#include "calendar/calendar.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdio>
#include <limits>

#include "platform/process.h"

namespace calendar {
namespace {

constexpr int first_table_year = 1900;
constexpr int table_years = 200;  // 1900 to 2099
constexpr int minutes_per_day = 1440;

// The year table: entry i (from 0) holds the days of the years 1900 to
// 1900+i, that is the days from 1900-01-01 to the end of that year. The
// first entry is 365 once the table is filled.
struct TmVals {
    std::array<int, table_years> days_through{};

    bool filled() const { return days_through[0] == 365; }
    // Days from 1900-01-01 to 1 January of a year in 1901..2100.
    int days_before(int year) const { return days_through[year - first_table_year - 1]; }
};
TmVals tmvals;

// Days before each month in a common year.
constexpr std::array<int, 12> NADPM{0, 31, 59, 90, 120, 151, 181, 212, 243, 273, 304, 334};
// Days per month; tmplus sets February for the year it is in.
constexpr std::array<int, 12> common_month_days{31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};

int month_length(int month, bool leap) {
    return month == 2 && leap ? 29 : common_month_days[month - 1];
}

// Stops the run when a month or a day cannot index the month tables.
void check_month_and_day(const char* routine, int month, int day, bool leap) {
    if (month < 1 || month > 12) {
        throw platform::Stop::numbered(900)
            .line(std::string("*ERROR* ") + routine + ": month out of valid range (1-12) -", month);
    }
    if (day < 1 || day > month_length(month, leap)) {
        throw platform::Stop::numbered(900)
            .line(std::string("*ERROR* ") + routine + ": day out of valid range for month -", day);
    }
}

}  // namespace

bool is_leap_year(int year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

int days_in_month(int year, int month) { return month_length(month, is_leap_year(year)); }

void tminit() {
    int sum = 0;
    for (int i = 0; i < table_years; ++i) {
        sum += is_leap_year(first_table_year + i) ? 366 : 365;
        tmvals.days_through[i] = sum;
    }
}

void tm2min(int year, int month, int day, int hour, int minute, int& minutes) {
    if (!tmvals.filled()) {
        throw platform::Stop::numbered(900)
            .line("*ERROR* tm2min: calendar routines not initialized (tminit)");
    }
    // Two-digit years: 0 and 100 are 2000, 1 to 39 are 2001 to 2039, 40 to
    // 99 are 1940 to 1999. Four-digit years from 1941 are taken as they
    // stand; years after 2099 lie beyond the table (and 2100 is not a leap
    // year, which the rule below would miss).
    int y = year;
    if (y <= 100) {
        y = y + 2000 - 100 * ((y + 99) / 100);
        if (y < 1940) y += 100;
    } else if (y <= 1940 || y > first_table_year + table_years - 1) {
        throw platform::Stop::numbered(900)
            .line("*ERROR* tm2min: year out of valid range (1941-2040) -", y);
    }
    const bool leap = y % 4 == 0;  // exact from 1901 to 2099
    check_month_and_day("tm2min", month, day, leap);

    std::int64_t day_number = NADPM[month - 1] + day + tmvals.days_before(y) - 1;
    if (leap && month > 2) ++day_number;
    const std::int64_t count = (day_number * 24 + hour) * 60 + minute;
    if (count < std::numeric_limits<int>::min() || count > std::numeric_limits<int>::max()) {
        throw platform::Stop::numbered(900)
            .line("*ERROR* tm2min: minute count out of range - hour, minute:", hour, minute);
    }
    minutes = static_cast<int>(count);
}

void tm2day(int minutes, int& year, int& month, int& day, int& hour, int& minute) {
    if (!tmvals.filled()) {
        throw platform::Stop::numbered(900)
            .line("*ERROR* tm2day: calendar routines not initialized (tminit)");
    }
    // Only 1901-01-01 00:00 to 2099-12-31 23:59 lie on the table.
    const std::int64_t first = std::int64_t{tmvals.days_through.front()} * minutes_per_day;
    const std::int64_t end = std::int64_t{tmvals.days_through.back()} * minutes_per_day;
    if (minutes < first || minutes >= end) {
        throw platform::Stop::numbered(900)
            .line("*ERROR* tm2day: minute count out of valid range (1901-2099) -", minutes);
    }
    // The year holding the minute: the first whose end lies after it. A
    // count at midnight on 1 January therefore belongs to the new year.
    const int whole_days = minutes / minutes_per_day;
    const auto it = std::upper_bound(tmvals.days_through.begin(), tmvals.days_through.end(), whole_days);
    const int index = static_cast<int>(it - tmvals.days_through.begin());
    const int full_year = first_table_year + index;
    const int m = minutes - *(it - 1) * minutes_per_day;

    minute = m % 60;
    hour = (m / 60) % 24;
    int d = m / minutes_per_day;  // day of the year, 0 for 1 January
    const bool leap = is_leap_year(full_year);
    month = 12;
    while (month > 1) {
        int start = NADPM[month - 1] + (leap && month > 2 ? 1 : 0);
        if (start <= d) break;
        --month;
    }
    day = d - (NADPM[month - 1] + (leap && month > 2 ? 1 : 0)) + 1;
    year = full_year % 100;
}

void tmplus(int& year, int& month, int& day, int& hour, int hours) {
    year %= 100;  // keeps the sign of the year
    if (hours == 0) return;

    // Two-digit years: 00 is 2000, a leap year.
    auto february = [](int y) { return y % 4 == 0 ? 29 : 28; };
    std::array<int, 12> NDM = common_month_days;
    NDM[1] = february(year);
    check_month_and_day("tmplus", month, day, NDM[1] == 29);

    // One hour at a time, so an hour outside 0..23 moves as it always has.
    const std::int64_t steps = hours > 0 ? std::int64_t{hours} : -std::int64_t{hours};
    for (std::int64_t s = 0; s < steps; ++s) {
        if (hours > 0) {
            if (++hour != 24) continue;
            hour = 0;
            if (++day <= NDM[month - 1]) continue;
            day = 1;
            if (++month <= 12) continue;
            month = 1;
            year = (year + 1) % 100;
            NDM[1] = february(year);
        } else {
            if (--hour != -1) continue;
            hour = 23;
            if (--day >= 1) continue;
            if (--month < 1) {
                month = 12;
                year = year == 0 ? 99 : year - 1;
                NDM[1] = february(year);
            }
            day = NDM[month - 1];
        }
    }
}

}  // namespace calendar

namespace calendar {

// Days from 1 March of year 0 by whole 400-year eras, each of 146097 days,
// so the count is exact for every Gregorian date.
namespace {
constexpr std::int64_t kEraDays = 146097;
// Days from 0000-03-01 to 1900-01-01.
constexpr std::int64_t kDaysTo1900 = 693901;

std::int64_t floor_div(std::int64_t a, std::int64_t b) { return a / b - ((a % b != 0) && ((a < 0) != (b < 0))); }
}  // namespace

std::int64_t days_from_1900(int year, int month, int day) {
    const std::int64_t y = static_cast<std::int64_t>(year) - (month <= 2 ? 1 : 0);
    const std::int64_t era = floor_div(y, 400);
    const std::int64_t year_of_era = y - era * 400;                              // 0..399
    const std::int64_t month_from_march = month > 2 ? month - 3 : month + 9;     // 0..11
    const std::int64_t day_of_year = (153 * month_from_march + 2) / 5 + day - 1;  // 0..365
    const std::int64_t day_of_era = year_of_era * 365 + year_of_era / 4 - year_of_era / 100 + day_of_year;
    return era * kEraDays + day_of_era - kDaysTo1900;
}

void date_of_day(std::int64_t days, int& year, int& month, int& day) {
    const std::int64_t z = days + kDaysTo1900;
    const std::int64_t era = floor_div(z, kEraDays);
    const std::int64_t day_of_era = z - era * kEraDays;  // 0..146096
    const std::int64_t year_of_era =
        (day_of_era - day_of_era / 1460 + day_of_era / 36524 - day_of_era / 146096) / 365;  // 0..399
    const std::int64_t day_of_year = day_of_era - (365 * year_of_era + year_of_era / 4 - year_of_era / 100);
    const std::int64_t month_from_march = (5 * day_of_year + 2) / 153;
    day = static_cast<int>(day_of_year - (153 * month_from_march + 2) / 5 + 1);
    month = static_cast<int>(month_from_march < 10 ? month_from_march + 3 : month_from_march - 9);
    year = static_cast<int>(year_of_era + era * 400 + (month <= 2 ? 1 : 0));
}

std::int64_t minutes_from_1900(const DateTime& t) {
    return (days_from_1900(t.year, t.month, t.day) * 24 + t.hour) * 60 + t.minute;
}

DateTime date_time(std::int64_t minutes) {
    DateTime t;
    const std::int64_t days = floor_div(minutes, minutes_per_day);
    const std::int64_t in_day = minutes - days * minutes_per_day;
    date_of_day(days, t.year, t.month, t.day);
    t.hour = static_cast<int>(in_day / 60);
    t.minute = static_cast<int>(in_day % 60);
    return t;
}

std::string date_time_text(std::int64_t minutes) {
    const DateTime t = date_time(minutes);
    char text[48];
    std::snprintf(text, sizeof text, "%04d-%02d-%02d %02d:%02d", t.year, t.month, t.day, t.hour, t.minute);
    return text;
}

}  // namespace calendar
