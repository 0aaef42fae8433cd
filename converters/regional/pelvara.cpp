// pelvara: pressure-level output of the 15 km MM5 Lambert grid to a packed
// data file ("CFG_MM5", "MM5TIME", "DATA.MM5"), with one-hour precipitation.
#include "mm5_tables.h"
#include "projection/projection.h"
#include "regional.h"

namespace {

constexpr auto kSurface = regional::mm5::surface_table("TPP1");

// Ref Lat is the second standard latitude; the cone is the tangent cone
// equivalent to the secant cone through both standard latitudes.
common::GridDefinition grid_values(const grib::GribField& field) {
    using From = common::LambertChoice::From;
    const grib::Kgds& k = field.kgds;
    const float cone = projection::eqvlat(common::thousandths(k(13)), common::thousandths(k(12)));
    return common::lambert_grid(
        k, {.ref_lat = From::Latin2, .grid_size = From::Dx, .cone = From::Fixed, .cone_value = cone});
}

// The usage text is the one of its sibling tamblor. Precipitation over no
// interval or one hour.
const regional::RegionalProgram pelvara = regional::mm5::program({
    .name = "pelvara",
    .usage = {"Usage: tamblor [file_1] [file_2] [...]", "Convert 15 km pressure mm5 grib file to pkd format",
              "File name: us057g1010t02v${cyc}000${fhr}00.gz"},
    .limits = {.buffer = 350000, .max_x = 267, .max_y = 243, .max_points = 200000},
    .surface = kSurface,
    .precipitation_interval = 1,
    .grid_values = grid_values,
});

}  // namespace

int main(int argc, char** argv) { return regional::run_regional(pelvara, argc, argv); }
