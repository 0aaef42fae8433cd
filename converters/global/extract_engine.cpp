// The run of a global converter with a fixed extract grid: the command
// line, the output set up by the first message taken, the record loop and
// the end.
#include <cstdint>
#include <sstream>
#include <string>

#include "common/run.h"
#include "extract.h"
#include "platform/process.h"
#include "run_output.h"

namespace global {

namespace {

using platform::Stop;

class Run {
public:
    Run(const ExtractBuild& build, std::string input, const Centre& centre);

    // Converts the file; the exit status.
    int convert() {
        return conversion_.run(input_, b_.buffer, [this] { say_other_grids(); });
    }

private:
    bool first_message(const common::Message& m, const grib::GribField& header, const std::string& field_name);
    void say_other_grids() const;

    const ExtractBuild& b_;
    const std::string input_;
    const projection::Grids grids_;
    RunOutput output_;
    Conversion conversion_;
    // Messages taken before the output was set up that were not on the
    // build's input grid, and the first of them: where it is, its field and
    // its grid description.
    int other_grids_ = 0;
    std::string first_other_file_;
    std::int64_t first_other_offset_ = 0;
    std::string first_other_name_;
    grib::Kgds first_other_kgds_{};
};

Run::Run(const ExtractBuild& build, std::string input, const Centre& centre)
    : b_(build),
      input_(std::move(input)),
      grids_(extract_grid(build, centre)),
      output_(build.files, build.points, build.points, grids_),
      conversion_(selection_rules(build), build.input.points(), output_,
                  [this](const common::Message& m, const grib::GribField& header, const std::string& field_name) {
                      return first_message(m, header, field_name);
                  }) {}

// The first message taken must be on a grid of the build's first point,
// directions and steps; its size (at most the build's; a larger one ends
// the run before any file is written) is the run's input grid, which every
// later message must be on. It sets the output up: the grid from its
// configuration and the data file, pre-written with placeholders when it is
// new. Messages on another grid before it are skipped and counted, and said
// once when the file is scanned (say_other_grids).
bool Run::first_message(const common::Message& m, const grib::GribField& header, const std::string& field_name) {
    const grib::Kgds& kgds = header.kgds;
    if (!matches_geometry(kgds, b_.input)) {
        if (other_grids_++ == 0) {
            first_other_file_ = m.file.name;
            first_other_offset_ = m.offset();
            first_other_name_ = field_name;
            first_other_kgds_ = kgds;
        }
        return false;
    }
    const int ni = kgds(2);
    const int nj = kgds(3);
    if (ni < 1 || nj < 1 || nj > b_.input.nj || ni > b_.input.ni) {
        throw Stop::plain(1).line("Input array size: ", nj, ni).line("Exceeds dimension:", b_.input.nj, b_.input.ni);
    }
    common::LatLonGrid grid = b_.input;
    grid.ni = ni;
    grid.nj = nj;
    output_.take_input(grid);

    output_.set_up(config_contents(b_, grids_));
    common::OutputFile& out = output_.file();
    const bool is_new = output_.open_data_file();
    out.set_init_flag(0);
    if (is_new) {
        const grib::ValidTime t = grib::valid_time(header.kpds);
        out.writer().prewrite_period(b_.grid_number, {t.year, t.month, t.day, t.hour, 0, 0});
        platform::say("Initialized output data set: ", out.data_file());
    }
    return true;
}

// One line for the messages skipped before the output was set up: the grid
// the build takes (its steps included, which tell a 2.5-degree file from a
// one-degree one), how many, and the first one: where it is, its field and
// what differs (its size is not among that: any size up to the build's is
// taken).
void Run::say_other_grids() const {
    if (other_grids_ == 0) return;
    const common::LatLonGrid& in = b_.input;
    std::ostringstream expected;
    expected << "a latitude-longitude grid of " << in.dlat;
    if (in.dlon != in.dlat) expected << " by " << in.dlon;
    expected << " degree steps from " << in.first_lat << " N " << in.first_lon << " E, rows running south";
    const common::OtherGrid how{.lead = platform::message_line("skip record - Grid is not " + expected.str() + ":",
                                                               other_grids_,
                                                               other_grids_ == 1 ? "message," : "messages, the first"),
                                .run_grid = "input grid"};
    platform::say(common::other_grid_line(how, first_other_file_, first_other_offset_, first_other_name_,
                                          first_other_kgds_, wanted_grid(first_other_kgds_, in, false)));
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
