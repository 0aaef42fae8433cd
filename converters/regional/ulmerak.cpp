// ulmerak: pressure-level output of the 20 km rapid-refresh Lambert grid to
// a packed data file ("CFG_RAP", "RAPTIME", "DATA.RAP").
#include "rapid_update.h"

namespace {

using regional::SurfaceRow;

// The lifted index of the layer 50-100 (level value 12900).
constexpr auto kSurface = regional::rapid::surface_table({"LISD", 131, 101, 12900, common::add(273.15f)});

// Precipitation over one hour only; the accumulated snow water equivalent
// (65) only over a period; the categorical types (140-143) only from a
// forecast, not at the initial time.
bool take_surface(const SurfaceRow& row, const grib::PdsPeek& peek) {
    if (regional::rapid::is_precipitation(row.parameter)) return peek.p2() - peek.p1() == 1;
    if (row.parameter == 65) return peek.p2() != 0;
    if (row.parameter >= 140 && row.parameter <= 143) return peek.p1() != 0;
    return true;
}

const regional::RegionalProgram ulmerak = regional::rapid::program({
    .name = "ulmerak",
    .usage = {"Usage: ulmerak [file_1] [file_2] [...]", "Convert 20 km pressure RAP grib file to pkd format"},
    .tag = "RAP",
    .surface = kSurface,
    .take_surface = take_surface,
});

}  // namespace

int main(int argc, char** argv) { return regional::run_regional(ulmerak, argc, argv); }
