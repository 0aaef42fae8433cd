// elvorin: the older converter of the non-hydrostatic mesoscale model's
// output on its rotated E-grid (GRIB grid type 203), at 8 or 4 km: five
// surface fields and five fields on the 40 lowest model levels, each output
// point taking the nearest input mass or wind point (mass fields carried to
// wind points and wind fields to mass points by four-point averages), on a
// Lambert conformal grid over the interior of the input domain. Its files
// carry the forecast hour of the run's first record: "CFG_NMM" and
// "DATA.NMM" followed by the hour in at least two digits; the log is
// "elvorin.msg". Winds keep the input grid's orientation.
#pragma once

#include <array>
#include <span>
#include <string>

#include "native.h"

namespace native::elvorin {

const NativeProgram& program();

// Output levels above the surface: the lowest 40 of the model's 60 layers.
inline constexpr int kLevels = 40;

// The hybrid coordinate's lower domain: the transition pressure (Pa) and
// the sigma value of each output level (element k - 1 for level k, the
// lowest first).
struct VerticalCoordinate {
    float transition_pressure = 0;
    std::array<float, kLevels> sigma{};
};
VerticalCoordinate vertical_coordinate();

// The grid configuration and data file names of a run whose first record
// has this forecast hour: the hour in at least two digits.
std::string config_file_name(int forecast_hour);
std::string data_file_name(int forecast_hour);

// Four-point averages over an nxe x nye field of the E-grid (element
// (i, j) at (j - 1) * nxe + i - 1): a mass field carried to the wind
// points, with the points (i, j), (i+1, j), (i+1, j+1), (i+1, j-1), and a
// wind field carried to the mass points, with (i, j), (i-1, j), (i, j+1),
// (i, j-1). Where a point lacks a neighbour (the last column and the first
// and last rows for the first; the first and last columns and rows for the
// second) it keeps its own value.
void mass_to_wind_points(std::span<const float> mass, std::span<float> out, int nxe, int nye);
void wind_to_mass_points(std::span<const float> wind, std::span<float> out, int nxe, int nye);

}  // namespace native::elvorin
