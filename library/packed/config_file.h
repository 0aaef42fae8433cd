// The grid configuration file, both ways: what a converter writes to
// describe its output grid (18 fixed lines, then one level line per level,
// each value from column 21, columns 1-20 blank or a label) and what pakset
// reads back into a grid record.
#pragma once

#include <array>
#include <span>
#include <string>
#include <string_view>
#include <vector>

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

// Refuses (plain stop, status 1) a configuration with a value that its
// field cannot hold (it would be written as asterisks, and the grid read
// back would not be the grid meant), naming the line and the value.
void check_config_fields(const GridConfig& config);

// How a writer chooses the decimals of a level value in its F6 field: those
// of the first step whose bound the value lies below, else `otherwise`;
// with shrink_to_fit, fewer still while the value would not fit the field.
struct DecimalStep {
    double below;
    int decimals;
};
struct LevelDecimals {
    std::span<const DecimalStep> steps;
    int otherwise = 1;
    bool shrink_to_fit = false;
};
inline constexpr DecimalStep kFiveToOne[] = {{1.0, 5}, {10.0, 4}, {100.0, 3}, {1000.0, 2}};
inline constexpr DecimalStep kFourToOne[] = {{10.0, 4}, {100.0, 3}, {1000.0, 2}};
inline constexpr DecimalStep kFourToTwo[] = {{10.0, 4}, {100.0, 3}};
// F6.5 below 1, F6.4 below 10, F6.3 below 100, F6.2 below 1000, F6.1 above.
inline constexpr LevelDecimals kFewerForLarger{kFiveToOne, 1};
int level_decimals(double value, const LevelDecimals& rule = kFewerForLarger);

// What a grid configuration file says, read as pakset reads it (its
// numbered stops 900 for a file it would refuse).
struct ConfigRead {
    std::string model_type;  // 4 characters
    int grid_number = 0;
    int vertical_coordinate = 0;
    std::array<float, 12> grids{};
    int nx = 0, ny = 0;
    struct Level {
        float value = 0.0f;
        std::vector<std::string> ids;
    };
    std::vector<Level> levels;
};
ConfigRead read_config(const std::string& path);

// Refuses (pakset's numbered stop 900) a grid whose header would not fit:
// what pakset checks first once it has read the file, checked before the
// file is written.
void check_header_fits(const GridConfig& config);

}  // namespace packed
