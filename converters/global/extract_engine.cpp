// The run of a global converter with a fixed extract grid: the command
// line, the output set up by the first message taken, the record loop and
// the end.
#include <cstdint>
#include <sstream>
#include <string>

#include "common/run.h"
#include "extract.h"
#include "packed/packed.h"
#include "platform/process.h"
#include "run_output.h"

namespace global {

namespace {

using platform::Stop;

class Run {
public:
    Run(const ExtractBuild& build, std::string input, const Centre& centre);

    // Converts the file; the exit status.
    int convert();

private:
    bool on_input_grid(const grib::Kgds& kgds, const Selection& s, int level_value);
    void set_up(const grib::Kgds& kgds);

    const ExtractBuild& b_;
    const std::string input_;
    const projection::Grids grids_;
    RunOutput output_;
    grib::GribField field_;
    common::LatLonGrid grid_;  // the input grid of the run, from its first message
};

Run::Run(const ExtractBuild& build, std::string input, const Centre& centre)
    : b_(build),
      input_(std::move(input)),
      grids_(extract_grid(build, centre)),
      output_(build.files, build.points, build.points, grids_),
      field_(build.input.points()) {}

int Run::convert() {
    return convert_file(input_, b_.buffer, selection_rules(b_), field_, output_,
                        [this](const grib::Kgds& kgds, const Selection& s, int level_value) {
                            return on_input_grid(kgds, s, level_value);
                        });
}

// Whether the message is on the run's input grid. The first message taken
// fixes the grid's size (at most the build's; a larger one ends the run
// before any file is written) and sets the output up; every later one must
// be of that size.
bool Run::on_input_grid(const grib::Kgds& kgds, const Selection& s, int level_value) {
    if (output_.ready()) {
        if (same_grid(kgds, grid_)) return true;
        skip_other_grid("the " + std::to_string(grid_.ni) + " by " + std::to_string(grid_.nj) + " input grid", grid_, s,
                        level_value, kgds);
        return false;
    }
    if (!same_geometry(kgds, b_.input)) {
        std::ostringstream expected;
        expected << "a latitude-longitude grid from " << b_.input.first_lat << " N " << b_.input.first_lon
                 << " E, rows running south";
        skip_other_grid(expected.str(), b_.input, s, level_value, kgds);
        return false;
    }
    set_up(kgds);
    return true;
}

// The output, from the first message taken: the input grid's size, the
// grid configuration file, the grid set-up and the data file, pre-written
// with placeholders when it is new.
void Run::set_up(const grib::Kgds& kgds) {
    const int ni = kgds(2);
    const int nj = kgds(3);
    if (ni < 1 || nj < 1 || nj > b_.input.nj || ni > b_.input.ni) {
        throw Stop::plain(1).line("Input array size: ", nj, ni).line("Exceeds dimension:", b_.input.nj, b_.input.ni);
    }
    grid_ = b_.input;
    grid_.ni = ni;
    grid_.nj = nj;
    output_.take_input(grid_);

    const packed::GridConfig config = config_contents(b_, grids_);
    output_.set_up(config);
    common::OutputFile& out = output_.file();
    const bool is_new = output_.open_data_file();
    out.set_init_flag(0);
    if (!is_new) return;
    const grib::ValidTime t = grib::valid_time(field_.kpds);
    std::vector<std::uint8_t> cvar(static_cast<std::size_t>(out.nxy()));
    packed::datini(out.unit(), cvar, out.nxy(), out.nz(), packed::variable_counts(config), b_.grid_number, t.year,
                   t.month, t.day, t.hour);
    platform::say("Initialized output data set: ", out.data_file());
}

void print_usage(const ExtractBuild& build) {
    for (std::string_view line : build.usage) platform::say(line);
}

}  // namespace

SelectionRules selection_rules(const ExtractBuild& b) {
    return {.grid_id = std::nullopt,
            .wrong_grid_id = {},
            .tables = b.tables,
            .quiet_skips = {},
            .tests = {.skip_bitmapped = false, .bitmap_kept = {}, .skip_empty_periods = false},
            .config_file = b.files.config};
}

projection::Grids extract_grid(const ExtractBuild& b, const Centre& c) {
    return centred_grid(b.points, b.grid_size, b.projection, c.lat, c.lon);
}

packed::GridConfig config_contents(const ExtractBuild& b, const projection::Grids& grids) {
    packed::GridConfig c;
    c.model_type = b.model_type;
    c.grid_number = b.grid_number;
    c.vertical_coordinate = 2;
    c.grids = grids;
    c.grid_decimals = 2;
    c.nx = b.points;
    c.ny = b.points;
    c.repeat = b.ids_per_line;
    c.labelled = false;
    c.levels = level_lines(b.tables, 0);
    return c;
}

int convert(const ExtractBuild& build, const std::vector<std::string>& arguments) {
    if (arguments.empty()) {
        print_usage(build);
        return 0;
    }
    if (arguments.size() != 1 && arguments.size() != 3) {
        // A script that passes the wrong arguments must not look as if it
        // had converted something.
        print_usage(build);
        return 1;
    }
    Centre centre{build.default_lat, build.default_lon};
    if (arguments.size() == 3) {
        centre.lat = real_field(arguments[1], 10, arguments[1]);
        centre.lon = real_field(arguments[2], 10, arguments[2]);
        if (!(centre.lat >= -90.0f && centre.lat <= 90.0f)) {
            refuse("Centre latitude must lie within -90 to 90: " + arguments[1]);
        }
    }
    const std::string& input = arguments[0];
    if (!platform::file_exists(input)) throw Stop::plain(1).line("File not found:", input);
    Run run(build, input, centre);
    return run.convert();
}

int run_extract(const ExtractBuild& build, int argc, char** argv) {
    return common::run_program(argc, argv,
                               [&](const std::vector<std::string>& arguments) { return convert(build, arguments); });
}

}  // namespace global
