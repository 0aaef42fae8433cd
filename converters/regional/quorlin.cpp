// quorlin: sigma-level output of the regional spectral model on a polar
// stereographic or Mercator grid to a packed data file ("CFG_RSM",
// "RSMTIME", "DATA.RSM").
#include <array>

#include "regional.h"
#include "rsm_grid.h"

namespace {

using regional::SurfaceRow;
using regional::UpperRow;

// Sigma times 10000: the surface line, then 14 sigma levels.
constexpr std::array<int, 15> kLevels{10000, 9950, 9821, 9644, 9425, 9159, 8838, 8458,
                                      8014,  7508, 6943, 6329, 5681, 5017, 4357};

// Surface fields at level type 1 whatever their level value and time range.
// Pressure in Pa is written in hPa, precipitation in kg/m2 in metres.
constexpr std::array<SurfaceRow, 6> kSurface{{
    {"PRSS", 1, 1, regional::kAnyLevelValue, 0.01f},
    {"TPP6", 61, 1, regional::kAnyLevelValue, 0.001f},
    {"UMOF", 124, 1, regional::kAnyLevelValue, 1.0f},
    {"VMOF", 125, 1, regional::kAnyLevelValue, 1.0f},
    {"SHTF", 122, 1, regional::kAnyLevelValue, 1.0f},
    {"LHTF", 121, 1, regional::kAnyLevelValue, 1.0f},
}};

// Vertical velocity comes in Pa/s and is written in hPa/s.
constexpr std::array<UpperRow, 5> kUpper{{
    {"UWND", 33, 1.0f},
    {"VWND", 34, 1.0f},
    {"WWND", 39, 0.01f},
    {"TEMP", 11, 1.0f},
    {"SPHU", 51, 1.0f},
}};

// The anchor longitude is written 360 degrees west of the decoded one.
const regional::RegionalProgram quorlin{
    .name = "quorlin",
    .usage = {"Usage: quorlin [file_1] [file_2] [...]", "Converts an rsm model sigma grib file to pkd format"},
    .tag = "RSM",
    .grid_number = regional::rsm::kGridNumber,
    .vertical_coordinate = 1,
    .limits = {.buffer = 90000, .max_x = 300, .max_y = 200, .max_points = 90000},
    .levels = kLevels,
    .surface = kSurface,
    .upper = kUpper,
    .grid_types = {regional::rsm::kPolarStereographic, regional::rsm::kMercator},
    .grid_values = [](const grib::GribField& field) { return regional::rsm::grid_values(field, -360.0f); },
    .config = {.grid_decimals = 2, .level_decimals = 4, .surface_decimals = 4, .level_divisor = 10000.0f,
               .repeat = 20},
    .init = regional::DataFileInit::PreWriter,
    .init_report = regional::InitReport::NewFileOnly,
    .prewrite_period = regional::rsm::prewrite_period,
};

}  // namespace

int main(int argc, char** argv) { return regional::run_regional(quorlin, argc, argv); }
