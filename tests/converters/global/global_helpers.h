// Helpers of the global converter tests: the committed fixtures, running
// fendrak, the table of output-grid positions PROJ gives, and reading the
// fields of a run back.
#pragma once

#include <array>
#include <string>
#include <vector>

#include "packed_reader.h"
#include "run_program.h"

namespace gtest_global {

// Path of a committed fixture of these tests.
std::string fixture(const std::string& name);

// Runs fendrak in dir with the arguments.
pkdtest::RunResult run_fendrak(const std::vector<std::string>& args, const pkdtest::TempDir& dir);

bool contains(const std::string& text, const std::string& part);

// The lines of a text, without their line ends.
std::vector<std::string> lines_of(const std::string& text);

// --- output grids and their positions ------------------------------------------

struct GridPoint {
    int i = 0, j = 0;
    double lat = 0, lon = 0;  // lon in [0, 360)
    double turn = 0;          // north from grid y toward grid x, degrees; NaN at a pole
};

struct ReferenceGrid {
    std::string name;
    int nx = 0, ny = 0;
    std::array<float, 12> grids{};
    std::vector<std::string> args;  // fendrak's options that make the grid
    std::vector<GridPoint> points;
};

// Reads a table written by tests/fixtures/global/make_reference.py.
std::vector<ReferenceGrid> read_reference(const std::string& path);

// The committed table.
const std::vector<ReferenceGrid>& committed_reference();

// --- what a run wrote ------------------------------------------------------------

// The data record of a variable at a level index (0 = surface line), which
// must hold a field (not a placeholder), unpacked.
std::vector<float> field_of(const pkdtest::Period& period, const std::string& id, int level_index, int nx, int ny);

// Whether a value unpacked from the record lies within what the packing
// allows of the value expected (half a packing step, the rounding of the
// running value, and the precision where the unpacking gives 0), give or
// take extra.
bool packed_near(const pkdtest::Record& record, float unpacked, double expected, double extra);

// Level index of the labels (0 = surface line) of a pressure level.
int level_index(int hpa);

}  // namespace gtest_global
