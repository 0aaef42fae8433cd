// sendrix: pressure-level output of the 12 km eta Lambert grid (grid 218)
// to a packed data file ("CFG_ETA", "ETATIME", "DATA.ETA").
#include <array>

#include "eta_tables.h"
#include "regional.h"

namespace {

// The precipitation rows as TPPT and CPPT.
constexpr auto kSurface = regional::eta::surface_table("TPPT", "CPPT");

const regional::RegionalProgram sendrix{
    .name = "sendrix",
    .usage = {"Converts eta model pressure grib file (12 km, 218) to pkd format", " ",
              "Usage: sendrix [file_1] [file_2] [...]", "Convert pressure 12 km eta grib (grid 218) file to pkd format"},
    .tag = "ETA",
    .grid_number = 99,
    .limits = regional::eta::kSendrixLimits,
    .levels = regional::eta::kLevels,
    .surface = kSurface,
    .upper = regional::eta::kUpper,
    .grid_values = regional::eta::grid_from_input,
    .take_surface = regional::eta::take_surface,
};

}  // namespace

int main(int argc, char** argv) { return regional::run_regional(sendrix, argc, argv); }
