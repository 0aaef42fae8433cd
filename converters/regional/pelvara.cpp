// pelvara: pressure-level output of the 15 km MM5 Lambert grid to a packed
// data file ("CFG_MM5", "MM5TIME", "DATA.MM5"), with one-hour precipitation.
#include "mm5_tables.h"
#include "projection/projection.h"
#include "regional.h"

namespace {

constexpr auto kSurface = regional::mm5::surface_table("TPP1");

// Precipitation over no interval or one hour.
bool take_surface(const regional::SurfaceRow& row, const pkd::PdsPeek& peek, regional::ProgramState*) {
    return regional::mm5::take_surface(row, peek, 1);
}

// Ref Lat is the second standard latitude; the cone is the tangent cone
// equivalent to the secant cone through both standard latitudes.
regional::GridDefinition grid_values(const pkd::GribField& field) {
    using From = regional::LambertChoice::From;
    const pkd::Kgds& k = field.kgds;
    const float cone = pkd::eqvlat(regional::thousandths(k(13)), regional::thousandths(k(12)));
    return regional::lambert_grid(
        k, {.ref_lat = From::Latin2, .grid_size = From::Dx, .cone = From::Fixed, .cone_value = cone});
}

// The usage text is the one of its sibling tamblor.
const regional::RegionalProgram pelvara{
    .name = "pelvara",
    .usage = {"Usage: tamblor [file_1] [file_2] [...]", "Convert 15 km pressure mm5 grib file to pkd format",
              "File name: us057g1010t02v${cyc}000${fhr}00.gz"},
    .tag = "MM5",
    .grid_number = regional::mm5::kGridNumber,
    .limits = {.buffer = 350000, .max_x = 267, .max_y = 243, .max_points = 200000},
    .levels = regional::mm5::kLevels,
    .surface = kSurface,
    .upper = regional::mm5::kUpper,
    .grid_values = grid_values,
    .init = regional::DataFileInit::PreWriter,
    .init_report = regional::InitReport::NewFileOnly,
    .take_surface = take_surface,
    .print_grid_description = regional::mm5::print_grid_description,
    .print_record = regional::mm5::print_record,
    .prewrite_period = regional::mm5::prewrite_period,
};

}  // namespace

int main(int argc, char** argv) { return regional::run_regional(pelvara, argc, argv); }
