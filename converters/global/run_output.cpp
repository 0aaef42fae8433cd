// The output side of a global converter's run.
#include "run_output.h"

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <optional>

#include "common/missing_points.h"
#include "common/run.h"
#include "packed/packed.h"
#include "platform/fixed_format.h"
#include "platform/process.h"
#include "rotate.h"

namespace global {

namespace {

using platform::Stop;

constexpr int kDataUnit = 20;

// Section flag of a message that carries a bit map (product definition
// octet 8).
constexpr int kBitMapPresent = 64;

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

int millidegrees(float degrees) { return static_cast<int>(std::lround(degrees * 1000.0f)); }

// The direction increments, where the resolution flags say they are given.
bool same_steps(const grib::Kgds& g, const common::LatLonGrid& in) {
    return (g(6) & 128) == 0 || (g(9) == millidegrees(in.dlon) && g(10) == millidegrees(in.dlat));
}

}  // namespace

bool same_geometry(const grib::Kgds& g, const common::LatLonGrid& in) {
    return g(1) == 0 && g(4) == millidegrees(in.first_lat) && g(5) == millidegrees(in.first_lon) &&
           (g(11) & (128 | 64 | 32)) == 0 && same_steps(g, in);
}

bool same_grid(const grib::Kgds& g, const common::LatLonGrid& in) {
    return same_geometry(g, in) && g(2) == in.ni && g(3) == in.nj;
}

void skip_other_grid(const std::string& expected, const common::LatLonGrid& input, const Selection& s, int level_value,
                     const grib::Kgds& g) {
    const std::string line = "skip record - Grid is not " + expected + ":";
    if (same_steps(g, input)) {
        platform::say(line, s.id, "level", level_value, "grid type", g(1), "points", g(2), g(3), "first point", g(4),
                      g(5), "scanning mode", g(11));
    } else {
        platform::say(line, s.id, "level", level_value, "grid type", g(1), "points", g(2), g(3), "first point", g(4),
                      g(5), "scanning mode", g(11), "steps", g(9), g(10));
    }
}

// Record of each (level line, identifier) slot in the period, which starts
// at record 1: the index records, then the level lines' variables in order.
class RunOutput::PeriodSlots {
public:
    PeriodSlots(const packed::GridConfig& config, int nxy) {
        int record =
            static_cast<int>(packed::index_records(packed::header_length(packed::variable_counts(config)), nxy));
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

RunOutput::RunOutput(const Files& files, int nx, int ny, const projection::Grids& grids)
    : files_(files),
      nx_(nx),
      ny_(ny),
      conformal_(grids[projection::kGridSize] != 0.0f),
      out_(kDataUnit, std::string(files.data)) {
    projection_.grids = grids;
    if (!conformal_) return;
    // Every output point's position; a grid the projection cannot place is
    // refused before any file is written.
    const std::size_t points = static_cast<std::size_t>(nx) * static_cast<std::size_t>(ny);
    tlat_.assign(points, 0.0f);
    tlon_.assign(points, 0.0f);
    const projection::MkgridStatus status = projection::mkgrid(projection_, nx, ny, tlat_, tlon_);
    if (status != projection::MkgridStatus::ok) {
        throw Stop::plain(1).line("Output grid cannot be set up:", projection::describe(status));
    }
}

RunOutput::~RunOutput() = default;

void RunOutput::take_input(const common::LatLonGrid& input) {
    input_ = input;
    if (!conformal_) return;
    check_cover(input);
    interpolation_ = std::make_unique<common::BilinearInterpolation>(input, tlat_, tlon_);
}

// The interpolation wraps columns round the earth and holds latitudes past
// the last row on that row, which is right on a grid that covers the globe.
// Input of fewer rows or columns than that would give the output points
// outside it the values of far-away points: such a run is refused before
// anything is written, naming the first point outside.
void RunOutput::check_cover(const common::LatLonGrid& input) const {
    constexpr double slack = 0.01;  // of a grid step: a rounding past the last row or column
    const double dlat = input.dlat;
    const double dlon = input.dlon;
    if (dlat <= 0.0 || dlon <= 0.0) return;  // the interpolation refuses these itself
    const bool round_the_earth = input.ni * dlon >= 360.0 - slack * dlon;
    const double last_lat = input.first_lat - (input.nj - 1) * dlat;
    const double last_lon = input.first_lon + (input.ni - 1) * dlon;
    for (std::size_t k = 0; k < tlat_.size(); ++k) {
        const double row = (input.first_lat - tlat_[k]) / dlat;  // from 0
        double east = std::fmod(tlon_[k] - input.first_lon, 360.0);
        if (east < 0.0) east += 360.0;
        const double column = east / dlon;  // from 0, the first column's position
        const bool row_outside = row < -slack || row > input.nj - 1 + slack;
        const bool column_outside =
            !round_the_earth && column > input.ni - 1 + slack && (360.0 - east) / dlon > slack;
        if (row_outside || column_outside) {
            throw Stop::plain(1)
                .line("Output grid reaches beyond the input grid: point", k % static_cast<std::size_t>(nx_) + 1,
                      k / static_cast<std::size_t>(nx_) + 1, "at latitude", tlat_[k], "longitude", tlon_[k])
                .line("Input grid covers latitudes", last_lat, "to", static_cast<double>(input.first_lat),
                      "and longitudes", static_cast<double>(input.first_lon), "to", last_lon);
        }
    }
}

void RunOutput::set_up(const packed::GridConfig& config) {
    out_.set_up(std::string(files_.config), config);
    slots_ = std::make_unique<PeriodSlots>(config, out_.nxy());
}

bool RunOutput::open_data_file() {
    written_.assign(static_cast<std::size_t>(slots_->records()), false);
    const bool is_new = out_.open_data_file();
    xvar_.assign(static_cast<std::size_t>(out_.nxy()), 0.0f);
    holes_ = std::make_unique<bool[]>(static_cast<std::size_t>(out_.nxy()));
    ready_ = true;
    return is_new;
}

void RunOutput::write_time_file(const grib::GribField& field, int forecast_hour) {
    const std::string name(files_.time);
    time_file_written_ = true;
    if (!common::write_lines(name, {time_line(field.kpds, forecast_hour)})) {
        throw Stop::plain(1).line("Unable to write the time file: ", name);
    }
}

bool RunOutput::place(const grib::GribField& field, const Selection& s) {
    const std::size_t points = input_.points();
    const std::span<const float> values(field.values.data(), points);
    const std::span<const bool> missing = field.kbms().first(points);
    const std::size_t nxy = xvar_.size();
    const std::span<bool> holes(holes_.get(), nxy);
    const std::size_t missing_in = (field.kpds(4) & kBitMapPresent) != 0
                                       ? static_cast<std::size_t>(std::count(missing.begin(), missing.end(), true))
                                       : 0;
    const std::string warning =
        "*WARNING* bit map: " + std::string(s.id) + " at level " + std::to_string(s.level_index) + ":";
    if (missing_in == points) {
        platform::say(warning, "no valid point, field skipped");
        return false;
    }

    std::size_t holes_out = 0;
    if (interpolation_) {
        if (missing_in == 0) {
            interpolation_->apply(values, xvar_);
        } else {
            holes_out = interpolation_->apply(values, missing, xvar_, holes);
        }
    } else {
        // The global grid runs from the south: output row j is input row
        // NJ + 1 - j.
        const auto row = static_cast<std::size_t>(input_.ni);
        const auto rows = static_cast<std::size_t>(input_.nj);
        for (std::size_t j = 0; j < rows; ++j) {
            const std::size_t from = (rows - 1 - j) * row;
            std::copy_n(values.begin() + static_cast<std::ptrdiff_t>(from), row,
                        xvar_.begin() + static_cast<std::ptrdiff_t>(j * row));
            if (missing_in > 0) {
                std::copy_n(missing.begin() + static_cast<std::ptrdiff_t>(from), row,
                            holes.begin() + static_cast<std::ptrdiff_t>(j * row));
            }
        }
        holes_out = missing_in;
    }
    if (missing_in == 0) return true;

    const common::FillResult fill = common::fill_missing(xvar_, holes, nx_, {1, 1, nx_, ny_});
    if (!fill.any_valid()) {
        platform::say(warning, missing_in, "of", points,
                      "input points missing, no output point has a valid neighbour, field skipped");
        return false;
    }
    if (interpolation_) {
        platform::say(warning, missing_in, "of", points, "input points missing, interpolated from the valid ones;",
                      holes_out, "of", nxy, "output points filled from the nearest valid point");
    } else {
        platform::say(warning, missing_in, "of", points, "points missing, filled from the nearest valid point");
    }
    return true;
}

void RunOutput::write(const grib::GribField& field, const Selection& s) {
    const grib::ValidTime t = grib::valid_time(field.kpds);
    // The initial time of the first field converted, and its forecast hour.
    if (!time_file_written_) write_time_file(field, t.forecast_hour);
    if (!place(field, s)) return;
    if (!s.conversion.is_identity()) common::datcnv(xvar_, nx_, ny_, s.conversion);
    out_.write(xvar_, s.id, s.level_index, {t.year, t.month, t.day, t.hour, t.minute, t.forecast_hour});
    const int record = slots_->record(s.level_index, s.id);
    if (record > 0) written_[static_cast<std::size_t>(record - 1)] = true;
    ++fields_;
}

int RunOutput::finish(const grib::GribScanner& scan) {
    if (fields_ == 0) {
        discard();
        platform::say("No wanted GRIB message was converted from the input files: " + scan.path());
        return 1;
    }
    if (conformal_) rotate(out_.unit(), out_.nx(), out_.ny(), projection_.parmap, written_);
    out_.close_period();
    out_.finish();
    // A message cut short: the fields before it are written, the run failed.
    return scan.damaged() ? 1 : 0;
}

void RunOutput::abandon() {
    if (fields_ == 0) discard();
}

int convert_file(const std::string& input, std::size_t buffer, const SelectionRules& rules, grib::GribField& field,
                 RunOutput& output, const GridCheck& check) {
    grib::GribScanner scan(input, buffer);
    if (!scan.is_open()) throw Stop::plain(1);  // fcopen said why
    platform::say("started processing: ", input);
    int taken = 0;  // messages taken for decoding
    try {
        while (std::optional<grib::PdsPeek> peek = scan.next()) {
            const std::optional<Selection> s = select_message(rules, *peek, taken);
            if (!s) continue;
            ++taken;
            // A message cut at the end of the file ends the file unused.
            if (!scan.read()) break;
            const int level_value = rules.tables.levels[static_cast<std::size_t>(s->level_index - 1)];
            if ((peek->section_flags() & 128) == 0) {
                platform::say("skip record - No grid description:", s->id, "level", level_value);
                continue;
            }
            // The grid is checked before any value is stored.
            grib::decode_or_stop(scan.message(), field, /*header_only=*/true);
            if (!check(field.kgds, *s, level_value)) continue;
            grib::decode_or_stop(scan.message(), field);
            output.write(field, *s);
        }
    } catch (const Stop&) {
        output.abandon();
        throw;
    }
    return output.finish(scan);
}

void RunOutput::discard() {
    out_.discard();
    if (time_file_written_) {
        std::error_code ignored;
        std::filesystem::remove(std::string(files_.time), ignored);
    }
}

}  // namespace global
