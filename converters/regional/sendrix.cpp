// sendrix: pressure-level output of the 12 km eta Lambert grid (grid 218)
// to a packed data file ("CFG_ETA", "ETATIME", "DATA.ETA").
#include <array>

#include "eta_tables.h"
#include "regional.h"

namespace {

using regional::SurfaceRow;

// Pressures in Pa are written in hPa, precipitation in kg/m2 in metres.
constexpr std::array<SurfaceRow, 14> kSurface{{
    {"SHGT", 7, 1, 0, 1.0f},
    {"MSLP", 2, 102, 0, 0.01f},
    {"TPPT", 61, 1, 0, 0.001f},
    {"CPPT", 63, 1, 0, 0.001f},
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

// Precipitation over any interval; every other surface field only as an
// instantaneous value.
bool take_surface(const SurfaceRow& row, const pkd::PdsPeek& peek, regional::ProgramState*) {
    return peek.time_range() == 0 || regional::eta::is_precipitation(row.parameter);
}

regional::GridDefinition grid_values(const pkd::GribField& field) {
    using From = regional::LambertChoice::From;
    return regional::lambert_grid(field.kgds, {.ref_lat = From::Latin1, .grid_size = From::Dx, .cone = From::Latin1});
}

const regional::RegionalProgram sendrix{
    .name = "sendrix",
    .usage = {"Converts eta model pressure grib file (12 km, 218) to pkd format", " ",
              "Usage: sendrix [file_1] [file_2] [...]", "Convert pressure 12 km eta grib (grid 218) file to pkd format"},
    .tag = "ETA",
    .grid_number = 99,
    .limits = {.buffer = 550000, .max_x = 614, .max_y = 428, .max_points = 550000},
    .levels = regional::eta::kLevels,
    .surface = kSurface,
    .upper = regional::eta::kUpper,
    .grid_values = grid_values,
    .take_surface = take_surface,
};

}  // namespace

int main(int argc, char** argv) { return regional::run_regional(sendrix, argc, argv); }
