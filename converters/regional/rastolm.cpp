// rastolm: tamblor for the 45 km MM5 Lambert grid, with its smaller arrays
// and its own usage text ("CFG_MM5", "MM5TIME", "DATA.MM5").
#include "mm5_tables.h"
#include "regional.h"

namespace {

constexpr auto kSurface = regional::mm5::surface_table("TPP3");

// Precipitation over no interval or three hours.
const regional::RegionalProgram rastolm = regional::mm5::program({
    .name = "rastolm",
    .usage = {"Usage: rastolm [file_1] [file_2] [...]", "Convert 45 km pressure mm5 grib file to pkd format",
              "File: us057g1010t02u${cyc}000${fhr}00.gz"},
    .limits = {.buffer = 100000, .max_x = 192, .max_y = 139, .max_points = 100000},
    .surface = kSurface,
    .precipitation_interval = 3,
    .grid_values = regional::mm5::cone_30_60_grid,
    .grid_alternative = {"pelvara", regional::mm5::grid_from_input, regional::mm5::kPelvaraLimits},
});

}  // namespace

int main(int argc, char** argv) { return regional::run_regional(rastolm, argc, argv); }
