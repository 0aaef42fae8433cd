// What ulmerak and vestrop share: the 20 km rapid-update Lambert output on
// 25 level lines, the grid values with longitudes moved west by 360, the
// configuration layout, the freezing-point factor, and the precipitation
// pair (large-scale plus convective) that `pcpsum` turns into the total
// and the convective precipitation, and the surface table but its lifted
// index row. Each program brings that row and its own surface rule.
#pragma once

#include <array>
#include <span>
#include <string_view>
#include <vector>

#include "regional.h"

namespace regional::rapid {

// Surface line, then 1000 to 700 hPa every 25 and 650 to 100 hPa every 50.
inline constexpr std::array<int, 26> kLevels{
    0,   1000, 975, 950, 925, 900, 875, 850, 825, 800, 775, 750, 725, 700,
    650, 600,  550, 500, 450, 400, 350, 300, 250, 200, 150, 100,
};

// Vertical velocity comes in Pa/s and is written in hPa/s.
inline constexpr std::array<UpperRow, 6> kUpper{{
    {"HGTS", 7, 1.0f},
    {"TEMP", 11, 1.0f},
    {"UWND", 33, 1.0f},
    {"VWND", 34, 1.0f},
    {"WWND", 39, 0.01f},
    {"RELH", 52, 1.0f},
}};

inline constexpr int kLargeScalePrecipitation = 62;
inline constexpr int kConvectivePrecipitation = 63;
inline bool is_precipitation(int parameter) {
    return parameter == kLargeScalePrecipitation || parameter == kConvectivePrecipitation;
}

// The surface table; only the lifted index row (the 19th) differs between
// the programs. Pressures in Pa are written in hPa, precipitation in kg/m2
// in metres; the lifted index gets the freezing point added. TPP1 is written
// as the sum of the large-scale (62) and the convective (63) precipitation.
constexpr std::array<SurfaceRow, 21> surface_table(SurfaceRow lifted_index) {
    return {{
        {"PRSS", 1, 1, 0, 0.01f},      {"MSLP", 129, 102, 0, 0.01f},  {"SHGT", 7, 1, 0, 1.0f},
        {"U10M", 33, 105, 10, 1.0f},   {"V10M", 34, 105, 10, 1.0f},   {"T02M", 11, 105, 2, 1.0f},
        {"TPP1", 62, 1, 0, 0.001f},    {"CPP1", 63, 1, 0, 0.001f},    {"RH2M", 52, 105, 2, 1.0f},
        {"DP2M", 17, 105, 2, 1.0f},    {"WESD", 65, 1, 0, 1.0f},      {"SNWD", 66, 1, 0, 1.0f},
        {"CRAI", 140, 1, 0, 1.0f},     {"CFZR", 141, 1, 0, 1.0f},     {"CICE", 142, 1, 0, 1.0f},
        {"CSNO", 143, 1, 0, 1.0f},     {"CAPE", 157, 1, 0, 1.0f},     {"CINH", 156, 1, 0, 1.0f},
        lifted_index,                  {"MXHT", 221, 1, 0, 1.0f},     {"VSBY", 20, 1, 0, 1.0f},
    }};
}

// What sets one program apart.
struct Variant {
    std::string_view name;
    std::vector<std::string_view> usage;
    std::string_view tag;
    std::span<const SurfaceRow> surface;
    // The program's own test of a matching surface row (periods and time
    // range); a precipitation row passing it is further taken once per file.
    bool (*take_surface)(const SurfaceRow& row, const grib::PdsPeek& peek);
};

// The whole program of a variant.
RegionalProgram program(const Variant& variant);

}  // namespace regional::rapid
