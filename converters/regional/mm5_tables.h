// Tables and hooks shared by the MM5 pressure-level programs (pelvara,
// tamblor and its build rastolm): the 25 level lines, the surface and upper
// tables, the precipitation rule, the lines they print, and the program
// they make together with what sets each one apart.
#pragma once

#include <array>
#include <span>
#include <string_view>
#include <vector>

#include "packed/packed.h"
#include "platform/process.h"
#include "projection/projection.h"
#include "regional.h"

namespace regional::mm5 {

// Surface line, 1025, 1000 to 850 every 25, then 800 to 50 every 50 hPa.
inline constexpr std::array<int, 25> kLevels{
    0,   1025, 1000, 975, 950, 925, 900, 875, 850, 800, 750, 700, 650,
    600, 550,  500,  450, 400, 350, 300, 250, 200, 150, 100, 50,
};

// Vertical velocity comes in Pa/s and is written in hPa/s.
inline constexpr std::array<UpperRow, 6> kUpper{{
    {"UWND", 33, 1.0f},
    {"VWND", 34, 1.0f},
    {"HGTS", 7, 1.0f},
    {"TEMP", 11, 1.0f},
    {"WWND", 39, 0.01f},
    {"RELH", 52, 1.0f},
}};

// The surface table; its third row, total precipitation, is named after the
// interval the program accepts (TPP1 or TPP3). Pressures in Pa are written
// in hPa, precipitation in kg/m2 in metres.
constexpr std::array<SurfaceRow, 17> surface_table(std::string_view precipitation_id) {
    return {{
        {"MSLP", 2, 102, 0, 0.01f},
        {"T02M", 11, 105, 2, 1.0f},
        {precipitation_id, 61, 1, 0, 0.001f},
        {"RH2M", 52, 105, 2, 1.0f},
        {"U10M", 33, 105, 10, 1.0f},
        {"V10M", 34, 105, 10, 1.0f},
        {"PRSS", 1, 1, 0, 0.01f},
        {"CSNO", 170, 1, 0, 1.0f},
        {"CICE", 171, 1, 0, 1.0f},
        {"CFZR", 173, 1, 0, 1.0f},
        {"CRAI", 167, 1, 0, 1.0f},
        {"VSBY", 20, 105, 2, 1.0f},
        {"PTYP", 244, 1, 0, 1.0f},
        {"TCLD", 71, 200, 0, 1.0f},
        {"SHGT", 233, 1, 0, 1.0f},
        {"PBLH", 137, 1, 0, 1.0f},
        {"SHTF", 122, 1, 0, 1.0f},
    }};
}

inline constexpr int kGridNumber = 70;

// The surface rule: precipitation (total or convective) prints its periods,
// then is taken when it covers no interval or exactly the program's
// interval (hours); every other surface field only as an instantaneous value.
inline bool take_surface(const SurfaceRow& row, const grib::PdsPeek& peek, int interval) {
    if (row.parameter == 61 || row.parameter == 63) {
        const int d = peek.p2() - peek.p1();
        platform::say("ktimd,ktim1,ktim2", d, peek.p1(), peek.p2());
        return d == 0 || d == interval;
    }
    return peek.instantaneous();
}

// The grid description of the first wanted message, elements 1 to 13.
inline void print_grid_description(const grib::Kgds& kgds) {
    platform::say("VALUES OF KGDS 1 THROUGH 13");
    for (int i = 1; i <= 13; ++i) platform::say(i, kgds(i));
}

// One line per record written: the run's record count, the table row, the
// level line, the message's level type, the identifier, the level value, the
// valid date and hour, the minute and the forecast hour.
inline void print_record(const RecordContext& r) {
    platform::say("Record: ", r.krec, r.selection.row, r.selection.level_index, r.peek.level_type(),
                  r.selection.id, r.level_value, r.time.year, r.time.month, r.time.day, r.time.hour, r.time.minute,
                  r.time.forecast_hour);
}

// A new data file is pre-written with the surface records named after the
// surface fields.
inline void prewrite_period(const PeriodStart& s) {
    s.writer.prewrite_period(s.grid_number, {s.time.year, s.time.month, s.time.day, s.time.hour, 0, 0},
                             s.surface_ids);
}

// pelvara's grid, taken from the input: Ref Lat the second standard
// latitude; the cone the tangent cone equivalent to the secant cone through
// both standard latitudes.
inline GridDefinition grid_from_input(const grib::GribField& field) {
    using From = common::LambertChoice::From;
    const grib::Kgds& k = field.kgds;
    const float cone = projection::eqvlat(common::thousandths(k(13)), common::thousandths(k(12)));
    return common::lambert_grid(
        k, {.ref_lat = From::Latin2, .grid_size = From::Dx, .cone = From::Fixed, .cone_value = cone});
}

// pelvara's limits.
inline constexpr Limits kPelvaraLimits{.buffer = 350000, .max_x = 267, .max_y = 243, .max_points = 200000};

// tamblor's and rastolm's grid: the cone of the standard latitudes 30 and
// 60, with Ref Lat 30, whatever standard latitudes the input names (a grid
// of other standard latitudes is refused, naming pelvara).
inline GridDefinition cone_30_60_grid(const grib::GribField& field) {
    using From = common::LambertChoice::From;
    return common::lambert_grid(field.kgds, {.ref_lat = From::Fixed,
                                             .ref_lat_value = 30.0f,
                                             .grid_size = From::Dx,
                                             .cone = From::Fixed,
                                             .cone_value = 45.689674f});
}

// What sets one program apart.
struct Variant {
    std::string_view name;
    std::vector<std::string_view> usage;
    Limits limits;
    std::span<const SurfaceRow> surface;  // surface_table with its precipitation identifier
    int precipitation_interval = 0;       // hours, besides no interval
    GridDefinition (*grid_values)(const grib::GribField&) = nullptr;
    GridAlternative grid_alternative{};
};

// The whole program of a variant.
inline RegionalProgram program(const Variant& v) {
    return RegionalProgram{
        .name = v.name,
        .usage = v.usage,
        .tag = "MM5",
        .grid_number = kGridNumber,
        .limits = v.limits,
        .levels = kLevels,
        .surface = v.surface,
        .upper = kUpper,
        .grid_values = v.grid_values,
        .grid_alternative = v.grid_alternative,
        .init = DataFileInit::PreWriter,
        .init_report = InitReport::NewFileOnly,
        .take_surface = [interval = v.precipitation_interval](const SurfaceRow& row, const grib::PdsPeek& peek,
                                                              ProgramState*) {
            return take_surface(row, peek, interval);
        },
        .print_grid_description = print_grid_description,
        .print_record = print_record,
        .prewrite_period = prewrite_period,
    };
}

}  // namespace regional::mm5
