// jolvent: the flat field files of a navy mesoscale model run (one file per
// field, forecast hour and kind of level, described by a header file of the
// run) to a packed data file on the model's own conformal grid, one time
// period per forecast hour.
//
// The file layout is the build's: a program declares its Layout (names of
// the header and field files, where the header keeps each grid's size,
// spacing and first point, how a field file is stored) and runs convert()
// on it. Everything else, the grid definition, the configuration file, the
// hour loop and the conversions, is common.
#pragma once

#include <array>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace nongrib::jolvent {

// The header values HDATA(1..n) of a run, counted from 1 as the header's
// own element numbers.
class HeaderValues {
public:
    explicit HeaderValues(std::vector<float> values) : values_(std::move(values)) {}
    // HDATA(i), 1 <= i <= size(); the layouts only ask for elements inside.
    float operator()(int i) const { return values_.at(static_cast<std::size_t>(i) - 1); }
    int size() const { return static_cast<int>(values_.size()); }
    const std::vector<float>& values() const { return values_; }

private:
    std::vector<float> values_;
};

// Grid g of the model's nested grids as the header gives it.
struct NestGrid {
    float nx = 0.0f, ny = 0.0f;  // points per row and rows (integer part taken)
    float dx = 0.0f, dy = 0.0f;  // grid spacing in x and y, metres
    float lat1 = 0.0f, lon1 = 0.0f;  // first grid point (1, 1)
};

// What a field file name is made of.
struct FieldName {
    std::string_view field;      // the layout's field name
    int grid = 0;                // grid digit
    int nx = 0, ny = 0;
    std::string_view base_time;  // yyyymmddhh
    std::string_view time_part;  // the hour's, or the fixed one of terrain and precipitation
    int top = 0, bottom = 0;     // level numbers of a three-dimensional file
};

// How the values of a field file are stored.
enum class FieldStorage {
    // One direct-access record of 4-byte big-endian reals.
    direct_big_endian,
    // One length-framed sequential record of 4-byte reals in the machine's order.
    sequential_native,
};

// A build's file layout and constants.
struct Layout {
    std::string_view name;                // program name
    std::array<std::string_view, 2> usage;  // description line, usage line
    // Header file name of a base time, and how many values it holds (5E13.6).
    std::string (*header_file)(std::string_view base_time);
    int header_values = 0;
    // Whether the header values are written again, same layout, to "HDR#_"
    // followed by the base time.
    bool echo_header = false;
    int grids = 4;  // the grid number must be 1..grids
    NestGrid (*nest_grid)(const HeaderValues& hdata, int grid);
    // DSIGMA(k) = HDATA(dsigma_at + k), SIGMA(k) = HDATA(sigma_at + k).
    int dsigma_at = 0, sigma_at = 0;
    int max_points = 0;  // nx*ny
    bool print_grid_size = false;  // the " NXP=" line after the set-up
    int last_hour = 0;   // hours run from the first hour to this one
    // Field names in the order of the surface and upper rows below.
    std::array<std::string_view, 6> surface_fields;
    std::array<std::string_view, 6> upper_fields;
    // Time part of a field file: the hour in hour_digits digits and "0000";
    // terrain and the 12-hour precipitation have fixed ones.
    int hour_digits = 4;
    std::string_view terrain_time, precipitation_time;
    std::string (*surface_file)(const FieldName& name);
    std::string (*upper_file)(const FieldName& name);
    FieldStorage storage = FieldStorage::direct_big_endian;
};

// Limits common to both layouts.
inline constexpr int kMaxLevels = 50;
inline constexpr int kMinPoints = 3;  // per row and per column (the wind conversion needs 3)

// The whole run over the program's arguments (without the program name):
// directory, base time yyyymmddhh, grid number, first forecast hour.
// Returns the exit status; throws platform::Stop for every early end.
int convert(const Layout& layout, const std::vector<std::string>& arguments);

// ---- The conversion steps of one field ----

// Moves one line of wind components (a row for u, a column for v) from
// their staggered positions to the mass points, in place: the two points at
// each end from their neighbours, every other point from the least-squares
// quadratic through its four neighbouring staggered values, in single
// precision. The line must hold at least 3 values.
void stagger_to_mass(std::span<float> line);

// Vertical velocity at the nz levels from the nz+1 layer interfaces (top
// first): each level the mean of the interfaces above and below it.
std::vector<float> interfaces_to_levels(std::span<const float> interfaces, std::size_t level_points);

// Temperature (K) from potential temperature and pressure (hPa), in place.
void potential_to_temperature(std::span<float> theta, std::span<const float> pressure);

}  // namespace nongrib::jolvent
