// The run of a global converter: output set-up, record loop and end.
#include "common/run.h"
#include "global.h"
#include "platform/process.h"
#include "run_output.h"

namespace global {

namespace {

using platform::Stop;

class Run {
public:
    Run(const GlobalBuild& build, const Options& options);

    // Converts the file; the exit status.
    int convert() { return conversion_.run(options_.input, b_.buffer); }

private:
    bool first_message(const common::Message& m, const grib::GribField& header, const std::string& field_name);

    const GlobalBuild& b_;
    const Options& options_;
    OutputGrid grid_;
    RunOutput output_;
    Conversion conversion_;
};

Run::Run(const GlobalBuild& build, const Options& options)
    : b_(build),
      options_(options),
      grid_(output_grid(build, options)),
      output_(build.files, grid_.nx, grid_.ny, grid_.grids),
      conversion_(selection_rules(build), build.input.points(), output_,
                  [this](const common::Message& m, const grib::GribField& header, const std::string& field_name) {
                      return first_message(m, header, field_name);
                  }) {
    output_.take_input(build.input);
}

// The first message taken must be on the build's input grid (type, size,
// first point, scanning directions and steps); a line says where it is and
// what differs, as for a later message on another grid. It sets the output
// up: the grid from its configuration and the data file, which a run that
// converts nothing leaves as an earlier run left it.
bool Run::first_message(const common::Message& m, const grib::GribField& header, const std::string& field_name) {
    const common::LatLonGrid& in = b_.input;
    if (!matches_grid(header.kgds, in)) {
        platform::say(input_grid_line(conversion_.other_grid().lead, m, field_name, header.kgds, in, true));
        return false;
    }
    output_.set_up(config_contents(b_, grid_));
    common::OutputFile& out = output_.file();
    platform::say("Set grid from pakset: ", out.nx(), out.ny(), out.nz());
    output_.open_data_file();
    out.set_init_flag(b_.z_option ? options_.init : 1);
    return true;
}

void print_usage(const GlobalBuild& build) {
    for (std::string_view line : build.usage) platform::say(line);
}

}  // namespace

int convert(const GlobalBuild& build, const std::vector<std::string>& arguments) {
    if (arguments.empty()) {
        print_usage(build);
        return 0;
    }
    const Options options = parse_options(build, arguments);
    if (options.input.empty()) throw Stop::plain(1).line("Input file not given with -i (give it as -i<file>)");
    if (!platform::file_exists(options.input)) throw Stop::plain(1).line("File not found:", options.input);
    Run run(build, options);
    return run.convert();
}

int run_global(const GlobalBuild& build, int argc, char** argv) {
    return common::run_program(argc, argv,
                               [&](const std::vector<std::string>& arguments) { return convert(build, arguments); });
}

}  // namespace global
