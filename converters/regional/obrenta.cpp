// obrenta: pressure-level output of the regional spectral model on a polar
// stereographic or Mercator grid to a packed data file ("CFG_RSM",
// "RSMTIME", "DATA.RSM").
#include <array>

#include "platform/process.h"
#include "regional.h"
#include "rsm_grid.h"

namespace {

using regional::SurfaceRow;
using regional::UpperRow;

// Surface line, then 1000 to 100 hPa.
constexpr std::array<int, 21> kLevels{0,   1000, 950, 925, 900, 850, 800, 750, 700, 650, 600,
                                      550, 500,  450, 400, 350, 300, 250, 200, 150, 100};

// Pressures in Pa are written in hPa, precipitation in kg/m2 in metres.
// Every matching surface row is taken, whatever its time range.
constexpr std::array<SurfaceRow, 10> kSurface{{
    {"PRSS", 1, 1, 0, 0.01f},
    {"MSLP", 2, 102, 0, 0.01f},
    {"TCLD", 71, 200, 0, 1.0f},
    {"U10M", 33, 105, 10, 1.0f},
    {"V10M", 34, 105, 10, 1.0f},
    {"T02M", 11, 105, 2, 1.0f},
    {"TPP6", 61, 1, 0, 0.001f},
    {"UMOF", 124, 1, 0, 1.0f},
    {"VMOF", 125, 1, 0, 1.0f},
    {"SHTF", 122, 1, 0, 1.0f},
}};

// Vertical velocity comes in Pa/s and is written in hPa/s.
constexpr std::array<UpperRow, 6> kUpper{{
    {"HGTS", 7, 1.0f},
    {"UWND", 33, 1.0f},
    {"VWND", 34, 1.0f},
    {"TEMP", 11, 1.0f},
    {"WWND", 39, 0.01f},
    {"RELH", 52, 1.0f},
}};

// One line per record written: the run's record count, the table row, the
// level line, the message's level type, the identifier and the level value.
void print_record(const regional::RecordContext& r) {
    platform::say("Record: ", r.krec, r.selection.row, r.selection.level_index, r.peek.level_type(), r.selection.id,
                  r.level_value);
}

const regional::RegionalProgram obrenta{
    .name = "obrenta",
    .usage = {"Usage: obrenta [file_1] [file_2] [...]", "Convert pressure rsm grib file to pkd format"},
    .tag = "RSM",
    .grid_number = regional::rsm::kGridNumber,
    .vertical_coordinate = 2,
    .limits = {.buffer = 90000, .max_x = 300, .max_y = 200, .max_points = 90000},
    .levels = kLevels,
    .surface = kSurface,
    .upper = kUpper,
    .grid_types = {regional::rsm::kPolarStereographic, regional::rsm::kMercator},
    .grid_values = [](const grib::GribField& field) { return regional::rsm::grid_values(field, 0.0f); },
    .config = {.grid_decimals = 2, .repeat = 20},
    .init = regional::DataFileInit::PreWriter,
    .init_report = regional::InitReport::NewFileOnly,
    .print_record = print_record,
    .prewrite_period = regional::rsm::prewrite_period,
};

}  // namespace

int main(int argc, char** argv) { return regional::run_regional(obrenta, argc, argv); }
