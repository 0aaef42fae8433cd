// The global GRIB converters: one GRIB file of a global model on a
// latitude-longitude grid to one time period of a packed data file, on a
// conformal extract grid centred where the user asks, a polar stereographic
// grid over either pole, or the whole input grid.
//
// One source, several builds: a build is a GlobalBuild, the constants and
// tables that make it what it is (input grid, tables, file names, usage,
// which tests its selection applies). convert() does the rest: the command
// line, the output grid and its files, the common record loop with the
// build's selection, the interpolation (or the row reversal of the global
// grid), the factors, and on a conformal grid, once the period is closed,
// the wind pass that turns the pairs to the grid's axes.
//
// The older converters of the family, with positional arguments and a fixed
// extract grid, are declared in extract.h; this header also holds what the
// two kinds share (the projection rule of a centred grid, the selection, the
// configuration file's level lines, the reading of a number).
#pragma once

#include <array>
#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "common/interpolation.h"
#include "common/tables.h"
#include "grib/record_scan.h"
#include "packed/config_file.h"
#include "projection/conformal_grid.h"

namespace global {

using common::Selection;
using common::SurfaceRow;
using common::UpperRow;

// Level type of the upper fields (isobaric surfaces).
inline constexpr int kIsobaric = 100;

// Where a polar stereographic grid's size holds (its Ref Lat and Ref Lon).
struct PolarTrueAt {
    bool at_centre = false;  // at the grid's centre: Ref Lat and Ref Lon the centre's
    float latitude = 60.0f;  // otherwise at this latitude (its negative on a southern grid)
    float meridian = -80.0f; // on this meridian
};

// The projection of a conformal grid centred on a point, by the point's
// latitude: polar stereographic toward the poles, Lambert conformal tangent
// at the centre's latitude from 30 to 60 degrees, Mercator below 30.
struct ProjectionRule {
    // A centre at 60 degrees exactly is polar stereographic (otherwise
    // Lambert conformal).
    bool polar_at_60 = false;
    PolarTrueAt polar_true_at;
    // A polar grid's Pole Lon is 0 (otherwise the centre's longitude).
    bool polar_pole_lon_zero = false;
};

// The grid-definition values of an n by n conformal grid of grid_size km
// whose centre point ((n + 1)/2, (n + 1)/2) lies at (lat, lon); Orientation
// and Reserved 0.
projection::Grids centred_grid(int points, float grid_size, const ProjectionRule& rule, float lat, float lon);

// The polar grids (output grid choices 1 and 2).
struct PolarGrids {
    int points = 129;          // NX = NY
    float grid_size = 190.5f;  // km
};

// The output files of a build.
struct Files {
    std::string_view config;  // grid configuration file
    std::string_view data;    // packed data file
    std::string_view time;    // time file
};

// Which tests the selection applies to a message a table row matched.
struct SelectionTests {
    // Section flags 192 (grid description and bit map): the message is
    // skipped with "skip record - GDS and bit map present".
    bool skip_bitmapped = true;
    // Surface parameters taken with a bit map all the same.
    std::span<const int> bitmap_kept = {};
    // A surface row of an average or accumulation (time-range indicator 3
    // or 4) over an empty period (P1 = P2 = 0): skipped without a line.
    bool skip_empty_periods = true;
};

// A build's variable tables.
struct VariableTables {
    // Level value of each level line, the surface line (0) first.
    std::span<const int> levels;
    // Upper variables written on each upper level line (the first that many
    // rows of the upper table), one per level line after the surface line.
    std::span<const int> upper_counts;
    std::span<const SurfaceRow> surface;
    std::span<const UpperRow> upper;
};

// What a build's selection reads: its tables, its tests and the names its
// lines give.
struct SelectionRules {
    std::optional<int> grid_id;      // grid identification (octet 15) a message must carry; none: not tested
    std::string_view wrong_grid_id;  // the line that skips a message of another grid identification
    VariableTables tables;
    // Upper variables skipped without a line at the levels whose line does
    // not list them; any other variable not listed there is skipped with a
    // notice.
    std::span<const std::string_view> quiet_skips;
    SelectionTests tests;
    std::string_view config_file;  // named in the notice of a variable its level line does not list
};

// Whether a message is converted, and as what: the grid identification,
// then the surface rows (parameter, level value, level type and, where a
// row names one, time range: 10, an instantaneous value, takes 0 too), then
// the upper rows on isobaric levels of the level lines, with the rules'
// tests. Prints the lines of the messages it skips with a reason; taken
// counts the messages taken so far (for those lines), place is where the
// message is ("file F byte offset N", common::Message::place), named by the
// line of another grid identification. An upper variable that its level
// line does not list is skipped, quietly when it is one of quiet_skips,
// else with a notice.
std::optional<Selection> select_message(const SelectionRules& rules, const grib::PdsPeek& peek, int taken,
                                        std::string_view place);
// Whether select_message would take a message but for its grid
// identification, which its line named: a field the build wants, not on
// its input grid.
bool taken_but_for_grid_id(const SelectionRules& rules, const grib::PdsPeek& peek);

// The level lines of a grid configuration file: the surface identifiers on
// the first, the first upper_counts[l - 1] upper identifiers on line l; each
// value written with `decimals` decimals, or (decimals below 0) with the
// packed library's rule (packed::level_decimals: F6.5 below 1, F6.4 below
// 10, F6.3 below 100, F6.2 below 1000 and F6.1 above).
std::vector<packed::ConfigLevel> level_lines(const VariableTables& tables, int decimals);

// A real number in an Fw.0 field of `width` characters (blanks ignored),
// as the nearest single-precision real. A value that is empty, wider than
// its field or not a number ends the run (plain stop, status 1) with a line
// naming the argument it came from.
float real_field(const std::string& text, std::size_t width, const std::string& argument);

// Ends the run (plain stop, status 1) with the line.
[[noreturn]] void refuse(const std::string& line);

struct GlobalBuild {
    std::string_view name;
    std::vector<std::string_view> usage;  // printed when there is no argument

    common::LatLonGrid input;       // the input grid every message must be on
    std::optional<int> grid_id;     // grid identification (octet 15) a message must carry; none: not tested
    std::string_view wrong_grid_id; // the line that skips a message of another grid identification
    std::size_t buffer = 0;         // largest GRIB message, bytes

    PolarGrids polar;
    ProjectionRule projection;
    std::array<std::string_view, 4> model_types;  // by output grid choice 0 to 3
    int grid_number = 0;
    Files files;

    VariableTables tables;
    // Upper variables skipped without a line at the levels whose line does
    // not list them (see SelectionRules).
    std::span<const std::string_view> quiet_skips;
    SelectionTests tests;

    int ids_per_line = 18;  // identifiers on a configuration level line before it continues
    bool z_option = true;   // the initialisation flag is an option (-z); otherwise always 1
};

// --- command line ------------------------------------------------------------

// Output grid choices (-g).
enum GridChoice : int { kExtract = 0, kNorthPolar = 1, kSouthPolar = 2, kGlobal = 3 };

struct Options {
    std::string input;        // -i
    float centre_lon = -80.0f;  // -x
    float centre_lat = 60.0f;   // -y
    int grid = kExtract;      // -g
    int points = 100;         // -n
    int init = 1;             // -z
};

// The options from the arguments (after the program name), read by the
// common option scanner (common/options.h): -i the input file; -x (F10.0,
// -360 to 360) and -y (F10.0, -90 to 90) the centre; -g (I1, 0 to 3) the
// output grid; -n (I3, 11 to 999) the extract grid's points; -z (I1, 0 or 1,
// in the builds that have it) the pre-writing. The first occurrence of an
// option counts. A value that cannot be used ends the run (plain stop,
// status 1) with one line naming the argument; an option this build does
// not know, or an argument that is none, is named in a warning line.
Options parse_options(const GlobalBuild& build, const std::vector<std::string>& arguments);

// --- output grid ---------------------------------------------------------------

struct OutputGrid {
    int nx = 0, ny = 0;
    std::string_view model_type;
    projection::Grids grids{};
    bool conformal() const { return grids[projection::kGridSize] != 0.0f; }
};

// The output grid of the options' choice: the extract grid of N by N points
// centred on (-y, -x), a polar grid centred on its pole, or the input grid.
// A conformal grid is polar stereographic beyond 60 degrees of latitude,
// Lambert conformal tangent at the centre's latitude from 30 to 60 degrees
// and Mercator below 30.
OutputGrid output_grid(const GlobalBuild& build, const Options& options);

// The grid configuration file of a build on an output grid (labelled).
packed::GridConfig config_contents(const GlobalBuild& build, const OutputGrid& grid);

// --- records ---------------------------------------------------------------------

// The selection of a build (select_message above with its rules).
SelectionRules selection_rules(const GlobalBuild& build);
inline std::optional<Selection> select_message(const GlobalBuild& build, const grib::PdsPeek& peek, int taken,
                                               std::string_view place) {
    return select_message(selection_rules(build), peek, taken, place);
}

// --- runs ------------------------------------------------------------------------

// The whole conversion over the arguments (without the program name);
// throws platform::Stop for every early end. Returns the exit status.
int convert(const GlobalBuild& build, const std::vector<std::string>& arguments);

// A program's whole run: convert under the program wrapper.
int run_global(const GlobalBuild& build, int argc, char** argv);

}  // namespace global
