// Precipitation carried between runs. The model's precipitation field
// accumulates over a bucket that spans several output times; the packed
// data file wants the amount of the last three hours. A program that runs
// once per output time, in one working directory, keeps two state files
// there: "RAIN.SUM", the accumulated field at the last forecast hour
// divisible by 3, and "RAIN.3HR", the last three-hour field written.
//
// Each file holds the field as one length-framed binary record of nx*ny
// 4-byte reals (little endian), the output field row by row from the
// south-west corner, and after it a second record that says what the field
// is (StateLabel): the forecast hour it holds, the hour its accumulation
// starts at, the forecast's initial time and the output grid. A file of one
// record (an earlier version wrote it) is used as such a field always was,
// with a warning that its hour is unknown.
//
// What a record's three-hour field is, with the -p d choice (difference):
//   - a new bucket (an accumulation of less than 4 hours): the field as it
//     comes;
//   - no state, or one of another forecast or of another bucket: the
//     accumulation since the bucket's start, as it comes;
//   - a state of an earlier hour of the bucket: the difference to it;
//   - a state of this very hour (the hour run again): the field "RAIN.3HR"
//     stored for it, as the run that stored it wrote it;
//   - a state of a later hour of the forecast (hours run out of order), of
//     another output grid, or of this hour without its three-hour field:
//     nothing is written, one line says why, and the run ends with status 1.
// A field written over another interval than three hours comes with the
// warning every program gives (common::accumulation_warning). With -p p
// (previous) the field is the one "RAIN.3HR" holds, when it is of the grid.
//
// The state files are written with the run's first field
// (common::OutputFile::with_first_field): a run that writes no field leaves
// them as they were. Neither goes back to an earlier hour of its forecast.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "common/grid_values.h"
#include "common/output_file.h"
#include "common/run_log.h"
#include "common/run_status.h"

namespace native {

// The accumulation a precipitation record holds, as its product definition
// gives it.
struct Accumulation {
    int forecast_hour = 0;         // the hour it ends at
    int hours = 0;                 // its length (P2 - P1): it starts at forecast_hour - hours
    int p1 = 0, p2 = 0;            // the periods as the message codes them, for the log
    std::array<int, 5> initial{};  // the forecast's initial time: year (four digits), month, day, hour, minute
    std::string_view file;         // its message
    std::int64_t offset = 0;

    int start() const { return forecast_hour - hours; }
};

// What a state file says of its field, in the record after the field's.
struct StateLabel {
    static constexpr int kUnknownHour = -1;

    int hour = 0;  // the forecast hour the field holds
    int from = 0;  // the hour the accumulation it holds starts at (kUnknownHour: not known)
    std::array<int, 5> initial{};  // as Accumulation::initial
    int nx = 0, ny = 0;            // the output grid
    common::GridValues grids{};

    bool operator==(const StateLabel&) const = default;
};

// The label record's bytes, and the label they hold (nullopt: not a label).
std::vector<std::uint8_t> label_record(const StateLabel& label);
std::optional<StateLabel> read_label(std::span<const std::uint8_t> record);

class Precipitation {
public:
    // id: the identifier the field is written under (TPP3); the output grid;
    // popt: 1 previous (the field of "RAIN.3HR"), 2 difference.
    Precipitation(std::string_view id, int nx, int ny, const common::GridValues& grids, int popt,
                  common::RunLog& log);

    // Turns the accumulated field of a record into the field to write;
    // false: nothing is to be written (its line said why, the run fails).
    // The state files are read and updated at the run's first precipitation
    // record only; later ones in the run work from the same state. The new
    // state is written with the output's first field, at once when one is
    // written; a state file that cannot be written is named and the run
    // ends failed (status).
    bool apply(std::span<float> field, const Accumulation& accumulation, common::OutputFile& output,
               common::RunStatus& status);

private:
    // A state file as the run found it.
    struct State {
        std::string name;
        std::vector<float> field;
        std::optional<StateLabel> label;  // none: written by an earlier version
    };
    // The accumulation a field written covers: from (nullopt: not known) to.
    struct Written {
        std::optional<int> from;
        int to = 0;
    };

    std::optional<State> read_state(const std::string& name);
    bool of_grid(const State& state) const;
    // Whether the state may be replaced by the field of this record: it is
    // not of a later hour of the record's forecast on this grid.
    bool replaceable(const std::optional<State>& state, const Accumulation& a) const;
    StateLabel label(int hour, std::optional<int> from, const Accumulation& a) const;

    std::optional<Written> difference(std::span<float> field, const Accumulation& a);
    std::optional<Written> previous(std::span<float> field, const Accumulation& a);
    // The field of "RAIN.3HR" when it is the one stored for the record's hour.
    const State* stored_for(const Accumulation& a) const;
    void subtract(std::span<float> field, const State& state);

    // A line on standard output and in the log.
    void say(const std::string& line);
    std::string other_grid(const State& state, const Accumulation& a) const;
    float sum(std::span<const float> field) const;

    std::string id_;
    int nx_, ny_;
    common::GridValues grids_;
    std::size_t points_;
    int popt_;
    common::RunLog& log_;
    bool state_read_ = false;
    std::optional<State> sum_;         // "RAIN.SUM" as the run found it
    std::optional<State> three_hour_;  // "RAIN.3HR" as the run found it
};

}  // namespace native
