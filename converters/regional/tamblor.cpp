// tamblor: pressure-level output of the 15 km MM5 Lambert grid to a packed
// data file ("CFG_MM5", "MM5TIME", "DATA.MM5"), with three-hour
// precipitation. Built with MM5_45KM defined, the same source is rastolm, for
// the 45 km grid, with smaller arrays and its own usage text.
#include <string_view>
#include <vector>

#include "mm5_tables.h"
#include "regional.h"

namespace {

// What differs between the two builds.
struct Build {
    std::string_view name;
    std::vector<std::string_view> usage;
    regional::Limits limits;
};

#if defined(MM5_45KM)
const Build kBuild{
    .name = "rastolm",
    .usage = {"Usage: rastolm [file_1] [file_2] [...]", "Convert 45 km pressure mm5 grib file to pkd format",
              "File: us057g1010t02u${cyc}000${fhr}00.gz"},
    .limits = {.buffer = 100000, .max_x = 192, .max_y = 139, .max_points = 100000},
};
#else
const Build kBuild{
    .name = "tamblor",
    .usage = {"Usage: tamblor [file_1] [file_2] [...]", "Convert 15 km pressure mm5 grib file to pkd format",
              "File name: us057g1010t02v${cyc}000${fhr}00.gz"},
    .limits = {.buffer = 350000, .max_x = 342, .max_y = 225, .max_points = 200000},
};
#endif

constexpr auto kSurface = regional::mm5::surface_table("TPP3");

// The cone of the standard latitudes 30 and 60, with Ref Lat 30, whatever
// standard latitudes the input names.
regional::GridDefinition grid_values(const grib::GribField& field) {
    using From = regional::LambertChoice::From;
    return regional::lambert_grid(field.kgds, {.ref_lat = From::Fixed,
                                               .ref_lat_value = 30.0f,
                                               .grid_size = From::Dx,
                                               .cone = From::Fixed,
                                               .cone_value = 45.689674f});
}

// Precipitation over no interval or three hours.
const regional::RegionalProgram tamblor = regional::mm5::program({
    .name = kBuild.name,
    .usage = kBuild.usage,
    .limits = kBuild.limits,
    .surface = kSurface,
    .precipitation_interval = 3,
    .grid_values = grid_values,
});

}  // namespace

int main(int argc, char** argv) { return regional::run_regional(tamblor, argc, argv); }
