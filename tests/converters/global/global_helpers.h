// Helpers of the global converter tests: the committed fixtures, running
// the programs, the tables of output-grid positions PROJ gives, reading the
// fields of a run back and checking them against those positions.
#pragma once

#include <array>
#include <cmath>
#include <string>
#include <vector>

#include "global.h"
#include "grib/record_scan.h"
#include "packed_reader.h"
#include "run_program.h"

namespace gtest_global {

// Path of a committed fixture of these tests.
std::string fixture(const std::string& name);

// Runs fendrak in dir with the arguments.
pkdtest::RunResult run_fendrak(const std::vector<std::string>& args, const pkdtest::TempDir& dir);
// Runs a program of the suite in dir with the arguments.
pkdtest::RunResult run_in(const std::string& program, const std::vector<std::string>& args,
                          const pkdtest::TempDir& dir);

bool contains(const std::string& text, const std::string& part);

// The lines of a text, without their line ends.
std::vector<std::string> lines_of(const std::string& text);
// The lines of a run's output that begin with "skip record".
std::vector<std::string> skip_lines(const std::string& out);

// Where the message of expect_selection is said to be.
inline const std::string kSelectionPlace = "file in.grib1 byte offset 4096";

// The selection of a build given a message's peek (at kSelectionPlace): the
// identifier and the level line it is taken with (an empty id: skipped),
// and the line printed (empty: none).
void expect_selection(const global::GlobalBuild& build, const grib::PdsPeek& peek, int taken, const std::string& id,
                      int level_index, const std::string& line);

// The octets of a product definition made up for a selection rule.
struct PeekOctets {
    int parameter, level_type, level, time_range = 0, p1 = 6, p2 = 0, flags = 128;
    int grid_id = 0;  // 0: the default of peek_of
};
grib::PdsPeek peek_of(const PeekOctets& o, int default_grid_id);

// --- output grids and their positions ------------------------------------------

struct GridPoint {
    int i = 0, j = 0;
    double lat = 0, lon = 0;  // lon in [0, 360)
    double turn = 0;          // north from grid y toward grid x, degrees; NaN at a pole
                              // and off the map

    // PROJ maps the point back elsewhere: it lies beyond the pole of a
    // Lambert grid, in the gap of the unrolled cone (its turn is NaN away
    // from a pole).
    bool off_map() const { return std::isnan(turn) && 90.0 - std::fabs(lat) > 1e-6; }
};

struct ReferenceGrid {
    std::string name;
    int nx = 0, ny = 0;
    std::array<float, 12> grids{};
    std::string program = "fendrak";  // the program that makes the grid
    std::vector<std::string> args;    // its arguments that make the grid (the input file aside)
    std::vector<GridPoint> points;

    // The point (i, j) of a table that holds every point.
    const GridPoint& at(int i, int j) const {
        return points[static_cast<std::size_t>(j - 1) * static_cast<std::size_t>(nx) + static_cast<std::size_t>(i - 1)];
    }
};

// Reads a table written by tests/fixtures/global/make_reference.py.
std::vector<ReferenceGrid> read_reference(const std::string& path);

// Remakes grids of a table whole (every point) with the installed PROJ, in
// dir: make_reference.py --full with the options and grid names given.
// Empty, with a failure, when the script fails.
std::vector<ReferenceGrid> remade_in_full(const pkdtest::TempDir& dir, const std::vector<std::string>& arguments);

// The committed tables: fendrak's grids, and those of the other builds.
const std::vector<ReferenceGrid>& committed_reference();
const std::vector<ReferenceGrid>& committed_build_grids();
// A grid of the committed tables by its name.
const ReferenceGrid& reference_grid(const std::string& name);

// The values of a grid configuration file's 12 grid-definition lines.
std::vector<float> config_grid_values(const std::string& path);

// --- what a run wrote ------------------------------------------------------------

// The data record of a variable at a level index (0 = surface line), which
// must hold a field (not a placeholder), unpacked.
std::vector<float> field_of(const pkdtest::Period& period, const std::string& id, int level_index, int nx, int ny);

// Whether a value unpacked from the record lies within what the packing
// allows of the value expected (half a packing step, the rounding of the
// running value, and the precision where the unpacking gives 0), give or
// take extra.
bool packed_near(const pkdtest::Record& record, float unpacked, double expected, double extra);

// The label of a period's first index record: valid at 2004-07-23 18 UTC,
// forecast hour 6, the grid number given (the fixtures' time).
void check_index_label(const pkdtest::Record& index, const std::string& grid_number);

// Level index of the labels (0 = surface line) of a pressure level of
// fendrak's builds.
int level_index(int hpa);

// --- fields against positions ------------------------------------------------------

// What a field written from one of the fixtures holds at a position:
// constant + per_lat * latitude + per_lon * longitude, the longitude as the
// input grid of step `step` gives it: the longitude itself up to the last
// column (360 - step), then falling back to 0 across the last cell.
struct ExpectedField {
    std::string id;
    int level = 0;  // level index of the labels
    double constant = 0.0, per_lat = 0.0, per_lon = 0.0;
    double extra = 0.0;  // tolerance beyond the packing and the positions
};

// A pair of wind components written from U = 10, V = 0 and turned onto the
// grid.
struct WindPair {
    std::string u, v;
    int level = 0;
};

// The points of a conformal grid that lie beyond the pole (the projection
// library's beyond_pole_points), one flag per point, row by row from (1, 1).
std::vector<char> beyond_pole(const ReferenceGrid& grid);

// Checks every field at every point of the table (positions from PROJ,
// within the packing step and the single-precision positions), and that
// each wind pair is still 10 long at 90 degrees from north toward grid x
// where north has a direction. A point beyond the pole (PROJ's off the map,
// which must be the projection library's too) holds every field and wind
// of the nearest point on the earth by the fill's rule.
void check_fields(const ReferenceGrid& grid, const pkdtest::Period& period, double step,
                  const std::vector<ExpectedField>& fields, const std::vector<WindPair>& pairs);

}  // namespace gtest_global
