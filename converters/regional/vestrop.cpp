// vestrop: pressure-level output of the 20 km rapid-update Lambert grid to a
// packed data file ("CFG_RUC", "RUCTIME", "DATA.RUC"); ulmerak's driver and
// configuration with its own record selection.
#include "rapid_update.h"

namespace {

using regional::SurfaceRow;

// The lifted index at the surface.
constexpr auto kSurface = regional::rapid::surface_table({"LISD", 131, 1, 0, common::add(273.15f)});

// Precipitation over at most one hour; every other row is taken.
bool take_surface(const SurfaceRow& row, const grib::PdsPeek& peek) {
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
