// The run of a global converter: output set-up, record loop and end.
#include <algorithm>
#include <cmath>
#include <filesystem>
#include <memory>

#include "common/output_file.h"
#include "common/run.h"
#include "global.h"
#include "packed/packed.h"
#include "platform/fixed_format.h"
#include "platform/process.h"
#include "rotate.h"

namespace global {

namespace {

using platform::Stop;

constexpr int kDataUnit = 20;

// The time file's line (5I2.2): year of the century, month, day and hour of
// the initial time, and the forecast hour; a value that does not fit shows
// "**".
std::string time_line(const grib::Kpds& kpds, int forecast_hour) {
    return platform::fmt::Line()
        .I(kpds(8) % 100, 2, 2)
        .I(kpds(9), 2, 2)
        .I(kpds(10), 2, 2)
        .I(kpds(11), 2, 2)
        .I(forecast_hour, 2, 2)
        .str();
}

// Record of each (level line, identifier) slot in the period, which starts
// at record 1: the index records, then the level lines' variables in order.
class PeriodSlots {
public:
    PeriodSlots(const packed::GridConfig& config, int nxy) {
        std::vector<int> counts;
        for (const packed::ConfigLevel& level : config.levels) counts.push_back(static_cast<int>(level.ids.size()));
        int record = static_cast<int>(packed::index_records(packed::header_length(counts), nxy));
        for (const packed::ConfigLevel& level : config.levels) {
            first_.push_back(record + 1);
            ids_.push_back(level.ids);
            record += static_cast<int>(level.ids.size());
        }
        records_ = record;
    }

    int records() const { return records_; }

    // The record a field of id on level line `level` (from 1) goes to: the
    // last position of id on the line, as the record writer takes it.
    int record(int level, std::string_view id) const {
        const auto& ids = ids_.at(static_cast<std::size_t>(level - 1));
        for (std::size_t k = ids.size(); k > 0; --k) {
            if (ids[k - 1] == id) return first_[static_cast<std::size_t>(level - 1)] + static_cast<int>(k) - 1;
        }
        return 0;
    }

private:
    std::vector<int> first_;
    std::vector<std::vector<std::string_view>> ids_;
    int records_ = 0;
};

class Run {
public:
    Run(const GlobalBuild& build, const Options& options);

    // Converts the file; the exit status.
    int convert();

private:
    void set_up();
    void xtract(grib::GribScanner& scan);
    bool on_input_grid(const grib::GribScanner& scan, const grib::PdsPeek& peek, const Selection& selection);
    void write_field(const Selection& selection);
    void discard();

    const GlobalBuild& b_;
    const Options& options_;
    OutputGrid grid_;
    projection::ConformalGrid conformal_;
    std::unique_ptr<common::BilinearInterpolation> interpolation_;
    common::OutputFile out_;
    std::unique_ptr<PeriodSlots> slots_;
    std::vector<bool> written_;  // per record of the period: a field of this run
    grib::GribField field_;
    std::vector<float> xvar_;
    int taken_ = 0;   // messages taken for decoding
    int fields_ = 0;  // fields written
    bool ready_ = false;  // the output files are set up
    bool time_file_written_ = false;
};

Run::Run(const GlobalBuild& build, const Options& options)
    : b_(build),
      options_(options),
      grid_(output_grid(build, options)),
      out_(kDataUnit, std::string(build.files.data)),
      field_(build.input.points()) {
    if (!grid_.conformal()) return;
    // Every output point's position, and the weights from them; a grid the
    // projection cannot place is refused before any file is written.
    const std::size_t points = static_cast<std::size_t>(grid_.nx) * static_cast<std::size_t>(grid_.ny);
    std::vector<float> tlat(points), tlon(points);
    conformal_.grids = grid_.grids;
    const projection::MkgridStatus status = projection::mkgrid(conformal_, grid_.nx, grid_.ny, tlat, tlon);
    if (status != projection::MkgridStatus::ok) {
        throw Stop::plain(1).line("Output grid cannot be set up:", projection::describe(status));
    }
    interpolation_ = std::make_unique<common::BilinearInterpolation>(b_.input, tlat, tlon);
}

int Run::convert() {
    grib::GribScanner scan(options_.input, b_.buffer);
    if (!scan.is_open()) throw Stop::plain(1);  // fcopen said why
    platform::say("started processing: ", options_.input);
    try {
        xtract(scan);
    } catch (const Stop&) {
        // A run that ends before any field is written leaves no output.
        if (fields_ == 0) discard();
        throw;
    }
    if (fields_ == 0) {
        discard();
        platform::say("No wanted GRIB message was converted from the input files: " + options_.input);
        return 1;
    }
    if (grid_.conformal()) rotate(out_.unit(), out_.nx(), out_.ny(), conformal_.parmap, written_);
    out_.close_period();
    out_.finish();
    // A message cut short: the fields before it are written, the run failed.
    return scan.damaged() ? 1 : 0;
}

// The output files, once the first message to convert has arrived: a run
// that converts nothing creates none and leaves those of an earlier run as
// they are.
void Run::set_up() {
    const packed::GridConfig config = config_contents(b_, grid_);
    out_.set_up(std::string(b_.files.config), config);
    platform::say("Set grid from pakset: ", out_.nx(), out_.ny(), out_.nz());
    slots_ = std::make_unique<PeriodSlots>(config, out_.nxy());
    written_.assign(static_cast<std::size_t>(slots_->records()), false);
    out_.open_data_file();
    out_.set_init_flag(b_.z_option ? options_.init : 1);
    xvar_.assign(static_cast<std::size_t>(out_.nxy()), 0.0f);
    ready_ = true;
}

void Run::xtract(grib::GribScanner& scan) {
    while (std::optional<grib::PdsPeek> peek = scan.next()) {
        const std::optional<Selection> selection = select_message(b_, *peek, taken_);
        if (!selection) continue;
        ++taken_;
        // A message cut at the end of the file ends the file unused.
        if (!scan.read()) break;
        if (!on_input_grid(scan, *peek, *selection)) continue;
        if (!ready_) set_up();
        grib::decode_or_stop(scan.message(), field_);
        write_field(*selection);
    }
}

// Whether the message carries a grid description of the build's input grid
// (type, size, first point and scanning directions), read from its header
// before any value is stored; a line says why not.
bool Run::on_input_grid(const grib::GribScanner& scan, const grib::PdsPeek& peek, const Selection& s) {
    const int level_value = b_.levels[static_cast<std::size_t>(s.level_index - 1)];
    if ((peek.section_flags() & 128) == 0) {
        platform::say("skip record - No grid description:", s.id, "level", level_value);
        return false;
    }
    grib::decode_or_stop(scan.message(), field_, /*header_only=*/true);
    const grib::Kgds& g = field_.kgds;
    const common::LatLonGrid& in = b_.input;
    const bool same = g(1) == 0 && g(2) == in.ni && g(3) == in.nj &&
                      g(4) == static_cast<int>(std::lround(in.first_lat * 1000.0f)) &&
                      g(5) == static_cast<int>(std::lround(in.first_lon * 1000.0f)) && (g(11) & (128 | 64 | 32)) == 0;
    if (!same) {
        platform::say("skip record - Grid is not the " + std::to_string(in.ni) + " by " + std::to_string(in.nj) +
                          " input grid:",
                      s.id, "level", level_value, "grid type", g(1), "points", g(2), g(3), "first point", g(4), g(5),
                      "scanning mode", g(11));
    }
    return same;
}

void Run::write_field(const Selection& s) {
    const grib::ValidTime t = grib::valid_time(field_.kpds);
    if (!time_file_written_) {
        // The initial time of the first field converted, and its forecast hour.
        const std::string name(b_.files.time);
        time_file_written_ = true;
        if (!common::write_lines(name, {time_line(field_.kpds, t.forecast_hour)})) {
            throw Stop::plain(1).line("Unable to write the time file: ", name);
        }
    }
    const int nx = out_.nx();
    const int ny = out_.ny();
    if (interpolation_) {
        interpolation_->apply(field_.values, xvar_);
    } else {
        // The global grid runs from the south: output row j is input row
        // NJ + 1 - j.
        const auto row = static_cast<std::size_t>(nx);
        for (int j = 1; j <= ny; ++j) {
            const auto from = field_.values.begin() + static_cast<std::ptrdiff_t>(static_cast<std::size_t>(ny - j) * row);
            std::copy_n(from, row, xvar_.begin() + static_cast<std::ptrdiff_t>(static_cast<std::size_t>(j - 1) * row));
        }
    }
    if (!s.conversion.is_identity()) common::datcnv(xvar_, nx, ny, s.conversion);
    out_.write(xvar_, s.id, s.level_index, {t.year, t.month, t.day, t.hour, t.minute, t.forecast_hour});
    const int record = slots_->record(s.level_index, s.id);
    if (record > 0) written_[static_cast<std::size_t>(record - 1)] = true;
    ++fields_;
}

void Run::discard() {
    out_.discard();
    if (time_file_written_) {
        std::error_code ignored;
        std::filesystem::remove(std::string(b_.files.time), ignored);
    }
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
