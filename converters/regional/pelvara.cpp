// pelvara: pressure-level output of the 15 km MM5 Lambert grid to a packed
// data file ("CFG_MM5", "MM5TIME", "DATA.MM5"), with one-hour precipitation.
#include "mm5_tables.h"
#include "regional.h"

namespace {

constexpr auto kSurface = regional::mm5::surface_table("TPP1");

// The usage text is the one of its sibling tamblor. Precipitation over no
// interval or one hour.
const regional::RegionalProgram pelvara = regional::mm5::program({
    .name = "pelvara",
    .usage = {"Usage: tamblor [file_1] [file_2] [...]", "Convert 15 km pressure mm5 grib file to pkd format",
              "File name: us057g1010t02v${cyc}000${fhr}00.gz"},
    .limits = regional::mm5::kPelvaraLimits,
    .surface = kSurface,
    .precipitation_interval = 1,
    .grid_values = regional::mm5::grid_from_input,
});

}  // namespace

int main(int argc, char** argv) { return regional::run_regional(pelvara, argc, argv); }
