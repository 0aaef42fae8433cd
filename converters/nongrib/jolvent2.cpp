// jolvent2: navy mesoscale model flat files of the previous layout (a header
// of 500 values, field files of four-character names and 36-character file
// names, each one sequential record in the machine's byte order) to a
// packed data file, one period per hour.
#include <string>

#include "common/run.h"
#include "jolvent.h"
#include "platform/fixed_format.h"

namespace {

namespace fmt = platform::fmt;
using nongrib::jolvent::FieldName;
using nongrib::jolvent::HeaderValues;
using nongrib::jolvent::NestGrid;

// The header's name carries grid 1 whatever grid is converted.
std::string header_file(std::string_view base_time) {
    return "dataa1" + std::string(base_time) + "0000000" + "00000" + "00000" + "sfl";
}

// Each grid's size and first point sit in its block of 10 values; the
// spacing is the outer grid's divided by the nest ratio 3 per level of nesting.
NestGrid nest_grid(const HeaderValues& h, int g) {
    float ratio = 1.0f;
    for (int n = 1; n < g; ++n) ratio *= 3.0f;
    return {h(10 * g + 20), h(10 * g + 21), h(9) / ratio, h(10) / ratio, h(10 * g + 26), h(10 * g + 27)};
}

std::string surface_file(const FieldName& f) {
    return std::string(f.field) + "a" + fmt::I(f.grid, 1) + std::string(f.base_time) + std::string(f.time_part) +
           "00000" + "00000" + "sfl";
}

std::string upper_file(const FieldName& f) {
    return std::string(f.field) + "a" + fmt::I(f.grid, 1) + std::string(f.base_time) + std::string(f.time_part) +
           fmt::I(f.top, 5, 5) + fmt::I(f.bottom, 5, 5) + "sgl";
}

const nongrib::jolvent::Layout jolvent2{
    .name = "jolvent2",
    .usage = {"Convert Navy COAMPS-2 output files to PKD format",
              "Usage: jolvent2 [Arg-1] [Arg-2] [Arg-3] [Arg-4]"},
    .header_file = header_file,
    .header_values = 500,
    .echo_header = false,
    .grids = 4,
    .nest_grid = nest_grid,
    .dsigma_at = 100,
    .sigma_at = 200,
    .max_points = 40000,
    .print_grid_size = false,
    .last_hour = 12,
    .surface_fields = {"tepr", "prcp", "strs", "strs", "hfls", "topo"},
    .upper_fields = {"pppp", "uuuu", "vvvv", "wwww", "pott", "wvap"},
    .hour_digits = 3,
    .terrain_time = "0000000",
    .precipitation_time = "0120000",
    .surface_file = surface_file,
    .upper_file = upper_file,
    .storage = nongrib::jolvent::FieldStorage::sequential_native,
};

}  // namespace

int main(int argc, char** argv) {
    return common::run_program(argc, argv, [](const auto& args) { return nongrib::jolvent::convert(jolvent2, args); });
}
