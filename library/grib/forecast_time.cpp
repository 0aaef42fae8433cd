// The time of a GRIB edition 1 message (see forecast_time.h).
#include "grib/forecast_time.h"

#include "calendar/calendar.h"
#include "platform/process.h"

namespace grib {

namespace {

constexpr int kSecondsPerHour = 3600;

// Hours in one step of the units the decoder hands on in hours in KPDS(14)
// and (15); 1 for the others, whose periods KPDS holds as coded.
int hours_in_kpds(int unit) {
    switch (unit) {
        case 10: return 3;
        case 11: return 6;
        case 12: return 12;
        default: return 1;
    }
}

// A period as the message codes it, from KPDS.
int coded_period(const Kpds& kpds, int element) { return kpds(element) / hours_in_kpds(kpds(13)); }

// Under time-range indicator 10 the decoder fills KPDS(15) with the same two-octet value as P1, so
// P2 is read as 0 there rather than from element 15.
int coded_p2(const Kpds& kpds) { return kpds(16) == kTimeRangeInstantLongP1 ? 0 : coded_period(kpds, 15); }

// The hours from the initial time to the valid time by the time-range
// indicator (see forecast_time.h).
int valid_offset(int time_range, int p1, int p2) {
    // Indicator 1 and every indicator not listed fall to the default, so the valid time is then
    // the reference time itself.
    switch (time_range) {
        case kTimeRangeInstant:
        case kTimeRangeInstantLongP1:
            return p1;
        case 2:
        case 3:
        case kTimeRangeAccumulation:
        case 5:
            return p2;
        default:
            return 0;
    }
}

bool is_interval(int time_range) { return time_range >= 2 && time_range <= 5; }

}  // namespace

// Units 3 to 7 (month to century) and any undefined unit return nullopt, which read_periods and
// period_hours treat as undatable.
std::optional<int> time_unit_seconds(int unit) {
    switch (unit) {
        case 0: return 60;
        case 1: return 3600;
        case 2: return 86400;
        case 10: return 3 * 3600;
        case 11: return 6 * 3600;
        case 12: return 12 * 3600;
        case 13: return 15 * 60;
        case 14: return 30 * 60;
        case 254: return 1;
        default: return std::nullopt;
    }
}

std::string time_unit_name(int unit) {
    switch (unit) {
        case 0: return "minute";
        case 1: return "hour";
        case 2: return "day";
        case 3: return "month";
        case 4: return "year";
        case 5: return "decade";
        case 6: return "normal of 30 years";
        case 7: return "century";
        case 10: return "3 hours";
        case 11: return "6 hours";
        case 12: return "12 hours";
        case 13: return "15 minutes";
        case 14: return "30 minutes";
        case 254: return "second";
        default: return "not in the table";
    }
}

// The product is formed in 64 bits before the test; for example unit 0 with coded 90 gives 5400
// seconds, not a whole hour, so nullopt, while coded 360 gives 21600 seconds, 6 hours.
std::optional<int> period_hours(int unit, int coded) {
    const std::optional<int> seconds = time_unit_seconds(unit);
    if (!seconds) return std::nullopt;
    const std::int64_t total = static_cast<std::int64_t>(*seconds) * coded;
    if (total % kSecondsPerHour != 0) return std::nullopt;
    return static_cast<int>(total / kSecondsPerHour);
}

// The coded P1 is KPDS(14) divided back by the hours of units 10 to 12; when it has no whole-hour
// reading the KPDS value is returned as it stands.
int p1_hours(const Kpds& kpds) { return period_hours(kpds(13), coded_period(kpds, 14)).value_or(kpds(14)); }

int p2_hours(const Kpds& kpds) {
    if (kpds(16) == kTimeRangeInstantLongP1) return 0;
    return period_hours(kpds(13), coded_p2(kpds)).value_or(kpds(15));
}

// The fault text quotes the periods as coded, not as KPDS holds them, so unit 11 with KPDS(14) 12
// reports P1 2.
PeriodReading read_periods(const Kpds& kpds) {
    const int unit = kpds(13);
    const int range = kpds(16);
    const int coded1 = coded_period(kpds, 14);
    const int coded2 = coded_p2(kpds);
    const auto fault = [&](const std::string& why) {
        std::string what = "time-range indicator " + std::to_string(range) + ", time unit " + std::to_string(unit) +
                           " (" + time_unit_name(unit) + "), P1 " + std::to_string(coded1);
        if (range != kTimeRangeInstantLongP1) what += ", P2 " + std::to_string(coded2);
        return PeriodReading{std::nullopt, what + ": " + why};
    };
    // An unknown unit fails here, before any period is read, and the reason separates units 3 to 7
    // from undefined ones.
    if (!time_unit_seconds(unit)) {
        return fault(unit >= 3 && unit <= 7 ? "a unit without a fixed number of hours"
                                            : "a unit the GRIB table does not define");
    }
    const std::optional<int> p1 = period_hours(unit, coded1);
    const std::optional<int> p2 = period_hours(unit, coded2);
    // Both periods must convert even when the indicator uses only one, so a stray P2 makes the
    // message undatable.
    if (!p1 || !p2) return fault("not a whole number of hours");
    if (is_interval(range) && *p2 < *p1) return fault("the interval ends before it starts");
    return {Periods{*p1, *p2, valid_offset(range, *p1, *p2)}, {}};
}

TimeReading read_time(const Kpds& kpds) {
    // The date check comes first because minutes_from_1900 takes any month and day without
    // checking them.
    if (!reference_time_is_a_date(kpds)) return {std::nullopt, "the reference time is not a date"};
    const PeriodReading periods = read_periods(kpds);
    if (!periods.periods) return {std::nullopt, periods.fault};

    ValidTime t;
    t.p1 = periods.periods->p1;
    t.p2 = periods.periods->p2;
    t.forecast_hour = periods.periods->forecast_hour;
    // reference_year combines the century in KPDS(21) with the year of century in KPDS(8) into a
    // four-digit year.
    t.initial = calendar::minutes_from_1900({reference_year(kpds), kpds(9), kpds(10), kpds(11), kpds(12)});
    // Only whole hours are added, so the valid time keeps the initial minute.
    t.whole = t.initial + static_cast<std::int64_t>(t.forecast_hour) * 60;
    const calendar::DateTime valid = calendar::date_time(t.whole);
    // Adding 100 before the second modulo keeps the two-digit year in 0..99 for years before year
    // 0, for example -1 becomes 99.
    t.year = (valid.year % 100 + 100) % 100;
    t.month = valid.month;
    t.day = valid.day;
    t.hour = valid.hour;
    t.minute = valid.minute;
    return {t, {}};
}

ValidTime valid_time(const Kpds& kpds) {
    TimeReading reading = read_time(kpds);
    if (!reading.time) throw platform::Stop::plain(1).line("GRIB message time cannot be dated:", reading.fault);
    return *reading.time;
}

}  // namespace grib
