// tamblor: pressure-level output of the 15 km MM5 Lambert grid to a packed
// data file ("CFG_MM5", "MM5TIME", "DATA.MM5"), with three-hour
// precipitation. rastolm is the same program for the 45 km grid.
#include "mm5_tables.h"
#include "regional.h"

namespace {

constexpr auto kSurface = regional::mm5::surface_table("TPP3");

// Precipitation over no interval or three hours.
const regional::RegionalProgram tamblor = regional::mm5::program({
    .name = "tamblor",
    .usage = {"Usage: tamblor [file_1] [file_2] [...]", "Convert 15 km pressure mm5 grib file to pkd format",
              "File name: us057g1010t02v${cyc}000${fhr}00.gz"},
    .limits = {.buffer = 350000, .max_x = 342, .max_y = 225, .max_points = 200000},
    .surface = kSurface,
    .precipitation_interval = 3,
    .grid_values = regional::mm5::cone_30_60_grid,
    .grid_alternative = {"pelvara", regional::mm5::grid_from_input, regional::mm5::kPelvaraLimits},
});

}  // namespace

int main(int argc, char** argv) { return regional::run_regional(tamblor, argc, argv); }
