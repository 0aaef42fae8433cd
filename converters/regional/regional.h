// The regional converter family: one engine, one table per program.
//
// A regional converter turns GRIB edition 1 output that is already on the
// output grid into one time period of a packed data file, with its grid
// configuration file "CFG_<tag>", its time file "<tag>TIME" and its data file
// "DATA.<tag>". The engine (run_regional) does the command line, the file
// loop (last file first), the record scan, the selection by the program's
// surface and upper tables, the set-up from the first wanted message that
// decodes (its grid values checked against the input grid), the factor
// step, pakrec and the final pakndx. A program is a
// RegionalProgram: its constants, its tables and the few hooks where it
// differs. An empty hook means the common behaviour.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "common/grid_values.h"
#include "common/tables.h"
#include "grib/record_scan.h"
#include "packed/config_file.h"
#include "packed/writer.h"

namespace regional {

using common::GridDefinition;
using common::kAnyLevelValue;
using common::Selection;
using common::SurfaceRow;
using common::UpperRow;

struct Limits {
    std::size_t buffer;  // largest GRIB message, bytes
    int max_x, max_y;    // value and field arrays (grid points per row, rows)
    int max_points;      // packed output buffer (NX*NY limit)
};

// How a new data file gets its placeholder records: by pakrec's
// initialisation flag (1 for a new file, 0 for an existing one), or by the
// program's own pre-writer (flag always 0).
enum class DataFileInit { LibraryFlag, PreWriter };
// When "Initialized output data set: " is printed.
enum class InitReport { Always, NewFileOnly, Never };

// Per-run state of a program's hooks (a precipitation sum, once-per-file
// flags). The engine makes it once per run (RegionalProgram::make_state)
// and calls start_file before and end_file after each input file.
struct ProgramState {
    virtual ~ProgramState() = default;
    virtual void start_file() {}
    virtual void end_file() {}
};

// The first record of the period, as the pre-writer needs it.
struct PeriodStart {
    packed::Writer& writer;  // the output grid's writer, its data file new
    int nx = 0, ny = 0, nxy = 0;
    std::vector<int> variable_counts;  // per level line, surface first
    std::vector<std::string_view> surface_ids;  // the surface table's identifiers, in order
    int grid_number = 0;
    grib::ValidTime time;
};

// One wanted, decoded message as the processing hooks see it.
struct RecordContext {
    int krec = 0;  // wanted messages of the run so far, this one included
    const grib::PdsPeek& peek;
    const Selection& selection;
    int level_value = 0;  // the level value of the selection's level line
    const grib::ValidTime& time;
    const grib::GribField& decoded;
    const GridDefinition& grid;
    const common::InputFile& file;
};

// Writes fields into the current period (pakrec on unit 20 with the
// record's valid time and the run's initialisation flag).
class FieldWriter {
public:
    virtual ~FieldWriter() = default;
    virtual void write(std::span<const float> field, std::string_view id, int level_index) = 0;
};

struct ConfigLayout {
    int grid_decimals = 4;      // F10.4 (F10.2 in some programs)
    int level_decimals = 1;     // F6.1 upper lines
    int surface_decimals = 1;   // F6.1 surface line
    float level_divisor = 1.0f; // level values are written as SIGL / divisor
    int repeat = 32;            // identifiers per line in the format group
};

// Another program for the same model's output, whose grid values come from
// the input grid: named when a program's own grid values do not describe
// the input grid and that program's do, on a grid its limits take.
struct GridAlternative {
    std::string_view program{};  // none when empty
    GridDefinition (*grid_values)(const grib::GribField&) = nullptr;
    Limits limits{};
};

struct RegionalProgram {
    std::string_view name{};
    std::vector<std::string_view> usage{};  // printed when there is no argument
    std::string_view tag{};                 // "NAM": CFG_NAM, NAMTIME, DATA.NAM
    std::string_view model_type = {};     // first line of the configuration file; the tag when empty
    int grid_number = 0;
    int vertical_coordinate = 2;
    Limits limits{};
    std::span<const int> levels{};  // level value of each level line, surface line first
    std::span<const SurfaceRow> surface{};
    std::span<const UpperRow> upper{};
    std::vector<int> grid_types = {3};  // grid types the program accepts
    // The output grid from the first wanted message (decoded whole, so a
    // program may look at its bit map). Empty: the input grid as its grid
    // description places it (common::input_grid).
    std::function<GridDefinition(const grib::GribField&)> grid_values{};
    // Before anything is written, the grid values must place the output
    // grid's last point within half a grid length of where the input's grid
    // description places it; otherwise the run is refused, naming this
    // program where it fits.
    GridAlternative grid_alternative{};
    ConfigLayout config{};
    DataFileInit init = DataFileInit::LibraryFlag;
    InitReport init_report = InitReport::Always;

    // --- hooks; empty means the common behaviour ---
    // Arguments that are options, not input files (a program parses them itself).
    std::function<bool(std::string_view)> is_option{};
    std::function<std::unique_ptr<ProgramState>()> make_state{};
    // The surface rule: whether a surface row that matched is taken. Empty:
    // every matching row is taken. A row not taken lets the search go on.
    std::function<bool(const SurfaceRow&, const grib::PdsPeek&, ProgramState*)> take_surface{};
    // Replaces the whole table selection (select_by_tables below is the common one).
    std::function<std::optional<Selection>(const RegionalProgram&, const grib::PdsPeek&, ProgramState*)> select{};
    // Printed at the set-up before the grid is examined.
    std::function<void(const grib::Kgds&)> print_grid_description{};
    // Builds the output field from the decoded values (a program that cuts a
    // window applies its factor here). Empty: the values as they are, then
    // datcnv when the factor is not 1.
    std::function<void(const RecordContext&, std::span<const float> values, std::span<float> out)> extract{};
    // A line per wanted record, after the factor step, before the write.
    std::function<void(const RecordContext&)> print_record{};
    // Replaces the single write of a record (a program that writes two
    // fields from one record, or none).
    std::function<void(const RecordContext&, std::span<float> field, FieldWriter&, ProgramState*)> write{};
    // Pre-writes the period of a new data file (DataFileInit::PreWriter).
    std::function<void(const PeriodStart&)> prewrite_period{};
};

// The common selection (common::select_by_tables) over the program's
// tables, with its surface rule.
std::optional<Selection> select_by_tables(const RegionalProgram& program, const grib::PdsPeek& peek,
                                          ProgramState* state, const common::InputFile* file = nullptr);

// Converts the files named by the arguments (without the program name);
// throws platform::Stop for every early end. Returns the exit status.
int convert(const RegionalProgram& program, const std::vector<std::string>& arguments);

// The time file line (5I2): valid year, month, day, hour and forecast hour,
// each two columns, blank-filled; a value that does not fit shows "**".
std::string time_line(const grib::ValidTime& time);

// A program's whole run: convert under the program wrapper.
int run_regional(const RegionalProgram& program, int argc, char** argv);

// The configuration file contents of a program for a grid.
packed::GridConfig config_contents(const RegionalProgram& program, const GridDefinition& grid);

}  // namespace regional
