// ulmerak: pressure-level output of the 20 km rapid-refresh Lambert grid to
// a packed data file ("CFG_RAP", "RAPTIME", "DATA.RAP").
#include <array>

#include "rapid_update.h"

namespace {

using regional::SurfaceRow;

// Pressures in Pa are written in hPa, precipitation in kg/m2 in metres; the
// lifted index gets the freezing point added. TPP1 is written as the sum of
// the large-scale (62) and the convective (63) precipitation. The level
// value 12900 is the layer 50-100.
constexpr std::array<SurfaceRow, 21> kSurface{{
    {"PRSS", 1, 1, 0, 0.01f},      {"MSLP", 129, 102, 0, 0.01f},  {"SHGT", 7, 1, 0, 1.0f},
    {"U10M", 33, 105, 10, 1.0f},   {"V10M", 34, 105, 10, 1.0f},   {"T02M", 11, 105, 2, 1.0f},
    {"TPP1", 62, 1, 0, 0.001f},    {"CPP1", 63, 1, 0, 0.001f},    {"RH2M", 52, 105, 2, 1.0f},
    {"DP2M", 17, 105, 2, 1.0f},    {"WESD", 65, 1, 0, 1.0f},      {"SNWD", 66, 1, 0, 1.0f},
    {"CRAI", 140, 1, 0, 1.0f},     {"CFZR", 141, 1, 0, 1.0f},     {"CICE", 142, 1, 0, 1.0f},
    {"CSNO", 143, 1, 0, 1.0f},     {"CAPE", 157, 1, 0, 1.0f},     {"CINH", 156, 1, 0, 1.0f},
    {"LISD", 131, 101, 12900, 273.15f}, {"MXHT", 221, 1, 0, 1.0f}, {"VSBY", 20, 1, 0, 1.0f},
}};

// Precipitation over one hour only; the accumulated snow water equivalent
// (65) only over a period; the categorical types (140-143) only from a
// forecast, not at the initial time.
bool take_surface(const SurfaceRow& row, const pkd::PdsPeek& peek) {
    if (regional::rapid::is_precipitation(row.parameter)) return peek.p2() - peek.p1() == 1;
    if (row.parameter == 65) return peek.p2() != 0;
    if (row.parameter >= 140 && row.parameter <= 143) return peek.p1() != 0;
    return true;
}

const regional::RegionalProgram ulmerak = regional::rapid::program({
    .name = "ulmerak",
    .usage = {"Usage: ulmerak [file_1] [file_2] [...]", "Convert 20 km pressure RAP grib file to pkd format"},
    .tag = "RAP",
    .surface = kSurface,
    .take_surface = take_surface,
});

}  // namespace

int main(int argc, char** argv) { return regional::run_regional(ulmerak, argc, argv); }
