// State of the packed data library that outlives a call: the per-grid
// set-ups made by pakset (at most three, found by unit number) and the
// results of the last field coded by pakout. Both blocks are owned by the
// library and live for the whole run; the accessors below reach them.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>

namespace packed {

inline constexpr int max_grids = 3;
inline constexpr int max_levels = 75;
inline constexpr int max_variables = 35;
inline constexpr int max_header_length = 8000;
inline constexpr int min_points = 108;

// A 4-character variable identifier; an empty slot holds zero bytes.
using VariableId = std::array<char, 4>;

// One output grid registered by pakset. Levels and variables are indexed
// from 0 here (level line L of the configuration file is element L-1).
struct GridRecord {
    std::array<float, max_levels> level_value{};
    std::array<float, 12> grids{};
    std::array<int, max_levels> variable_count{};
    // Record offset of each level's first variable within a time period.
    std::array<int, max_levels> level_offset{};
    // Rotating checksum of the last field written to each (level, variable)
    // slot in the current period; 0 for a slot that received none.
    std::array<std::array<int, max_variables>, max_levels> checksum{};
    std::array<std::array<VariableId, max_variables>, max_levels> identifier{};
    std::array<char, 4> model_type{};
    int new_period = 0;  // -1 when the next field opens a new time period, 0 inside one
    int wide = 0;        // -1 when NX or NY is 1000 or more (grid letters in the labels)
    int grid_number = 0;
    std::array<char, 2> label_grid{};  // grid letters, or the grid number written I2
    int vertical_coordinate = 0;
    int nx = 0, ny = 0, nz = 0;
    int period_start = 0;        // first record of the current time period
    int records_per_period = 0;  // NRPT
    std::array<int, 5> period_date{};  // year, month, day, hour, minute
    int label_forecast_hour = 0;   // capped at 99
    int header_forecast_hour = 0;  // capped at 999
    int unit = 0;
    int nxy = 0;
    int header_length = 0;     // LENH
    int index_records = 0;     // NH
    int header_remainder = 0;  // LENH mod NXY
    // True once pakrec has opened a period on this set-up; pakndx refuses
    // to write index records before that.
    bool period_opened = false;
};

// The per-grid set-ups: grid records 1..ng are in use.
struct PakCom {
    std::array<GridRecord, max_grids> grid{};
    int ng = 0;
    // Set once the forecast-hour warning has been written (once per run).
    bool forecast_hour_warned = false;
};

// Label values and checksum of the field just coded by pakout.
struct PakVal {
    float precision = 0.0f;
    int exponent = 0;
    float first_value = 0.0f;
    int checksum = 0;
};

PakCom& pakcom();
PakVal& pakval();

// Index (0-based) of the last grid record set up for unit; -1 when none.
int find_grid(int unit);

// Last record of the current (or last closed) time period of the grid on
// unit; 0 when no period has been opened. A converter that reuses an
// existing data file cuts the file after this record at the end of its run.
int period_last_record(int unit);

// Pre-writes every record of the period just opened on grid record
// grid_index (0-based), using work (nxy bytes) as the placeholder buffer.
// Called by pakrec only.
void pakini(int grid_index, std::span<std::uint8_t> work, int nxy);

// Why a field cannot be packed.
enum class PackStatus { ok, not_finite, exponent_range };

// Row-difference coding shared by pakout and pakrec. Checks the field first
// (every value finite, differences small enough for a finite precision) and
// codes only a sound field; differences too small for a finite scale take
// the smallest usable exponent. The results go to out.
// field and bytes hold at least nx*ny elements.
PackStatus pack_field(std::span<const float> field, std::span<std::uint8_t> bytes, int nx, int ny, PakVal& out);

// Rotating checksum of a byte sequence (0..255).
int rotating_checksum(std::span<const std::uint8_t> bytes);

}  // namespace packed
