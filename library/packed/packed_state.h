// Inside the packed data library: the grid set-up a writer holds, the
// writers the entry points keep by unit number, and the coding shared by the
// writers and pakout. Internal to the library.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "packed/writer.h"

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

// What a writer holds: its grid set-up, the file it writes, the label
// values of its last field and its once-per-run warning.
struct Writer::State {
    GridRecord grid;
    platform::DirectFile* file = nullptr;
    PakVal last;
    // The warning of a forecast hour beyond 999 is given once per run: the
    // writers of one run share this flag.
    std::shared_ptr<bool> forecast_hour_warned = std::make_shared<bool>(false);
    std::vector<std::uint8_t> placeholder;  // a pre-written record's data part
};

// The writers the entry points pakset, pakrec and pakndx keep by unit
// number (at most three set-ups in a run), and the label values of the last
// field pakout coded.
class PackedOutput {
public:
    // pakset: a writer for the grid of the file, registered under unit.
    Writer& set_up(int unit, std::string& file_name, int start_record);
    // The writer last set up for unit, its file the one open on the unit;
    // nullptr when none.
    Writer* writer(int unit);
    // The last grid set up for unit; nullptr when none.
    const GridRecord* grid(int unit) const;
    // Grid records 1..n in use, in the order they were set up.
    std::vector<const GridRecord*> grids() const;

    // Label values of the field pakout coded last.
    PakVal& last_field() { return pakval_; }

    // Back to the state at program start.
    void reset();

private:
    int find(int unit) const;

    std::vector<std::pair<int, Writer>> writers_;
    int ng_ = 0;
    std::shared_ptr<bool> forecast_hour_warned_ = std::make_shared<bool>(false);
    PakVal pakval_;
};

// The entry points' writers.
PackedOutput& output();

// The writer of the grid on unit for an entry point, its file the one open
// there (numbered stop 900 naming routine when pakset set up none).
Writer& writer_of(const char* routine, int unit);

// Reads the lines of a grid configuration file into grid, as pakset reads
// the file `name` (see read_config_file).
void read_config_lines(std::span<const std::string> lines, const std::string& name, GridRecord& grid);

// Reads the file into grid: model type, grid number, vertical coordinate,
// grid values, NX, NY, NZ, and the level values, variable counts and
// identifiers. Refuses (numbered stop 900, "*ERROR* pakset: " lines naming
// the file and line) a file that cannot be opened or ends early, an
// unreadable number, NX or NY below 1, NZ outside 1..75, a variable count
// outside 0..35 and a grid too large to address.
void read_config_file(const std::string& path, GridRecord& grid);

// The extended header of a period of the grid (forecast hour, minutes and
// checksums as the grid record holds them).
std::string extended_header(const GridRecord& grid);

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
