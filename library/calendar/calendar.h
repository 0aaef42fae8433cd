// Calendar and time arithmetic: hour steps on two-digit-year dates and
// minute counts since 1 January 1900 00:00.
#pragma once

#include <cstdint>
#include <string>

namespace calendar {

// Fills the year table; call once before tm2min or tm2day.
void tminit();
// Minutes since 1900-01-01 00:00 of a date (two- or four-digit year).
void tm2min(int year, int month, int day, int hour, int minute, int& minutes);
// The date of a minute count; the year comes back two-digit.
void tm2day(int minutes, int& year, int& month, int& day, int& hour, int& minute);
// Moves a date by a signed number of hours; the year comes back two-digit.
void tmplus(int& year, int& month, int& day, int& hour, int hours);

// The Gregorian calendar: leap years, and the days of a month (1 to 12) of
// a four-digit year.
bool is_leap_year(int year);
int days_in_month(int year, int month);

// Days from 1 January 1900 to a date of the Gregorian calendar, any
// four-digit year (negative before 1900), and the date of such a count.
// They need no table: a whole date and time (century and minute included)
// is compared and advanced as minutes from 1 January 1900 00:00, so two
// times a century apart never meet.
std::int64_t days_from_1900(int year, int month, int day);
void date_of_day(std::int64_t days, int& year, int& month, int& day);

// A whole date and time: four-digit year, month, day, hour and minute.
struct DateTime {
    int year = 0, month = 0, day = 0, hour = 0, minute = 0;
};
// Minutes from 1 January 1900 00:00, and back.
std::int64_t minutes_from_1900(const DateTime& t);
DateTime date_time(std::int64_t minutes);
// Such a time as "2009-01-02 06:00".
std::string date_time_text(std::int64_t minutes);

}  // namespace calendar
