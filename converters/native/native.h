// The native-grid converter family: programs that remap mesoscale model
// output stored in GRIB edition 1 on the model's own rotated, staggered grid
// onto a conformal output grid, one valid time per run.
//
// The driver (convert) does what the programs share: the command line, the
// log file, the file loop in command-line order, the record scan with a
// header decode of every message, the valid time remembered for the run,
// one time period of the packed data file per input file, and the end of
// the run. A program is a NativeProgram: its command line and the Program
// object that sets the output up at the run's first record and converts
// every record after it.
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
#include "grib/record_scan.h"
#include "packed/config_file.h"
#include "platform/process.h"

namespace native {

// The choices of the command line.
struct Options {
    std::vector<std::string> files;  // input files in the order they are converted
    std::array<float, 4> glimit{};   // lower-left latitude, longitude, upper-right latitude, longitude
    int popt = 2;                    // precipitation: 1 previous, 2 difference
    int vres = 1;                    // vertical resolution: which level mask, 1 to 4
    int xopt = 1;                    // extraction: 1 all variables, 2 surface variables only
    int nacc = 3;                    // precipitation accumulation in hours (-a: 1)
};

// How a program reads its command line. Each argument is one option: "-"
// and a letter in either case, its value in the same argument. Arguments
// are scanned from the last to the first, so a value option given twice
// keeps its first occurrence and the files of -i and -s are converted in
// command-line order. Letters: i and s (an input file), g (four numbers,
// separated by commas or blanks), p (p previous, d difference), v and x (one
// digit), a (accumulation, where the program knows it). Other arguments
// are ignored.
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

// Reads the arguments (without the program name). A value that does not
// read, or more files than the slots hold: a message and stop 999.
Options parse_options(const CommandLine& command_line, const std::vector<std::string>& arguments);

// The run's log file on unit 50, created or emptied when opened.
class Log {
public:
    explicit Log(const std::string& path);
    void write(const std::string& line);
    template <class... Values>
    void line(const Values&... values) {
        write(platform::message_line(values...));
    }
};

class Run;

// One message of an input file whose header decoded, dated by its valid time.
struct Record {
    const grib::GribScanner& scan;  // the file, the message's offset and bytes
    const grib::GribField& header;  // product definition and grid description
    grib::ValidTime time;
};

// What a program does with the records of a run.
class Program {
public:
    virtual ~Program() = default;
    // The run's first record, whatever its parameter: input and output
    // grids, levels, the grid configuration file and the data file
    // (Run::open_output). It may end the run with a stop before any output
    // file is written.
    virtual void set_up(const Record& record, Run& run) = 0;
    // Every record of the run's valid time, the first one included.
    virtual void process(const Record& record, Run& run) = 0;
    // The end of an input file, read to its end or not.
    virtual void end_file(Run&) {}
};

// The run as the program sees it.
class Run {
public:
    Run(const Options& options, Log& log) : options_(options), log_(log) {}

    const Options& options() const { return options_; }
    Log& log() { return log_; }

    // Writes the grid configuration file, sets the grid up (pakset) and
    // opens the data file: a new one pre-writes every period, an existing
    // one of this grid is reused in place.
    common::OutputFile& open_output(const std::string& config_file, const std::string& data_file,
                                    const packed::GridConfig& config);
    common::OutputFile& output() { return *output_; }

    // Packs a field into its record of the current period with the
    // record's valid time (pakrec); the level counts the level lines from 1.
    void write(std::span<const float> field, std::string_view id, int level, const grib::ValidTime& time);

    // Fields written in the run so far.
    int krec() const { return krec_; }
    int fields_in_file() const { return fields_in_file_; }

    // Decodes the record's message whole into field (grbdec), from the
    // header state of the record; returns the decoder status.
    int decode(const Record& record, grib::GribField& field);

    // The run ends with status 1 once its output is complete (an input file
    // missing, unreadable or damaged, a state file not written).
    void mark_failed() { failed_ = true; }
    // The run ends with this stop once its output is complete; the first
    // one given is kept.
    void end_with(platform::Stop stop);

private:
    friend class Driver;
    const Options& options_;
    Log& log_;
    std::unique_ptr<common::OutputFile> output_;
    int krec_ = 0;
    int fields_in_file_ = 0;
    bool failed_ = false;
    std::optional<platform::Stop> final_stop_;
};

struct NativeProgram {
    std::string_view name;
    CommandLine command_line;
    std::string_view log_file = "MESSAGE";
    // While nothing is written, each record's valid time is logged as
    // "Current time:".
    bool log_current_time = true;
    std::function<std::unique_ptr<Program>(const Options&)> make_program;
};

// Converts the files the arguments name; throws platform::Stop for every
// early end. Returns the exit status.
int convert(const NativeProgram& program, const std::vector<std::string>& arguments);

// A program's whole run: convert under the program wrapper.
int run_native(const NativeProgram& program, int argc, char** argv);

// --- Helpers the programs share ---

// The decimals of a level value in its 6-column field: 5 below 1 (and for
// a value that is not a number), 4 below 10, 3 below 100, 2 below 1000,
// else 1.
int level_decimals(float value);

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
// of level_decimals.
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

// The "Input grid mass corner points ..." lines: the latitudes and then the
// longitudes of the points (1, nye), (nxe, nye), (1, 1) and (nxe, 1), each
// in E10.4; at(i, j) gives the latitude and longitude of point (i, j).
void log_corner_points(Log& log, int nxe, int nye, const std::function<std::pair<double, double>(int, int)>& at);

}  // namespace native
