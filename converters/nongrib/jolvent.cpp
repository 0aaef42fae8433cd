// jolvent: navy mesoscale model flat files of the current layout (a header
// of 2000 values, field files of six-character names, each one direct-access
// record of big-endian reals) to a packed data file, one period per hour.
#include <string>

#include "common/run.h"
#include "jolvent.h"
#include "platform/fixed_format.h"

namespace {

namespace fmt = platform::fmt;
using nongrib::jolvent::FieldName;
using nongrib::jolvent::HeaderValues;
using nongrib::jolvent::NestGrid;

std::string header_file(std::string_view base_time) {
    return "datahd_sfc_000000_000000_1a2000x0001_" + std::string(base_time) + "_00000000_infofld";
}

// The grid's size, spacing and first latitude sit in its block of 30 values;
// the first longitude is fixed per grid.
NestGrid nest_grid(const HeaderValues& h, int g) {
    static constexpr float first_longitude[] = {197.148f, 201.079f, 200.491f, 201.638f};
    return {h(30 * g), h(30 * g + 1), h(30 * g + 7), h(30 * g + 8), h(30 * g + 9), first_longitude[g - 1]};
}

// The grid and run part shared by surface and upper names.
std::string run_part(const FieldName& f) {
    return fmt::I(f.grid, 1) + "a" + fmt::I(f.nx, 4, 4) + "x" + fmt::I(f.ny, 4, 4) + "_" + std::string(f.base_time) +
           "_" + std::string(f.time_part) + "_fcstfld";
}

std::string surface_file(const FieldName& f) { return std::string(f.field) + "_sfc_000000_000000_" + run_part(f); }

std::string upper_file(const FieldName& f) {
    return std::string(f.field) + "_sig_" + fmt::I(f.top, 6, 6) + "_" + fmt::I(f.bottom, 6, 6) + "_" + run_part(f);
}

const nongrib::jolvent::Layout jolvent{
    .name = "jolvent",
    .usage = {"Convert Navy COAMPS3 output files to PKD format",
              "Usage: jolvent [Arg-1] [Arg-2] [Arg-3] [Arg-4]"},
    .header_file = header_file,
    .header_values = 2000,
    .echo_header = true,
    .grids = 4,
    .nest_grid = nest_grid,
    .dsigma_at = 500,
    .sigma_at = 800,
    .max_points = 90000,
    .print_grid_size = true,
    .last_hour = 11,
    .surface_fields = {"trpres", "ttlpcp", "wstres", "wstres", "sehflx", "terrht"},
    .upper_fields = {"ttlprs", "uuwind", "vvwind", "wwwind", "pottmp", "wvapor"},
    .hour_digits = 4,
    .terrain_time = "00000000",
    .precipitation_time = "00120000",
    .surface_file = surface_file,
    .upper_file = upper_file,
    .storage = nongrib::jolvent::FieldStorage::direct_big_endian,
};

}  // namespace

int main(int argc, char** argv) {
    return common::run_program(argc, argv, [](const auto& args) { return nongrib::jolvent::convert(jolvent, args); });
}
