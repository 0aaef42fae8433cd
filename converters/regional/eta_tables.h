// Tables shared by the regional programs for the eta/nam pressure output:
// the 27 level lines (surface, then 1000 to 700 hPa every 25 and 650 to
// 50 hPa every 50) and the upper-air variables.
#pragma once

#include <array>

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

}  // namespace regional::eta
