// What ulmerak and vestrop share: the 20 km rapid-update Lambert output on
// 25 level lines, the grid values with longitudes moved west by 360, the
// configuration layout, the freezing-point factor, and the precipitation
// pair (large-scale plus convective) that `pcpsum` turns into the total
// and the convective precipitation. Each program brings its own surface
// table and surface rule.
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

// What sets one program apart.
struct Variant {
    std::string_view name;
    std::vector<std::string_view> usage;
    std::string_view tag;
    std::span<const SurfaceRow> surface;
    // The program's own test of a matching surface row (periods and time
    // range); a precipitation row passing it is further taken once per file.
    bool (*take_surface)(const SurfaceRow& row, const pkd::PdsPeek& peek);
};

// The whole program of a variant.
RegionalProgram program(const Variant& variant);

}  // namespace regional::rapid
