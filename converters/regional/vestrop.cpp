// vestrop: pressure-level output of the 20 km rapid-update Lambert grid to a
// packed data file ("CFG_RUC", "RUCTIME", "DATA.RUC"); ulmerak's driver and
// configuration with its own record selection.
#include <array>

#include "rapid_update.h"

namespace {

using regional::SurfaceRow;

// As ulmerak's table, with the lifted index at the surface.
constexpr std::array<SurfaceRow, 21> kSurface{{
    {"PRSS", 1, 1, 0, 0.01f},      {"MSLP", 129, 102, 0, 0.01f},  {"SHGT", 7, 1, 0, 1.0f},
    {"U10M", 33, 105, 10, 1.0f},   {"V10M", 34, 105, 10, 1.0f},   {"T02M", 11, 105, 2, 1.0f},
    {"TPP1", 62, 1, 0, 0.001f},    {"CPP1", 63, 1, 0, 0.001f},    {"RH2M", 52, 105, 2, 1.0f},
    {"DP2M", 17, 105, 2, 1.0f},    {"WESD", 65, 1, 0, 1.0f},      {"SNWD", 66, 1, 0, 1.0f},
    {"CRAI", 140, 1, 0, 1.0f},     {"CFZR", 141, 1, 0, 1.0f},     {"CICE", 142, 1, 0, 1.0f},
    {"CSNO", 143, 1, 0, 1.0f},     {"CAPE", 157, 1, 0, 1.0f},     {"CINH", 156, 1, 0, 1.0f},
    {"LISD", 131, 1, 0, 273.15f},  {"MXHT", 221, 1, 0, 1.0f},     {"VSBY", 20, 1, 0, 1.0f},
}};

// Precipitation over at most one hour; every other row is taken.
bool take_surface(const SurfaceRow& row, const pkd::PdsPeek& peek) {
    if (regional::rapid::is_precipitation(row.parameter)) return peek.p2() - peek.p1() <= 1;
    return true;
}

const regional::RegionalProgram vestrop = regional::rapid::program({
    .name = "vestrop",
    .usage = {"Usage: vestrop [file_1] [file_2] [...]", "Convert 20 km pressure ruc grib file to pkd format"},
    .tag = "RUC",
    .surface = kSurface,
    .take_surface = take_surface,
});

}  // namespace

int main(int argc, char** argv) { return regional::run_regional(vestrop, argc, argv); }
