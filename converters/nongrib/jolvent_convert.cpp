// jolvent: the run. Its arguments, the header file of the model run and its
// checks, the grid definition and configuration file, the packed data file
// and the loop over forecast hours, one time period each.
#include <charconv>
#include <cmath>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "calendar/calendar.h"
#include "common/grid_values.h"
#include "common/output_file.h"
#include "common/run_status.h"
#include "jolvent_run.h"
#include "packed/config_file.h"
#include "platform/fixed_format.h"
#include "platform/process.h"
#include "platform/units.h"
#include "projection/projection.h"

namespace nongrib::jolvent {
namespace {

namespace fmt = platform::fmt;
using platform::Stop;

// The grid number written into every grid configuration this run builds, whichever model grid is
// converted.
constexpr int kGridNumber = 99;
constexpr int kHeightCoordinate = 3;  // height above terrain, m

// ---- Arguments ----

std::optional<int> whole_number(const std::string& text) {
    // from_chars must consume the whole text, so "3x", " 3", "+3", an empty argument and values
    // beyond int are all refused, while "03" gives 3.
    int value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size() || text.empty()) return std::nullopt;
    return value;
}

// Prints the layout's two usage lines with a blank line between, then the four argument
// descriptions; convert returns 0 after it.
void write_usage(const Layout& layout) {
    for (std::string_view line : {layout.usage[0], std::string_view(), layout.usage[1],
                                  std::string_view("  1-[Directory] : Data directory with coamps files"),
                                  std::string_view("  2-[yyyymmddhh]: Time of first file to series"),
                                  std::string_view("  3-[ngrid]     : Selected coamps grid number"),
                                  std::string_view("  4-[hour]      : Starting forecast hour")})
        platform::write_stdout_line(std::string(line));
}

// The four arguments, each used whole; a value that cannot be what it names
// ends the run before anything is read or written.
RunArguments read_arguments(const Layout& layout, const std::vector<std::string>& args) {
    RunArguments run;
    // The base time is kept as typed because it forms the header, field and output file names.
    run.directory = args[0];
    run.base_time = args[1];

    const std::string& base = args[1];
    // Exactly ten digits are required before any stoi call, so each substring converts without
    // throwing; a nine-digit argument fails here.
    const bool digits = base.size() == 10 && base.find_first_not_of("0123456789") == std::string::npos;
    if (digits) {
        run.year = std::stoi(base.substr(0, 4));
        run.month = std::stoi(base.substr(4, 2));
        run.day = std::stoi(base.substr(6, 2));
        run.hour = std::stoi(base.substr(8, 2));
    }
    // The month is bounded before days_in_month sees it; the year is any four digits, and the hour
    // needs no lower bound because digits cannot be negative.
    if (!digits || run.month < 1 || run.month > 12 || run.day < 1 ||
        run.day > calendar::days_in_month(run.year, run.month) || run.hour > 23) {
        throw Stop::plain(1).line("ERROR:", layout.name, "- base time is not a date yyyymmddhh:", base);
    }

    const auto grid = whole_number(args[2]);
    // The grid picks the header block read by layout.nest_grid and the digit in every file name,
    // so it is bounded before the header is read.
    if (!grid || *grid < 1 || *grid > layout.grids)
        throw Stop::plain(1).line("ERROR:", layout.name,
                                  "- grid number must be 1 to " + std::to_string(layout.grids) + ":", args[2]);
    run.grid = *grid;

    const auto hour = whole_number(args[3]);
    // A first hour equal to last_hour converts exactly one hour.
    if (!hour || *hour < 0 || *hour > layout.last_hour) {
        throw Stop::plain(1).line("ERROR:", layout.name,
                                  "- first forecast hour must be 0 to " + std::to_string(layout.last_hour) + ":",
                                  args[3]);
    }
    run.first_hour = *hour;
    return run;
}

// ---- Header ----

// The integer part of a header value; nullopt when it is no number or far
// beyond any count.
std::optional<int> integer_part(float v) {
    // The bound keeps static_cast<int> within int's range, where NaN or a huge float would make
    // the conversion undefined; truncation is toward zero, so 2.9 gives 2 and -0.5 gives 0.
    if (!std::isfinite(v) || std::fabs(v) >= 1.0e9f) return std::nullopt;
    return static_cast<int>(v);
}

std::string header_name(const Layout& layout, const RunArguments& args) { return layout.header_file(args.base_time); }

// The header values (5E13.6 per line).
HeaderValues read_header_values(const Layout& layout, const RunArguments& args, const std::string& name) {
    // The directory is joined with no separator, so it must end with one.
    const std::string path = args.directory + name;
    if (!platform::file_exists(path)) {
        throw Stop::plain(1)
            .line("ERROR: header - File not found: ")
            .line("  Directory:", args.directory)
            .line("  File     :", name);
    }
    auto file = platform::TextFile::open(path, platform::TextFile::Mode::Read);
    if (!file) throw Stop::plain(1).line("ERROR: header - opening/reading header file:", name);
    platform::say("Started processing:", name);

    std::vector<float> values;
    values.reserve(static_cast<std::size_t>(layout.header_values));
    int line_number = 0;
    // Lines are read until the count is reached, up to five values each; with 500 values that is
    // 100 full lines, and a shorter count stops partway through the last line.
    while (static_cast<int>(values.size()) < layout.header_values) {
        auto line = file->read_line();
        if (!line) {
            throw Stop::plain(1)
                .line("ERROR: header - opening/reading header file:", name)
                .line("  The file ends after line", line_number, "with", values.size(), "of",
                      layout.header_values, "values");
        }
        ++line_number;
        for (int f = 0; f < 5 && static_cast<int>(values.size()) < layout.header_values; ++f) {
            // Field f spans columns 13f+1 to 13f+13, counted from 1: field 1 is columns 1 to 13
            // and field 5 is columns 53 to 65. The 3e38 bound keeps the value within float range
            // for the cast below.
            const auto v = fmt::read_F(fmt::columns(*line, 13 * f + 1, 13 * f + 13), 6);
            if (!v || !std::isfinite(*v) || std::fabs(*v) > 3.0e38) {
                throw Stop::plain(1)
                    .line("ERROR: header - opening/reading header file:", name)
                    .line("  Line", line_number, "field", f + 1, "is not a number:", fmt::columns(*line, 13 * f + 1, 13 * f + 13));
            }
            values.push_back(static_cast<float>(*v));
        }
    }
    return HeaderValues(std::move(values));
}

// The model grid and levels of the run; every value the run relies on is
// checked here, before anything is written.
RunGrid check_header(const Layout& layout, const RunArguments& args, const HeaderValues& h) {
    RunGrid g;
    // Header values are counted from 1, so h(2) is the second value. The upper limit is tested
    // first, and its message shows the raw value when it has no integer part.
    const auto nz = integer_part(h(2));
    if (!nz || *nz > kMaxLevels) {
        throw Stop::plain(1)
            .line("ERROR: header - exceeding max allowed levels")
            .line("  Dimensioned limit  :", kMaxLevels)
            .line("  Levels in data file:", nz ? static_cast<double>(*nz) : static_cast<double>(h(2)))
            .line("  Recompile program with larger MZP limits");
    }
    if (*nz < 1) throw Stop::plain(1).line("ERROR: header - no model levels").line("  Levels in data file:", *nz);
    g.nz = *nz;

    const auto projection = integer_part(h(3));
    // Only 1, 2 and 3 pass, and grid_values handles them as Mercator, Lambert conformal and polar
    // stereographic.
    if (!projection || *projection < 1 || *projection > 3) {
        throw Stop::plain(1)
            .line("ERROR: header - map projection not supported")
            .line("  Projection type:", projection ? static_cast<double>(*projection) : static_cast<double>(h(3)));
    }
    g.projection = *projection;
    g.true_lat1 = h(4);
    g.true_lat2 = h(5);
    g.standard_lon = h(6);
    // Only projection 2 derives a cone latitude from both true latitudes; the others use the first
    // true latitude unchanged.
    g.cone_lat = g.projection == 2 ? projection::eqvlat(g.true_lat1, g.true_lat2) : g.true_lat1;
    if (!std::isfinite(g.cone_lat)) {
        throw Stop::plain(1)
            .line("ERROR: header - true latitudes give no Lambert cone")
            .line("  True latitudes:", g.true_lat1, g.true_lat2);
    }

    const NestGrid nest = layout.nest_grid(h, args.grid);
    const auto nx = integer_part(nest.nx);
    const auto ny = integer_part(nest.ny);
    if (!nx || !ny || *nx < kMinPoints || *ny < kMinPoints) {
        throw Stop::plain(1)
            .line("ERROR: header - grid too small")
            .line("  X,Y points in file:", nest.nx, nest.ny)
            .line("  Minimum points per row and rows:", kMinPoints);
    }
    // The product is taken in 64 bits so that two large counts cannot overflow int; 50000 by 50000
    // gives 2.5e9, which is over INT_MAX and still rejected.
    if (static_cast<std::int64_t>(*nx) * *ny > layout.max_points) {
        throw Stop::plain(1)
            .line("ERROR: header - exceeding max grid points")
            .line("  Dimensioned limit :", layout.max_points)
            .line("  X,Y points in file:", *nx, *ny)
            .line("  Recompile program with larger MXP,MYP limits");
    }
    g.nx = *nx;
    g.ny = *ny;
    // This is an exact float comparison of the two spacings the nest_grid function returned.
    if (nest.dx != nest.dy) {
        throw Stop::plain(1).line("ERROR: header - only square grid cells supported").line("   Grid size x,y:", nest.dx, nest.dy);
    }
    // Written as !(dx > 0) so that a NaN spacing is refused along with zero and negative ones.
    if (!(nest.dx > 0.0f)) throw Stop::plain(1).line("ERROR: header - grid spacing must be positive:", nest.dx);
    g.dx = nest.dx;
    g.lat1 = nest.lat1;
    g.lon1 = nest.lon1;

    // Level k reads h(sigma_at + k) and h(dsigma_at + k); sigma[0] is level 1, which
    // FileNames::upper uses as the top of the file name.
    for (int k = 1; k <= g.nz; ++k) {
        const float sigma = h(layout.sigma_at + k);
        const float dsigma = h(layout.dsigma_at + k);
        // A level's height names its files and stands in an F6.0 field of
        // the grid configuration.
        if (fmt::F(sigma, 6, 0).find('*') != std::string::npos || std::fabs(dsigma) >= 1.0e6f) {
            throw Stop::plain(1)
                .line("ERROR: header - level height out of range")
                .line("  Level, height, thickness:", k, sigma, dsigma);
        }
        g.sigma.push_back(sigma);
        g.dsigma.push_back(dsigma);
    }
    return g;
}

// The header values again in their own layout (5E13.6 per line).
std::vector<std::string> header_lines(const HeaderValues& h) {
    std::vector<std::string> lines;
    fmt::Line line;
    // A line is emitted after every fifth value and after the last one, then started afresh; 500
    // values give 100 lines.
    for (int i = 1; i <= h.size(); ++i) {
        line.E(h(i), 13, 6);
        if (i % 5 == 0 || i == h.size()) {
            lines.push_back(line.str());
            line = fmt::Line();
        }
    }
    return lines;
}

// ---- Grid definition and configuration (windex) ----

common::GridValues grid_values(const RunGrid& g) {
    using namespace common;
    // The GridValues are value-initialised, so any entry not set below is 0. The sync point ties
    // grid point (1,1) to the first point's latitude and longitude, and the grid size is dx
    // divided by 1000.
    GridValues v{};
    v[kOrientation] = 0.0f;
    v[kSyncX] = 1.0f;
    v[kSyncY] = 1.0f;
    v[kSyncLat] = g.lat1;
    v[kSyncLon] = g.lon1;
    v[kReserved] = 0.0f;
    v[kGridSize] = g.dx / 1000.0f;
    // The default case is reached only by projection 2, because check_header admits nothing
    // outside 1 to 3.
    switch (g.projection) {
        case 3:  // polar stereographic; the cone angle is 90 in both hemispheres
            v[kPoleLat] = g.true_lat1 > 0.0f ? 90.0f : -90.0f;
            v[kPoleLon] = 0.0f;
            v[kRefLat] = g.true_lat1;
            v[kRefLon] = g.standard_lon;
            v[kConeAngle] = 90.0f;
            break;
        case 1:  // Mercator
            v[kPoleLat] = 90.0f;
            v[kPoleLon] = 0.0f;
            v[kRefLat] = g.true_lat1;
            v[kRefLon] = g.standard_lon;
            v[kConeAngle] = 0.0f;
            break;
        default:  // Lambert conformal
            v[kPoleLat] = g.cone_lat;
            v[kPoleLon] = g.standard_lon;
            v[kRefLat] = g.true_lat2;
            v[kRefLon] = g.standard_lon;
            v[kConeAngle] = g.cone_lat;
            break;
    }
    return v;
}

// The decimals used when each grid value is written; the check below formats every value in a
// field of width 10 with these decimals.
constexpr int kGridDecimals = 2;

// The ids of the six rows, in table order, which is the order the level entries list them.
std::vector<std::string_view> ids(const std::array<Row, 6>& rows) {
    std::vector<std::string_view> out;
    for (const Row& r : rows) out.push_back(r.id);
    return out;
}

packed::GridConfig grid_config(const RunGrid& g, std::string_view model_type) {
    packed::GridConfig c;
    c.model_type = model_type;
    c.grid_number = kGridNumber;
    c.vertical_coordinate = kHeightCoordinate;
    c.grids = grid_values(g);
    c.grid_decimals = kGridDecimals;
    c.nx = g.nx;
    c.ny = g.ny;
    c.repeat = 20;
    c.levels.push_back({0.0, 0, ids(kSurfaceRows)});
    // Lowest level first.
    for (int k = g.nz; k >= 1; --k) c.levels.push_back({g.sigma[static_cast<std::size_t>(k) - 1], 0, ids(kUpperRows)});
    // Every grid value must fit ten characters with two decimals; a '*' shows one that does not,
    // and the run stops before any file exists.
    for (std::size_t i = 0; i < c.grids.size(); ++i) {
        if (fmt::F(c.grids[i], 10, kGridDecimals).find('*') != std::string::npos) {
            throw Stop::plain(1)
                .line("ERROR: header - grid value does not fit the grid configuration")
                .line("  " + std::string(packed::config_labels[i + 3]), c.grids[i]);
        }
    }
    return c;
}

// Whether any field file of the hours exists.
bool any_field_file(const FileNames& names, int first_hour, int last_hour) {
    // The scan stops at the first file that exists and checks presence only, so files of a wrong
    // length pass here and are caught when they are read.
    for (int hour = first_hour; hour <= last_hour; ++hour) {
        for (std::size_t row = 0; row < kSurfaceRows.size(); ++row)
            if (platform::file_exists(names.path(names.surface(row, hour)))) return true;
        for (std::size_t row = 0; row < kUpperRows.size(); ++row)
            if (platform::file_exists(names.path(names.upper(row, hour)))) return true;
    }
    return false;
}

}  // namespace

int convert(const Layout& layout, const std::vector<std::string>& arguments) {
    // Arguments beyond the fourth are ignored; with fewer than four, only the usage is printed.
    if (arguments.size() < 4) {
        write_usage(layout);
        return 0;
    }
    const RunArguments args = read_arguments(layout, arguments);
    // The grid written as one digit, reused in the model type and in the output and configuration
    // names.
    const std::string digit = fmt::I(args.grid, 1);

    // Header: read and checked before anything is written.
    const HeaderValues hdata = read_header_values(layout, args, header_name(layout, args));
    const RunGrid grid = check_header(layout, args, hdata);
    const std::string model_type = "CMP" + digit;
    const packed::GridConfig config = grid_config(grid, model_type);
    packed::check_header_fits(config);
    const FileNames names(layout, args, grid);
    // The check comes before the output is created, so a directory with no files of this grid
    // leaves nothing behind.
    if (!any_field_file(names, args.first_hour, layout.last_hour)) {
        throw Stop::plain(1)
            .line("ERROR:", layout.name, "- no field files of grid", args.grid, "for hours", args.first_hour, "to",
                  layout.last_hour)
            .line("  Directory:", args.directory);
    }

    common::OutputFile output("PKD" + digit + "_" + args.base_time);
    output.set_up("CFG" + digit + "_COAMP", config);
    if (layout.print_grid_size) platform::say(" NXP=", grid.nx, " NYP=", grid.ny);
    output.open_data_file();
    // Every period is pre-written: a field that cannot be read leaves its
    // placeholder, never a hole of zero bytes or a record of an earlier run.
    output.set_init_flag(1);
    // When set, the header copy is written alongside the first field; the lambda holds its own
    // copies of the name and the lines.
    if (layout.echo_header) {
        // The copy of the header goes with the fields, like the configuration.
        output.with_first_field([name = "HDR" + digit + "_" + args.base_time, lines = header_lines(hdata)] {
            if (!common::write_lines(name, lines))
                throw Stop::plain(1).line("ERROR: header - unable to write the header copy:", name);
        });
    }

    HourConverter hours(layout, args, grid, output);
    // Hours run inclusively from first_hour to last_hour. An hour with no written field adds no
    // period, so the output can hold fewer periods than hours.
    for (int hour = args.first_hour; hour <= layout.last_hour; ++hour) {
        hours.convert(hour);
        if (output.fields_in_period() > 0) {
            output.close_period();
        } else {
            // Closing now would write the previous period's index again.
            platform::say("WARNING:", layout.name, "- no field written for forecast hour", hour);
        }
    }

    // If no period was committed, the run ends with status 1 and finish is never called.
    if (!output.committed()) {
        // Nothing of this run is left behind, nothing of an earlier one changed.
        output.discard();
        platform::say("ERROR:", layout.name, "- no field was converted");
        return 1;
    }
    output.finish();

    common::RunStatus status;
    // damaged is set by any file that could not be opened, had the wrong length or held values
    // that are not numbers. The data file is still finished, but the exit code reports the
    // failure.
    if (hours.damaged()) {
        platform::say("ERROR:", layout.name, "- field files that could not be read were left out");
        status.fail();
    }
    return status.end();
}

}  // namespace nongrib::jolvent
