// Tables shared by the regional programs for the eta/nam pressure output:
// the 27 level lines (surface, then 1000 to 700 hPa every 25 and 650 to
// 50 hPa every 50), the upper-air variables, and the 14-field surface table
// with its surface rule of the eta programs (sendrix, lumbrec).
#pragma once

#include <array>
#include <string_view>

#include "regional.h"

namespace regional::eta {

inline constexpr std::array<int, 27> kLevels{
    0,   1000, 975, 950, 925, 900, 875, 850, 825, 800, 775, 750, 725, 700,
    650, 600,  550, 500, 450, 400, 350, 300, 250, 200, 150, 100, 50,
};

// Vertical velocity comes in Pa/s and is written in hPa/s.
inline constexpr std::array<UpperRow, 7> kUpper{{
    {"UWND", 33, 1.0f},
    {"VWND", 34, 1.0f},
    {"HGTS", 7, 1.0f},
    {"TEMP", 11, 1.0f},
    {"WWND", 39, 0.01f},
    {"RELH", 52, 1.0f},
    {"TKEN", 158, 1.0f},
}};

// Precipitation parameters: total and convective.
inline constexpr int kTotalPrecipitation = 61;
inline constexpr int kConvectivePrecipitation = 63;
inline bool is_precipitation(int parameter) {
    return parameter == kTotalPrecipitation || parameter == kConvectivePrecipitation;
}

// The surface table of the eta programs; the total and convective
// precipitation rows are named by the program. Pressures in Pa are written
// in hPa, precipitation in kg/m2 in metres.
constexpr std::array<SurfaceRow, 14> surface_table(std::string_view total_precipitation_id,
                                                   std::string_view convective_precipitation_id) {
    return {{
        {"SHGT", 7, 1, 0, 1.0f},
        {"MSLP", 2, 102, 0, 0.01f},
        {total_precipitation_id, kTotalPrecipitation, 1, 0, 0.001f},
        {convective_precipitation_id, kConvectivePrecipitation, 1, 0, 0.001f},
        {"T02M", 11, 105, 2, 1.0f},
        {"RH2M", 52, 105, 2, 1.0f},
        {"U10M", 33, 105, 10, 1.0f},
        {"V10M", 34, 105, 10, 1.0f},
        {"PRSS", 1, 1, 0, 0.01f},
        {"LHTF", 121, 1, 0, 1.0f},
        {"SHTF", 122, 1, 0, 1.0f},
        {"USTR", 253, 1, 0, 1.0f},
        {"RGHS", 83, 1, 0, 1.0f},
        {"DSWF", 204, 1, 0, 1.0f},
    }};
}

// The surface rule of that table: precipitation over any interval; every
// other surface field only as an instantaneous value.
inline bool take_surface(const SurfaceRow& row, const grib::PdsPeek& peek, ProgramState*) {
    return peek.instantaneous() || is_precipitation(row.parameter);
}

// sendrix's grid, taken from the input: Ref Lat and Cone Angle Latin 1,
// Grid Size Dx (the grid of a tangent cone).
// sendrix's limits: the 12 km grid 218.
inline constexpr Limits kSendrixLimits{.buffer = 550000, .max_x = 614, .max_y = 428, .max_points = 550000};

inline GridDefinition grid_from_input(const grib::GribField& field) {
    using From = common::LambertChoice::From;
    return common::lambert_grid(field.kgds, {.ref_lat = From::Latin1, .grid_size = From::Dx, .cone = From::Latin1});
}

}  // namespace regional::eta
