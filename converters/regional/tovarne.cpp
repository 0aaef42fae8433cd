// tovarne: pressure-level output of the 40 km nam Lambert grid to a packed
// data file ("CFG_NAM", "NAMTIME", "DATA.NAM").
#include <array>

#include "eta_tables.h"
#include "regional.h"

namespace {

using regional::SurfaceRow;

// Pressures in Pa are written in hPa, precipitation in kg/m2 in metres.
// The level values 12900 and 46080 are the layers 50-100 and 180-0.
constexpr std::array<SurfaceRow, 32> kSurface{{
    {"MSLP", 2, 102, 0, 0.01f},   {"TMPS", 11, 1, 0, 1.0f},     {"TPP3", 61, 1, 0, 0.001f},
    {"CPP3", 63, 1, 0, 0.001f},   {"SOLT", 85, 112, 10, 1.0f},  {"SOLW", 86, 112, 200, 1.0f},
    {"T02M", 11, 105, 2, 1.0f},   {"RH2M", 52, 105, 2, 1.0f},   {"U10M", 33, 105, 10, 1.0f},
    {"V10M", 34, 105, 10, 1.0f},  {"P10M", 13, 105, 10, 1.0f},  {"PRSS", 1, 1, 0, 0.01f},
    {"WESD", 65, 1, 0, 1.0f},     {"CSNO", 143, 1, 0, 1.0f},    {"CICE", 142, 1, 0, 1.0f},
    {"CFZR", 141, 1, 0, 1.0f},    {"CRAI", 140, 1, 0, 1.0f},    {"LHTF", 121, 1, 0, 1.0f},
    {"SHTF", 122, 1, 0, 1.0f},    {"USTR", 253, 1, 0, 1.0f},    {"VSBY", 20, 1, 0, 1.0f},
    {"RGHS", 83, 1, 0, 1.0f},     {"LCLD", 73, 214, 0, 1.0f},   {"MCLD", 74, 224, 0, 1.0f},
    {"HCLD", 75, 234, 0, 1.0f},   {"TCLD", 71, 200, 0, 1.0f},   {"DSWF", 204, 1, 0, 1.0f},
    {"WTMP", 80, 1, 0, 1.0f},     {"CAPE", 157, 1, 0, 1.0f},    {"CINH", 156, 1, 0, 1.0f},
    {"LISD", 131, 101, 12900, 1.0f}, {"LIB4", 132, 116, 46080, 1.0f},
}};

// Precipitation only over an interval of 0 or 3 hours; every other surface
// field only as an instantaneous value.
bool take_surface(const SurfaceRow& row, const grib::PdsPeek& peek, regional::ProgramState*) {
    if (regional::eta::is_precipitation(row.parameter)) {
        const int interval = peek.p2() - peek.p1();
        return interval == 0 || interval == 3;
    }
    return peek.instantaneous();
}

// The reference latitude and grid size are the nam grid's, whatever the
// input says (a grid of another spacing is refused, naming sendrix).
common::GridDefinition grid_values(const grib::GribField& field) {
    using From = common::LambertChoice::From;
    return common::lambert_grid(field.kgds, {.ref_lat = From::Fixed,
                                               .ref_lat_value = 35.0f,
                                               .grid_size = From::Fixed,
                                               .grid_size_value = 40.0f,
                                               .cone = From::Latin1});
}

const regional::RegionalProgram tovarne{
    .name = "tovarne",
    .usage = {"Convert pressure 40-km nam grib file to pkd format", "Usage: tovarne [file_1] [file_2] [...]"},
    .tag = "NAM",
    .grid_number = 18,
    .limits = {.buffer = 90000, .max_x = 185, .max_y = 129, .max_points = 90000},
    .levels = regional::eta::kLevels,
    .surface = kSurface,
    .upper = regional::eta::kUpper,
    .grid_values = grid_values,
    .grid_alternative = {"sendrix", regional::eta::grid_from_input, regional::eta::kSendrixLimits},
    .take_surface = take_surface,
};

}  // namespace

int main(int argc, char** argv) { return regional::run_regional(tovarne, argc, argv); }
