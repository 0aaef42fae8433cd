// State of the packed data library that outlives a call, as one object: the
// per-grid set-ups made by pakset (at most three, found by unit number),
// the label values of the last field coded, and the once-per-run warning.
// `output()` is the run's object; pakset, pakrec, pakndx and pakout are
// thin entry points on it.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace platform {
class DirectFile;
}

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

    // Last record of the current (or last closed) period; 0 before any.
    int period_last_record() const { return period_opened ? period_start + records_per_period - 1 : 0; }

    // Position (from 1) of id on level line l (from 0): the later one when
    // the line holds it twice, where pakrec writes it; 0 when none.
    int position(int l, const VariableId& id) const {
        int k = 0;
        for (int v = 0; v < variable_count[l]; ++v) {
            if (identifier[l][v] == id) k = v + 1;
        }
        return k;
    }
};

// Label values and checksum of the field just coded.
struct PakVal {
    float precision = 0.0f;
    int exponent = 0;
    float first_value = 0.0f;
    int checksum = 0;
};

// The packed data library of one run.
class PackedOutput {
public:
    // See pakset, pakrec, pakndx in packed.h.
    void set_up(int unit, std::string& file_name, int start_record, int& nx, int& ny, int& nz);
    void write(int unit, std::span<const float> field, std::span<std::uint8_t> work, int nx, int ny, int nxy,
               std::string_view id, int year, int month, int day, int hour, int minute, int forecast_hour,
               int level, int init_flag);
    void close_period(int unit);

    // The last grid set up for unit; nullptr when none.
    const GridRecord* grid(int unit) const;
    // Grid records 1..n in use, in the order they were set up.
    std::span<const GridRecord> grids() const { return {grid_.data(), static_cast<std::size_t>(ng_)}; }

    // Label values of the field coded last (by pakrec or pakout).
    PakVal& last_field() { return pakval_; }

    // Back to the state at program start.
    void reset() { *this = PackedOutput{}; }

private:
    int find(int unit) const;
    // Pre-writes every record of the period just opened on grid (pakini).
    void prewrite(const GridRecord& grid, std::span<std::uint8_t> work);

    std::array<GridRecord, max_grids> grid_{};
    int ng_ = 0;
    bool forecast_hour_warned_ = false;
    PakVal pakval_;
};

// The run's packed data library.
PackedOutput& output();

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
