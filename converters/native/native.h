// The native-grid converter family: programs that remap mesoscale model
// output stored in GRIB edition 1 on the model's own rotated, staggered grid
// onto a conformal output grid, one valid time per run.
//
// The driver (convert) does what the programs share: the command line, the
// run's log, the file loop in command-line order, the family's part of the
// common record loop (every message's header decoded, the valid time
// remembered for the run, the set-up on the run's first record, the grid
// check, the values decoded and their bit map filled), one time period of
// the packed data file per input file, and the end of the run. A file is
// read up to its first message of another valid time than the run's; that
// message is named with its file, byte offset and valid time, and the run
// ends with status 1 once the rest is converted. A program is
// a NativeProgram: its command line and the Program object that sets the
// output up at the run's first record, selects the records it converts and
// converts them.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <new>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "common/grid_values.h"
#include "common/output_file.h"
#include "common/record_loop.h"
#include "common/run_log.h"
#include "common/run_status.h"
#include "common/tables.h"
#include "common/wind_pairs.h"
#include "grib/record_scan.h"
#include "packed/config_file.h"
#include "platform/process.h"
#include "projection/projection.h"
#include "projection/rotated_egrid.h"

namespace native {

// The choices of the command line.
struct Options {
    std::vector<std::string> files;  // input files in the order they are converted
    std::array<float, 4> glimit{};   // lower-left latitude, longitude, upper-right latitude, longitude
    int popt = 2;                    // precipitation: 1 previous, 2 difference
    int vres = 1;                    // vertical resolution: which level mask, 1 to 4
    int xopt = 1;                    // extraction: 1 all variables, 2 surface variables only
    int nacc = 3;                    // precipitation accumulation in hours: 1 or 3
};

// How a program reads its command line (common::OptionTable). Each argument
// is one option: "-" and a letter in either case, its value in the same
// argument. Letters: i and s (an input file; the files are converted in
// command-line order), g (four numbers separated by commas or blanks), p (p
// previous, d difference), v (1 to 4), x (1 or 2) and, where the program
// knows it, a (1 or 3). A value that does not read or lies outside its
// range is refused with one line (plain stop, status 1); an option letter
// the program does not know, and an argument that is no option, is named in
// a warning line and ignored.
struct CommandLine {
    std::vector<std::string_view> usage;  // printed when there is no argument
    std::array<float, 4> glimit{};        // default area
    int vres = 1;                         // default vertical resolution
    bool accumulation_option = false;     // -a is known
    std::size_t max_files = 2;            // input file slots
    std::string_view no_input_message;    // no -i or -s file: this line and stop 999
    // Every argument is an input file, converted from the last to the first;
    // no options, and the log starts empty.
    bool positional = false;
};

// Reads the arguments (without the program name). More files than the
// slots hold: two lines and stop 999.
Options parse_options(const CommandLine& command_line, const std::vector<std::string>& arguments);

class Run;

// One message of an input file whose header decoded, dated by its valid time.
struct Record {
    const common::Message& message;  // its file and byte offset
    const grib::GribField& header;   // product definition and grid description
    grib::ValidTime time;
};

// A record a program's tables select.
struct Selected {
    std::string_view id;
    int row = 0;    // row of its table, from 1
    int level = 0;  // output level, 0 for the surface
    common::Conversion conversion;
};

// What a program does with the records of a run.
class Program {
public:
    virtual ~Program() = default;
    // The run's first record, whatever its parameter: input and output
    // grids, levels, the grid configuration and the data file
    // (Run::open_output). It may end the run with a stop; nothing is
    // written before the run's first field.
    virtual void set_up(const Record& record, Run& run) = 0;
    // The record's table row and output level; nullopt leaves it (the
    // program says why when it is a fault).
    virtual std::optional<Selected> select(const Record& record, Run& run) = 0;
    // A record selected, its values decoded on the input grid (missing
    // points filled) and converted to the table's units: remapped and
    // written.
    virtual void convert(const Record& record, const Selected& selected, std::span<float> values, Run& run) = 0;
    // The end of an input file, read to its end or not, before its period
    // is closed.
    virtual void end_file(Run&) {}
    // Whether a selected record's values are written as its message holds
    // them, so that an accumulation is checked against the interval its
    // identifier names (common::accumulation_warning). Default: no record
    // is (brivant's three-hour precipitation is built from a state kept
    // between runs).
    virtual bool written_as_given(const Selected&) const { return false; }

    // The grid of the set-up record: every record converted is on it.
    const grib::Kgds& input_grid() const { return input_kgds_; }
    // Storage for the values of a record on the input grid.
    grib::GribField& values() { return *field_; }

protected:
    void set_input_grid(const grib::Kgds& kgds) { input_kgds_ = kgds; }
    // Storage for the values of the input grid; when it cannot be had:
    // "RVAR allocation error: " and the numbered stop.
    void allocate_input(int stop);

private:
    grib::Kgds input_kgds_{};
    std::unique_ptr<grib::GribField> field_;
};

// The run as the program sees it.
class Run {
public:
    Run(const Options& options, common::RunLog& log, common::RunStatus& status, common::Winds winds)
        : options_(options), log_(log), status_(status), lone_(winds, &status, &log) {}

    const Options& options() const { return options_; }
    common::RunLog& log() { return log_; }
    common::RunStatus& status() { return status_; }
    // The wind components left without their partner, by the program's rule.
    common::LoneComponents& lone() { return lone_; }

    // A line on standard output and in the log.
    template <class... Values>
    void say(const Values&... values) {
        common::say_line(platform::message_line(values...), &log_);
    }

    // Sets the grid up from its configuration (every check that can stop
    // the run first, nothing written) and opens the data file: a new one
    // pre-writes every period, an existing one of this whole configuration
    // is reused in place, one of another is rewritten with the first field.
    common::OutputFile& open_output(const std::string& config_file, const std::string& data_file,
                                    const packed::GridConfig& config);
    bool has_output() const { return output_ != nullptr; }
    common::OutputFile& output() { return *output_; }
    // Fields written in the run so far.
    int fields_written() const { return output_ ? output_->fields_written() : 0; }

    // Packs a field into its record of the current period with the valid
    // time given (pakrec); the level counts the level lines from 1.
    void write(std::span<const float> field, std::string_view id, int level, const grib::ValidTime& time);

    // A field the packed writer refused after its own message's step (a
    // wind component written later): the writer's lines, the line that
    // names its message, and the run ends with the writer's stop once the
    // rest is converted.
    void refused(const packed::FieldRefused& refused, std::string_view file, std::int64_t offset,
                 const std::string& field_name);

private:
    const Options& options_;
    common::RunLog& log_;
    common::RunStatus& status_;
    common::LoneComponents lone_;
    std::unique_ptr<common::OutputFile> output_;
};

struct NativeProgram {
    std::string_view name;
    CommandLine command_line;
    std::string_view log_file = "MESSAGE";
    // While nothing is written, each record's valid time is logged as
    // "Current time:".
    bool log_current_time = true;
    // How the level of a record on another grid is named in its log line.
    std::string_view level_name = "native level";
    // The numbered stop that ends a run after a record whose values do not
    // decode, once the rest is converted.
    int decode_stop = 210;
    // Whether the program turns wind pairs to the output grid's axes, which
    // decides what becomes of a component without its partner
    // (common::LoneComponents).
    common::Winds winds = common::Winds::as_read;
    std::function<std::unique_ptr<Program>(const Options&)> make_program;
};

// Converts the files the arguments name; throws platform::Stop for every
// early end. Returns the exit status.
int convert(const NativeProgram& program, const std::vector<std::string>& arguments);

// A program's whole run: convert under the program wrapper.
int run_native(const NativeProgram& program, int argc, char** argv);

// --- Helpers the programs share ---

// The name of a field in the lines of the run: "ID at native level N",
// with the level value of its message.
std::string field_name(std::string_view id, int native_level);

// What the grid configuration file of a native-grid program holds.
struct LevelConfig {
    std::string_view model_type;
    int grid_number = 0;
    int vertical_coordinate = 1;
    common::GridValues grids{};
    int nx = 0, ny = 0;
    std::span<const std::string_view> surface_ids;  // the surface line
    std::span<const std::string_view> level_ids;    // every output level
    std::span<const float> level_values;            // one per output level
};

// The grid configuration file's contents (makndx): labelled lines, the grid
// values in F10.2, the surface line (level value 1.0, 0.0 for pressure
// levels) with the surface identifiers, then one line per output level with
// its value and the level identifiers, each level value with the decimals
// of packed::level_decimals.
packed::GridConfig makndx(const LevelConfig& levels);

// The per-record log line (1X,2I5,1X,A,1X,3I5).
std::string record_line(int level, int row, std::string_view id, int native_level, int p1, int p2);

// Rounds half away from zero to an integer (NINT).
int nint(float value);
int nint(double value);

// Input grids larger than this are refused before anything is allocated.
inline constexpr long long kMaxInputPoints = 20'000'000;
// Output grid sizes the programs accept, each way.
inline constexpr int kMinOutputPoints = 2;
inline constexpr int kMaxOutputPoints = 9999;

// Storage of count values; an allocation failure: the message line with
// status 1 and the two sizes, and the numbered stop `stop`.
template <class T>
std::vector<T> allocate(std::string_view message, std::size_t count, long long size1, long long size2, int stop) {
    try {
        return std::vector<T>(count);
    } catch (const std::bad_alloc&) {
        throw platform::Stop::numbered(stop).line(message, 1, size1, size2);
    }
}

// The points of an nxp x nyp output grid on map that lie outside the input
// grid: outside(i, j) tells for output point (i, j). Counted when the output
// grid is set up, before anything is allocated for it or written. When fewer
// than half of the points lie inside, the run is refused with "Output grid
// lies outside the input domain: N of M points outside" and the latitudes
// and longitudes of the output grid's points (1, 1) and (nxp, nyp) in the log
// and on standard output: a plain stop with status 1. Returns the count
// otherwise.
long long check_output_area(const projection::Parmap& map, int nxp, int nyp,
                            const std::function<bool(int, int)>& outside, common::RunLog& log);

// The same for a rotated E-grid input: a point lies outside when the mass
// point nearest to it is not one of the grid's.
long long check_output_area(const projection::Parmap& map, int nxp, int nyp, const projection::Stageg& grid,
                            common::RunLog& log);

// When some output points lie outside the input grid (each then takes the
// value of the input point nearest to it on the grid's edge): the warning
// and the count, in the log and on standard output.
void report_outside(long long outside, long long points, common::RunLog& log);

// The "Input grid mass corner points ..." lines: the latitudes and then the
// longitudes of the points (1, nye), (nxe, nye), (1, 1) and (nxe, 1), each
// in E10.4; at(i, j) gives the latitude and longitude of point (i, j).
void log_corner_points(common::RunLog& log, int nxe, int nye,
                       const std::function<std::pair<double, double>(int, int)>& at);

}  // namespace native
