// The time of a GRIB edition 1 message, read once for every rule that uses
// it: the whole initial time (century, year, month, day, hour, minute), the
// periods P1 and P2 in hours by the message's time unit, the valid time the
// time-range indicator gives and the forecast hour, or the reason the
// message cannot be dated in the hours the packed format counts.
//
// Time units (product definition octet 18) are those of the GRIB edition 1
// table: 0 minute, 1 hour, 2 day, 10 three hours, 11 six hours, 12 twelve
// hours, 13 fifteen minutes, 14 thirty minutes, 254 second. A period that is
// a whole number of hours reads exactly as the same period coded in hours
// (360 minutes are 6 hours). Months, years, decades, normals and centuries
// have no fixed number of hours, and a unit the table does not define has
// none at all: a message in such a unit, or with a period that is not a whole
// number of hours, cannot be dated.
//
// The valid time follows the time-range indicator (product definition octet
// 21) as the table defines it: P1 after the reference time for 0 and 10 (P2
// unused; indicator 10 codes P1 in two octets and has no P2), the reference
// time itself for 1, P2 for the intervals from P1 to P2 (2 range, 3 average,
// 4 accumulation, 5 difference), whose end must not precede their start;
// the reference time for every other indicator.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "grib/grib.h"

namespace grib {

// Seconds in one step of a time unit the format can date; nullopt for any
// other (months to centuries, and the units the table does not define).
std::optional<int> time_unit_seconds(int unit);
// "minute", "3 hours", "month", ... ; "not in the table" for a unit the
// table does not define.
std::string time_unit_name(int unit);

// A period coded in a unit, in hours; nullopt when it is not a whole number
// of hours or the unit cannot be dated.
std::optional<int> period_hours(int unit, int coded);

// The periods as KPDS holds them (elements 14 and 15; the decoder hands
// units 10, 11 and 12 on in hours), in hours by the unit; P2 is 0 under
// time-range indicator 10. A period that cannot be read in hours gives its
// value as KPDS holds it: the record loop passes such a message over
// before any rule reads its periods.
int p1_hours(const Kpds& kpds);
int p2_hours(const Kpds& kpds);

// Valid time of a message.
struct ValidTime {
    int year = 0;  // two digits
    int month = 0, day = 0, hour = 0;
    int minute = 0;         // of the initial time, which every period keeps
    int forecast_hour = 0;  // hours from the initial time to the valid time
    int p1 = 0, p2 = 0;     // the periods in hours (P2 0 under indicator 10)
    // The whole initial and valid times (four-digit year, minute) in
    // minutes from 1 January 1900 00:00: what messages are compared by.
    std::int64_t initial = 0;
    std::int64_t whole = 0;
};

// The periods of a product definition in hours and the hours from its
// initial time to its valid time, or why they cannot be read in hours.
struct Periods {
    int p1 = 0, p2 = 0;     // P2 0 under indicator 10
    int forecast_hour = 0;  // by the time-range indicator
};
struct PeriodReading {
    std::optional<Periods> periods;
    std::string fault;  // when there are none
};
PeriodReading read_periods(const Kpds& kpds);

// The time of a product definition, or why it cannot be dated ("time-range
// indicator 0, time unit 0 (minute), P1 90, P2 0: not a whole number of
// hours").
struct TimeReading {
    std::optional<ValidTime> time;
    std::string fault;  // when there is no time
};
TimeReading read_time(const Kpds& kpds);

// The valid time of a product definition that can be dated (read_time); one
// that cannot ends the run with its fault (plain stop, status 1): the record
// loop passes such messages over before any family dates one.
ValidTime valid_time(const Kpds& kpds);

}  // namespace grib
