// Calendar routines: minute counts since 1900-01-01 checked against
// std::chrono's civil calendar, hour steps across month, year and century
// ends, and the stops on dates that do not exist.
#include <gtest/gtest.h>

#include <functional>

#include "stops.h"
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <string>
#include <tuple>
#include <utility>

#include "calendar/calendar.h"

namespace {

using namespace std::chrono;

// Minutes since 1900-01-01 00:00 by the independent calendar.
long long oracle_minutes(int year, int month, int day, int hour, int minute) {
    // Counts whole days between the two civil dates, then adds the minutes of the day. Years
    // before 1900 give a negative count. For 2000-01-01 00:00 this is 36524 days × 1440 =
    // 52594560.
    const sys_days date{std::chrono::year{year} / month / day};
    const sys_days origin{std::chrono::year{1900} / 1 / 1};
    return (date - origin).count() * 1440LL + hour * 60 + minute;
}

// tm2min writes its result through the last reference argument; this wrapper returns that value so
// tests can compare it directly.
int minutes_of(int year, int month, int day, int hour, int minute) {
    int count = 0;
    calendar::tm2min(year, month, day, hour, minute, count);
    return count;
}

// The four fields tmplus steps. The defaulted == compares them field by field for EXPECT_EQ, and
// operator<< below lets gtest print a failing Date.
struct Date {
    int year, month, day, hour;
    bool operator==(const Date&) const = default;
};

std::ostream& operator<<(std::ostream& out, const Date& d) {
    return out << d.year << '/' << d.month << '/' << d.day << ' ' << d.hour << 'h';
}

// d is a copy, so tmplus changes only the local fields, which are then returned. The results in
// the cases below come back with two-digit years (2004 becomes 4), whatever form the year went in
// with.
Date plus(Date d, int hours) {
    calendar::tmplus(d.year, d.month, d.day, d.hour, hours);
    return d;
}

class Calendar : public ::testing::Test {
protected:
    // Every fixture test builds the tables first; MinuteRoutinesNeedTheTable shows that tm2min and
    // tm2day stop without them.
    void SetUp() override { calendar::tminit(); }
};

TEST_F(Calendar, MinuteCountsOfKnownDates) {
    struct Case {
        int year, month, day, hour, minute;
        long long expected;
    };
    // Two-digit and four-digit years reach the same count: 0, 100 and 2000 all give 52594560, and
    // 4 and 2004 both give 54785520. Two-digit 40 to 99 are read as 1940 to 1999, and 0 to 39 as
    // 2000 to 2039.
    const Case cases[] = {
        {2000, 1, 1, 0, 0, 52594560},
        {0, 1, 1, 0, 0, 52594560},
        {100, 1, 1, 0, 0, 52594560},
        {2004, 3, 1, 12, 0, 54785520},
        {4, 3, 1, 12, 0, 54785520},
        {40, 1, 1, 0, 0, oracle_minutes(1940, 1, 1, 0, 0)},
        {40, 3, 1, 0, 0, oracle_minutes(1940, 3, 1, 0, 0)},
        {39, 12, 31, 23, 59, oracle_minutes(2039, 12, 31, 23, 59)},
        {99, 2, 28, 6, 30, oracle_minutes(1999, 2, 28, 6, 30)},
        {1941, 1, 1, 0, 0, oracle_minutes(1941, 1, 1, 0, 0)},
        {2099, 12, 31, 23, 59, oracle_minutes(2099, 12, 31, 23, 59)},
        {2000, 2, 29, 0, 0, oracle_minutes(2000, 2, 29, 0, 0)},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(minutes_of(c.year, c.month, c.day, c.hour, c.minute), c.expected)
            << c.year << '/' << c.month << '/' << c.day << ' ' << c.hour << ':' << c.minute;
    }
}

// Walks each day from 1941-01-01 to 2099-12-31. ASSERT rather than EXPECT ends the test at the
// first mismatch, so a broken table does not flood the output with some 1.4 million failures.
TEST_F(Calendar, EveryHourOf1941To2099RoundTrips) {
    const sys_days first{std::chrono::year{1941} / 1 / 1};
    const sys_days last{std::chrono::year{2099} / 12 / 31};
    for (sys_days date = first; date <= last; date += days{1}) {
        const year_month_day ymd{date};
        // year_month_day's month and day convert only to unsigned, hence the double cast.
        const int y = int(ymd.year()), m = int(unsigned(ymd.month())), d = int(unsigned(ymd.day()));
        for (int hour = 0; hour < 24; ++hour) {
            // The last hour uses minute 59, so each day's final minute is checked along with its
            // whole hours.
            const int minute = hour == 23 ? 59 : 0;
            const int count = minutes_of(y, m, d, hour, minute);
            ASSERT_EQ(count, oracle_minutes(y, m, d, hour, minute)) << y << '/' << m << '/' << d << ' ' << hour;
            int ry, rm, rd, rh, rmin;
            calendar::tm2day(count, ry, rm, rd, rh, rmin);
            // tm2day gives back the year as two digits, so the expected year is reduced modulo
            // 100.
            ASSERT_EQ(std::make_tuple(ry, rm, rd, rh, rmin), std::make_tuple(y % 100, m, d, hour, minute))
                << y << '/' << m << '/' << d << ' ' << hour;
        }
    }
}

TEST_F(Calendar, MidnightOnNewYearIsTheFirstOfJanuary) {
    for (int y = 1901; y <= 2099; ++y) {
        int ry, rm, rd, rh, rmin;
        // The count fits in int: even 2100-01-01 is only about 105 million minutes.
        calendar::tm2day(static_cast<int>(oracle_minutes(y, 1, 1, 0, 0)), ry, rm, rd, rh, rmin);
        EXPECT_EQ(std::make_tuple(ry, rm, rd, rh, rmin), std::make_tuple(y % 100, 1, 1, 0, 0)) << y;
        if (y == 1901) continue;  // the minute before lies off the table
        // One minute before each New Year's midnight must land on 31 December 23:59 of the
        // previous year. This checks the year boundary from below.
        calendar::tm2day(static_cast<int>(oracle_minutes(y, 1, 1, 0, 0)) - 1, ry, rm, rd, rh, rmin);
        EXPECT_EQ(std::make_tuple(ry, rm, rd, rh, rmin), std::make_tuple((y - 1) % 100, 12, 31, 23, 59)) << y;
    }
}

TEST_F(Calendar, HourStepsOfKnownDates) {
    struct Case {
        Date from;
        int hours;
        Date to;
    };
    // Cases cover stepping into and out of leap days, wrapping 99 to 0 and back, zero steps, and
    // month ends in both directions.
    const Case cases[] = {
        {{2004, 2, 29, 12}, 24, {4, 3, 1, 12}},
        {{2003, 2, 28, 12}, 24, {3, 3, 1, 12}},
        {{99, 12, 31, 23}, 1, {0, 1, 1, 0}},
        {{0, 1, 1, 0}, -1, {99, 12, 31, 23}},
        {{2013, 5, 17, 6}, 0, {13, 5, 17, 6}},
        {{1999, 12, 31, 18}, 12, {0, 1, 1, 6}},
        {{4, 3, 1, 0}, -1, {4, 2, 29, 23}},
        {{3, 3, 1, 0}, -1, {3, 2, 28, 23}},
        {{7, 1, 31, 23}, 1, {7, 2, 1, 0}},
        {{7, 5, 1, 2}, -3, {7, 4, 30, 23}},
        // Crossing a year end the February is that of the year reached.
        {{3, 12, 31, 0}, 60 * 24, {4, 2, 29, 0}},
        {{4, 1, 1, 0}, (366 + 59) * 24, {5, 3, 1, 0}},
        {{5, 3, 1, 0}, -366 * 24, {4, 2, 29, 0}},
        {{4, 12, 31, 0}, 59 * 24, {5, 2, 28, 0}},
        {{5, 1, 1, 0}, 59 * 24, {5, 3, 1, 0}},
    };
    for (const Case& c : cases) EXPECT_EQ(plus(c.from, c.hours), c.to) << c.from << " + " << c.hours;
}

// Two-digit years 50 to 99 are 1950 to 1999 and 0 to 49 are 2000 to 2049,
// so every step the oracle makes stays in years where the leap rule of
// two-digit years is exact.
TEST_F(Calendar, HourStepsMatchTheCivilCalendarBothWays) {
    const int starts[][4] = {{1999, 12, 31, 23}, {2000, 2, 28, 5}, {2003, 11, 15, 0},
                             {2004, 2, 29, 12}, {1987, 1, 1, 0}, {2040, 6, 30, 18}};
    // 745 hours is 31 days plus 1 hour, 8784 is a leap year of hours (366 × 24), and 43830 is 1826
    // days plus 6 hours. Each is tried forward and backward.
    const int counts[] = {1, -1, 23, -23, 24, -24, 745, -745, 8784, -8784, 43830, -43830};
    for (const auto& s : starts) {
        for (int hours : counts) {
            // The expected result comes from adding the hours to the civil start. floor<days> then
            // splits it into the day and the hour left over.
            const sys_time<std::chrono::hours> when =
                sys_days{std::chrono::year{s[0]} / s[1] / s[2]} + std::chrono::hours{s[3] + hours};
            const sys_days day = floor<days>(when);
            const year_month_day ymd{day};
            const Date expected{int(ymd.year()) % 100, int(unsigned(ymd.month())), int(unsigned(ymd.day())),
                                int((when - day).count())};
            // The two-digit and four-digit forms of the same start must reach the same two-digit
            // result.
            EXPECT_EQ(plus({s[0] % 100, s[1], s[2], s[3]}, hours), expected) << s[0] << " + " << hours;
            EXPECT_EQ(plus({s[0], s[1], s[2], s[3]}, hours), expected) << s[0] << " (four digits) + " << hours;
        }
    }
}

// Whole times (four-digit year and minute) as minutes from 1900-01-01
// 00:00, over any century: the same count as the civil calendar's and as
// tm2min's on its table, and back to the same date.
TEST_F(Calendar, WholeTimesOfAnyCenturyRoundTrip) {
    // The years include 1900 and 2100, which are not leap years, 2000 and 2400, which are, and the
    // extremes 1 and 9999. minutes_from_1900 is 64-bit and signed, so years before 1900 come out
    // negative.
    for (int year : {1, 99, 100, 1582, 1899, 1900, 1901, 1999, 2000, 2004, 2099, 2100, 2109, 2400, 9999}) {
        for (const auto& [month, day] : {std::pair{1, 1}, {2, 28}, {3, 1}, {12, 31}}) {
            const calendar::DateTime t{year, month, day, 18, 30};
            const std::int64_t minutes = calendar::minutes_from_1900(t);
            EXPECT_EQ(minutes, oracle_minutes(year, month, day, 18, 30)) << year << "-" << month << "-" << day;
            const calendar::DateTime back = calendar::date_time(minutes);
            EXPECT_EQ(std::tie(back.year, back.month, back.day, back.hour, back.minute),
                      std::tie(t.year, t.month, t.day, t.hour, t.minute));
            // tm2min's table only reaches these years, so it is compared only here.
            if (year > 1940 && year < 2100) {
                EXPECT_EQ(minutes, minutes_of(year, month, day, 18, 30));
            }
        }
    }
    // Every day of 1896 to 2104, across the leap days 1900 and 2100 lack.
    const std::int64_t first = calendar::days_from_1900(1896, 1, 1);
    // 209 × 366 days is at least 209 years, so the loop reaches the end of 2104 and runs a little
    // past it. days_from_1900 of 1896 is negative, so d starts below zero.
    for (std::int64_t d = first; d < first + 209 * 366; ++d) {
        int y = 0, m = 0, dd = 0;
        calendar::date_of_day(d, y, m, dd);
        const year_month_day ymd{sys_days{std::chrono::year{1900} / 1 / 1} + days{d}};
        ASSERT_EQ(std::tie(y, m, dd), std::make_tuple(int(ymd.year()), int(unsigned(ymd.month())), int(unsigned(ymd.day()))))
            << d;
        ASSERT_EQ(calendar::days_from_1900(y, m, dd), d);
    }
    // date_time_text pads every field: four-digit year, then two-digit month, day, hour and
    // minute.
    EXPECT_EQ(calendar::date_time_text(calendar::minutes_from_1900({2109, 1, 2, 6, 30})), "2109-01-02 06:30");
    EXPECT_EQ(calendar::date_time_text(0), "1900-01-01 00:00");
}

// Dates off the tables end the run with the numbered stop 900.
bool stops_900(const std::function<void()>& f) {
    // stop_of runs f and returns an empty result if f returns normally; only a numbered stop with
    // code 900 counts.
    const auto stop = pkdtest::stop_of(f);
    return stop && stop->kind() == platform::Stop::Kind::numbered && stop->code() == 900;
}

TEST(CalendarStops, DatesOffTheTablesStop) {
    calendar::tminit();
    int count = 0, y = 0, m = 0, d = 0, h = 0, mi = 0;
    // The first minute of 2100, one past the last count tm2day accepts.
    const int end_of_2099 = static_cast<int>(oracle_minutes(2100, 1, 1, 0, 0));
    // The four-digit year 1940 stops, while the two-digit year 40 (1940) passes in
    // MinuteCountsOfKnownDates.
    EXPECT_TRUE(stops_900([&] { calendar::tm2min(1940, 1, 1, 0, 0, count); })) << "calendar::tm2min(1940, 1, 1, 0, 0, count)";
    EXPECT_TRUE(stops_900([&] { calendar::tm2min(101, 1, 1, 0, 0, count); })) << "calendar::tm2min(101, 1, 1, 0, 0, count)";
    EXPECT_TRUE(stops_900([&] { calendar::tm2min(2100, 1, 1, 0, 0, count); })) << "calendar::tm2min(2100, 1, 1, 0, 0, count)";
    EXPECT_TRUE(stops_900([&] { calendar::tm2min(2000, 0, 1, 0, 0, count); })) << "calendar::tm2min(2000, 0, 1, 0, 0, count)";
    EXPECT_TRUE(stops_900([&] { calendar::tm2min(2000, 13, 1, 0, 0, count); })) << "calendar::tm2min(2000, 13, 1, 0, 0, count)";
    EXPECT_TRUE(stops_900([&] { calendar::tm2min(2000, 1, 0, 0, 0, count); })) << "calendar::tm2min(2000, 1, 0, 0, 0, count)";
    EXPECT_TRUE(stops_900([&] { calendar::tm2min(2000, 4, 31, 0, 0, count); })) << "calendar::tm2min(2000, 4, 31, 0, 0, count)";
    // Year 3 is 2003, so 29 February does not exist.
    EXPECT_TRUE(stops_900([&] { calendar::tm2min(3, 2, 29, 0, 0, count); })) << "calendar::tm2min(3, 2, 29, 0, 0, count)";
    EXPECT_TRUE(stops_900([&] { calendar::tm2day(-1, y, m, d, h, mi); })) << "calendar::tm2day(-1, y, m, d, h, mi)";
    // 1900 has 365 days, so 365 × 1440 is 1901-01-01 00:00; one minute less is the last minute of
    // 1900.
    EXPECT_TRUE(stops_900([&] { calendar::tm2day(365 * 1440 - 1, y, m, d, h, mi); })) << "calendar::tm2day(365 * 1440 - 1, y, m, d, h, mi)";
    EXPECT_TRUE(stops_900([&] { calendar::tm2day(end_of_2099, y, m, d, h, mi); })) << "calendar::tm2day(end_of_2099, y, m, d, h, mi)";
    // An impossible starting date stops tmplus even for a one-hour step.
    EXPECT_TRUE(stops_900([&] { plus({5, 0, 1, 0}, 1); })) << "plus({5, 0, 1, 0}, 1)";
    EXPECT_TRUE(stops_900([&] { plus({5, 13, 1, 0}, -1); })) << "plus({5, 13, 1, 0}, -1)";
    EXPECT_TRUE(stops_900([&] { plus({5, 6, 31, 0}, 1); })) << "plus({5, 6, 31, 0}, 1)";
    EXPECT_TRUE(stops_900([&] { plus({5, 2, 29, 0}, 1); })) << "plus({5, 2, 29, 0}, 1)";
    EXPECT_TRUE(stops_900([&] { plus({5, 2, 0, 0}, -1); })) << "plus({5, 2, 0, 0}, -1)";
}

TEST(CalendarStops, TheTableEdgesStillPass) {
    calendar::tminit();
    int y, m, d, h, mi;
    // 525600 minutes is exactly 1901-01-01 00:00, the lowest count tm2day accepts.
    calendar::tm2day(365 * 1440, y, m, d, h, mi);
    EXPECT_EQ(std::make_tuple(y, m, d, h, mi), std::make_tuple(1, 1, 1, 0, 0));
    calendar::tm2day(static_cast<int>(oracle_minutes(2100, 1, 1, 0, 0)) - 1, y, m, d, h, mi);
    EXPECT_EQ(std::make_tuple(y, m, d, h, mi), std::make_tuple(99, 12, 31, 23, 59));
}

TEST(CalendarStops, StopsSayWhy) {
    calendar::tminit();
    int count = 0;
    // Returns no lines when f does not stop, so a missing stop fails the comparison instead of
    // dereferencing an empty result.
    auto lines = [](const std::function<void()>& f) {
        const auto stop = pkdtest::stop_of(f);
        return stop ? stop->lines() : std::vector<std::string>{};
    };
    EXPECT_EQ(lines([&] { calendar::tm2min(1940, 1, 1, 0, 0, count); }),
              std::vector<std::string>{"*ERROR* tm2min: year out of valid range (1941-2040) - 1940"});
    EXPECT_EQ(lines([&] { calendar::tm2min(2004, 13, 1, 0, 0, count); }),
              std::vector<std::string>{"*ERROR* tm2min: month out of valid range (1-12) - 13"});
    EXPECT_EQ(lines([&] { plus({3, 2, 29, 0}, 1); }),
              std::vector<std::string>{"*ERROR* tmplus: day out of valid range for month - 29"});
}

// Runs in a fresh copy of the test program, where tminit has not run; the
// child sends standard output to standard error so the death test sees the
// message ahead of the stop number.
TEST(CalendarStops, MinuteRoutinesNeedTheTable) {
    // The style is saved and restored at the end. The threadsafe style re-runs the test binary,
    // which is what gives the child its fresh start with no tables built.
    const std::string style = GTEST_FLAG_GET(death_test_style);
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    int count = 0, y, m, d, h, mi;
    // The comma expression redirects output before the call. The exit status keeps only the low 8
    // bits, so the stop 900 shows as 900 % 256, which is 132.
    EXPECT_EXIT((::dup2(2, 1), pkdtest::exit_as_program([&] { calendar::tm2min(2000, 1, 1, 0, 0, count); })),
                ::testing::ExitedWithCode(900 % 256),
                "\\*ERROR\\* tm2min: calendar routines not initialized \\(tminit\\)\n900\n$");
    // 52594560 is 2000-01-01 00:00, a count tm2day otherwise accepts, so the only cause of this
    // stop is the missing table.
    EXPECT_EXIT((::dup2(2, 1), pkdtest::exit_as_program([&] { calendar::tm2day(52594560, y, m, d, h, mi); })),
                ::testing::ExitedWithCode(900 % 256),
                "\\*ERROR\\* tm2day: calendar routines not initialized \\(tminit\\)\n900\n$");
    GTEST_FLAG_SET(death_test_style, style);
}

}  // namespace
