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
    int convert();

private:
    void set_up();
    bool on_input_grid(const grib::Kgds& kgds, const Selection& s, int level_value);

    const GlobalBuild& b_;
    const Options& options_;
    OutputGrid grid_;
    RunOutput output_;
    grib::GribField field_;
};

Run::Run(const GlobalBuild& build, const Options& options)
    : b_(build),
      options_(options),
      grid_(output_grid(build, options)),
      output_(build.files, grid_.nx, grid_.ny, grid_.grids),
      field_(build.input.points()) {
    output_.take_input(build.input);
}

int Run::convert() {
    return convert_file(options_.input, b_.buffer, selection_rules(b_), field_, output_,
                        [this](const grib::Kgds& kgds, const Selection& s, int level_value) {
                            return on_input_grid(kgds, s, level_value);
                        });
}

// The output files, once the first message to convert has arrived: a run
// that converts nothing creates none and leaves those of an earlier run as
// they are.
void Run::set_up() {
    output_.set_up(config_contents(b_, grid_));
    common::OutputFile& out = output_.file();
    platform::say("Set grid from pakset: ", out.nx(), out.ny(), out.nz());
    output_.open_data_file();
    out.set_init_flag(b_.z_option ? options_.init : 1);
}

// Whether the message is on the build's input grid (type, size, first point,
// scanning directions and steps); a line says why not. The first one sets
// the output up.
bool Run::on_input_grid(const grib::Kgds& kgds, const Selection& s, int level_value) {
    const common::LatLonGrid& in = b_.input;
    if (!same_grid(kgds, in)) {
        skip_other_grid("the " + std::to_string(in.ni) + " by " + std::to_string(in.nj) + " input grid", in, s,
                        level_value, kgds);
        return false;
    }
    if (!output_.ready()) set_up();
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
    if (!platform::file_exists(options.input)) throw Stop::plain(1).line("File not found:", options.input);
    Run run(build, options);
    return run.convert();
}

int run_global(const GlobalBuild& build, int argc, char** argv) {
    return common::run_program(argc, argv,
                               [&](const std::vector<std::string>& arguments) { return convert(build, arguments); });
}

}  // namespace global
