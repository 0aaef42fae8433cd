// The grid configuration file, both ways: what a converter writes to
// describe its output grid (18 fixed lines, then one level line per level,
// each value from column 21, columns 1-20 blank or a label) and what pakset
// reads back into a grid record.
#pragma once

#include <array>
#include <string>
#include <string_view>
#include <vector>

#include "packed/packed_state.h"

namespace packed {

// One level line: its value, the decimals of its F6 field and the
// identifiers (each written A4 after a blank).
struct ConfigLevel {
    double value = 0.0;
    int decimals = 1;
    std::vector<std::string_view> ids;
};

// Everything a grid configuration file says, with the forms the writer
// chose for it.
struct GridConfig {
    std::string_view model_type;  // written A4: a 3-letter type gets a leading blank
    int grid_number = 0;
    int vertical_coordinate = 2;
    std::array<float, 12> grids{};
    int grid_decimals = 4;  // the grid values in F10.<grid_decimals>
    int nx = 0, ny = 0;
    std::vector<ConfigLevel> levels;  // the surface line first
    // Identifiers per line before the group continues on a new line, as a
    // repeated format group does (0: no limit).
    int repeat = 32;
    // Columns 1-20 hold the labels ("Model Type:", ..., "Level  0:")
    // instead of blanks.
    bool labelled = false;
};

// The labels of the 18 fixed lines, in order.
extern const std::array<std::string_view, 18> config_labels;

// The lines of the file: model type (20X,A4), grid number and vertical
// coordinate (20X,I4), the 12 values (20X,F10.d), NX, NY, NZ (20X,I4), then
// one line per level (20X,F6.d,I3,n(1X,A4)); with labels in place of the
// 20X.
std::vector<std::string> config_lines(const GridConfig& config);

// Writes the file (created or emptied). False when it cannot be written.
bool write_config_file(const std::string& path, const GridConfig& config);

// The number of identifiers on each level line, the surface line first.
std::vector<int> variable_counts(const GridConfig& config);

// Refuses (pakset's numbered stop 900) a grid whose header would not fit:
// what pakset checks first once it has read the file, checked before the
// file is written.
void check_header_fits(const GridConfig& config);

// Reads the file into grid: model type, grid number, vertical coordinate,
// grid values, NX, NY, NZ, and the level values, variable counts and
// identifiers. Refuses (numbered stop 900, "*ERROR* pakset: " lines naming
// the file and line) a file that cannot be opened or ends early, an
// unreadable number, NX or NY below 1, NZ outside 1..75, a variable count
// outside 0..35 and a grid too large to address.
void read_config_file(const std::string& path, GridRecord& grid);

}  // namespace packed
