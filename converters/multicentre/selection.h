// What the period extraction takes from a message, read from its decoded
// header: whether the tables select it (and as which variable, at which
// level line, with which unit factor), the valid date it belongs to, and
// whether it lies on the analysed input grid.
#pragma once

#include <cstdint>
#include <optional>

#include "common/output_file.h"
#include "grib/grib.h"
#include "metdata.h"

namespace multicentre {

// A selected message.
struct Selected {
    Id id = kBlankId;
    float factor = 1.0f;  // cnvrt0 or cnvrt1 of the slot
    int level = 0;        // 0 the surface line, 1..nlvl the upper levels
};

// A message of a table variable that "CFG_PKD" has no record for: its
// identifier and the message's level value.
struct LeftOut {
    Id id = kBlankId;
    int level_value = 0;
    bool operator==(const LeftOut&) const = default;
};

// A message of a centre whose tables are not the run's (shares_tables):
// what the line that names it says.
struct OtherTables {
    int parameter = 0;
    int centre = 0;
    int table_version = 0;
};

struct Selection {
    std::optional<Selected> selected;
    // Its numbers mean other fields than the run's tables give them: not
    // selected, named (other_tables_line), and the run fails.
    std::optional<OtherTables> other_tables;
    // A message of a table variable that is not selected although the run
    // asked for it: a surface variable the analysis did not find, an upper
    // variable on a level the analysis did not find, or on a level line
    // that does not hold it. Not one the run's own choices leave out: the
    // surface reference field not chosen (-p), the specific humidity beside
    // the relative humidity, heights on hybrid levels, the levels past -k.
    std::optional<LeftOut> left_out;
};

// Selection by the tables and the presence flags: nothing of a message of a
// centre whose tables are not the run's (other_tables). Surface: the last slot
// present in the input whose parameter, level type (either of two) and
// level value match. Upper, when no surface slot matched, on pressure and
// hybrid levels: the level line (ECMWF model level m on line NHLEV - m,
// pressure by the level value), then the last slot of the parameter that
// is present on that level line. surface_only: upper slots are not looked
// at and nothing is left out (a constant file, whose one field goes to the
// surface line).
Selection select_message(const Analysis& analysis, const grib::Kpds& kpds, bool surface_only = false);

// "Record skipped, parameter 11 is of another centre's table: file F byte
// offset N: centre 7, table version 2 (the run reads ECMWF's tables, centre
// 98)".
std::string other_tables_line(const Analysis& analysis, const OtherTables& message, std::string_view file,
                              std::int64_t offset);

// The valid date of a message: its whole initial time advanced by its
// forecast hour (grib::read_time: the periods in hours by their unit, the
// valid time by the time-range indicator). A message that cannot be dated
// ends the run (plain stop, status 1): the record loop passes such messages
// over before they are dated. The product definition as decoded: its year
// of the century not yet reduced (a year 2000 coded as 100 in century 20).
struct MessageDate {
    common::FieldTime time;
    // The whole valid time (century and minute included), minutes from 1
    // January 1900 00:00: a period is one whole valid time.
    std::int64_t minutes = 0;
    std::int64_t initial = 0;  // the whole initial time, the same way

    bool same_period(const MessageDate& other) const { return minutes == other.minutes; }
};
MessageDate date_message(const grib::Kpds& kpds);

// Whether a grid description is the analysed input grid: a
// latitude-longitude grid of its size, first point, spacings and row order,
// read as the analysis reads it (read_input_grid).
bool on_input_grid(const InputGrid& grid, const grib::Kgds& kgds);

}  // namespace multicentre
