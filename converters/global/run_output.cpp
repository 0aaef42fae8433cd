// One run of a global converter: the family's steps and the output side.
#include "run_output.h"

#include <algorithm>
#include <cmath>
#include <optional>

#include "common/missing_points.h"
#include "common/run_status.h"
#include "platform/fixed_format.h"
#include "platform/process.h"

namespace global {

namespace {

using platform::Stop;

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

}  // namespace

grib::Kgds wanted_grid(const grib::Kgds& g, const common::LatLonGrid& in, bool with_size) {
    grib::Kgds wanted = g;
    wanted(1) = 0;  // latitude-longitude
    if (with_size) {
        wanted(2) = in.ni;
        wanted(3) = in.nj;
    }
    wanted(4) = millidegrees(in.first_lat);
    wanted(5) = millidegrees(in.first_lon);
    // The steps count where the message flags them as given (element 6,
    // kept as the message's).
    wanted(9) = millidegrees(in.dlon);
    wanted(10) = millidegrees(in.dlat);
    // Columns east, rows south, along rows; the scanning mode's other bits
    // are not checked.
    wanted(11) = g(11) & ~(128 | 64 | 32);
    return wanted;
}

bool matches_geometry(const grib::Kgds& g, const common::LatLonGrid& in) {
    return grib::same_geometry(g, wanted_grid(g, in, false));
}

bool matches_grid(const grib::Kgds& g, const common::LatLonGrid& in) {
    return grib::same_geometry(g, wanted_grid(g, in, true));
}

std::string input_grid_line(std::string lead, const common::Message& m, const std::string& field_name,
                            const grib::Kgds& g, const common::LatLonGrid& input, bool with_size) {
    const common::OtherGrid how{.lead = std::move(lead), .run_grid = "input grid"};
    return common::other_grid_line(how, m.file.name, m.offset(), field_name, g, wanted_grid(g, input, with_size));
}

RunOutput::RunOutput(const Files& files, int nx, int ny, const projection::Grids& grids)
    : files_(files),
      nx_(nx),
      ny_(ny),
      conformal_(grids[projection::kGridSize] != 0.0f),
      out_(std::string(files.data)) {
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
    // The points in the gap a Lambert cone leaves beyond the pole: no place
    // on the earth, no value of their own.
    beyond_pole_ = std::make_unique<bool[]>(points);
    beyond_count_ = projection::beyond_pole_points(projection_.parmap, nx, ny, {beyond_pole_.get(), points});
    if (beyond_count_ == points) {
        throw Stop::plain(1).line("Output grid cannot be set up: every point lies beyond the pole");
    }
    // The winds written relative to east and north are turned at the end,
    // and at a stop that ends the run after they were written.
    out_.set_earth_pass([this](common::RunStatus& status) { turn_winds(status); });
}

// The output ends here, while the projection its wind pass uses is still
// there.
RunOutput::~RunOutput() { out_.abandon(); }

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
        if (beyond_pole_[k]) continue;  // takes no value from the input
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
    if (beyond_count_ > 0) platform::write_stdout_line(common::beyond_pole_warning(beyond_count_));
}

std::span<const bool> RunOutput::beyond_pole() const {
    if (beyond_count_ == 0) return {};
    return {beyond_pole_.get(), static_cast<std::size_t>(nx_) * static_cast<std::size_t>(ny_)};
}

// The whole input grid as the output grid goes round the earth when its
// rows do.
bool RunOutput::columns_wrap() const {
    constexpr double slack = 0.01;  // of a grid step, as in check_cover
    return !conformal_ && input_.ni * static_cast<double>(input_.dlon) >= 360.0 - slack * input_.dlon;
}

bool RunOutput::open_data_file() {
    const bool is_new = out_.open_data_file();
    xvar_.assign(static_cast<std::size_t>(out_.nxy()), 0.0f);
    holes_ = std::make_unique<bool[]>(static_cast<std::size_t>(out_.nxy()));
    ready_ = true;
    return is_new;
}

bool RunOutput::place(const grib::GribField& field, const std::string& name) {
    const std::size_t points = input_.points();
    const std::span<const float> values(field.values.data(), points);
    const std::span<const bool> missing = field.kbms().first(points);
    const std::size_t nxy = xvar_.size();
    const std::span<bool> holes(holes_.get(), nxy);
    const std::size_t missing_in = (field.kpds(4) & kBitMapPresent) != 0
                                       ? static_cast<std::size_t>(std::count(missing.begin(), missing.end(), true))
                                       : 0;
    common::BitmapCounts counts;
    counts.missing = missing_in;
    counts.points = points;
    if (missing_in == points) {
        counts.skipped = true;
        platform::write_stdout_line(common::bitmap_warning(name, counts));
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
    if (missing_in == 0 && beyond_count_ == 0) return true;

    if (beyond_count_ > 0) {
        // The points beyond the pole are filled with the holes, and are
        // not counted among them.
        if (missing_in == 0) std::fill(holes.begin(), holes.end(), false);
        for (std::size_t k = 0; k < nxy; ++k) {
            if (!beyond_pole_[k]) continue;
            if (holes[k]) --holes_out;
            holes[k] = true;
        }
    }
    const common::FillResult fill = common::fill_missing(xvar_, holes, nx_, {1, 1, nx_, ny_, columns_wrap()});
    if (!fill.any_valid()) {
        // No output point has a valid neighbour.
        counts.output_points = nxy;
        counts.skipped = true;
    } else if (interpolation_) {
        counts.filled = holes_out;
        counts.output_points = nxy;
    }
    if (missing_in > 0 || counts.skipped) platform::write_stdout_line(common::bitmap_warning(name, counts));
    return !counts.skipped;
}

bool RunOutput::write(const grib::GribField& field, const Selection& s, const std::string& name,
                      const std::string& where) {
    if (!place(field, name)) return false;
    if (!s.conversion.is_identity()) common::datcnv(xvar_, nx_, ny_, s.conversion);
    const grib::ValidTime t = grib::valid_time(field.kpds);
    if (!out_.committed()) {
        // The time file holds the initial time of the first field written,
        // and its forecast hour.
        std::string line = time_line(field.kpds, t.forecast_hour);
        if (line != time_line_) {
            time_line_ = line;
            out_.write_with_first_field(std::string(files_.time), {std::move(line)}, "time file");
        }
    }
    // Interpolated winds are east and north components until the pass at
    // the end turns them to the grid's axes.
    const common::Orientation orientation =
        conformal_ && common::is_wind(s.id) ? common::Orientation::earth : common::Orientation::as_written;
    out_.write(xvar_, s.id, s.level_index, common::field_time(t), orientation, common::WriteKind::new_field, where);
    return true;
}

bool RunOutput::finish(common::RunStatus& status) {
    if (out_.fields_written() == 0) {
        out_.discard();
        return false;
    }
    out_.close_period();
    out_.turn_earth_records(status);
    out_.finish();
    return true;
}

// The wind pairs of the run turned to the grid's axes; a component without
// its partner left out (its record the placeholder again), and status fails.
void RunOutput::turn_winds(common::RunStatus& status) {
    common::LoneComponents lone(common::Winds::turned, &status);
    common::turn_written_winds(out_, projection_.parmap, lone, beyond_pole());
    platform::say("Wind components rotated to grid alignment");
}

Conversion::Conversion(const SelectionRules& rules, std::size_t points, RunOutput& output, FirstMessage first)
    : rules_(rules), output_(output), first_(std::move(first)), field_(points) {}

bool Conversion::wanted(const common::Message& m) {
    selection_ = select_message(rules_, m.peek, taken_, m.place());
    if (!selection_) {
        // A field the build wants on another grid is not in the output.
        if (taken_but_for_grid_id(rules_, m.peek)) status_.fail();
        return false;
    }
    if (!common::ncep_table_read(m, status_)) {
        selection_.reset();
        return false;
    }
    ++taken_;
    level_value_ = rules_.tables.levels[static_cast<std::size_t>(selection_->level_index - 1)];
    return true;
}

common::Take Conversion::header(const common::Message& m, const grib::GribField& header) {
    // A field the build wants whose grid cannot be shown to be the input
    // grid is not in the output: the run fails.
    if (!header.has_grid_description()) {
        platform::say("skip record - No grid description:", selection_->id, "level", level_value_);
        status_.fail();
        return common::Take::skip;
    }
    if (!output_.ready()) {
        // The grid is checked before any value is stored.
        if (!first_(m, header, field_name())) {
            status_.fail();
            return common::Take::skip;
        }
        input_kgds_ = header.kgds;
    }
    return common::Take::yes;
}

common::OtherGrid Conversion::other_grid() const {
    const common::LatLonGrid& in = output_.input();
    return {"skip record - Grid is not the " + std::to_string(in.ni) + " by " + std::to_string(in.nj) + " input grid:",
            "input grid"};
}

std::string Conversion::field_name() const {
    return std::string(selection_->id) + " at level " + std::to_string(selection_->level_index);
}

void Conversion::field(const common::Message& m, grib::GribField& field) {
    output_.write(field, *selection_, field_name(),
                  m.place());
}

int Conversion::run(const std::string& input, std::size_t buffer, const std::function<void()>& scanned) {
    grib::GribScanner scan(input, buffer);
    if (!scan.is_open()) throw Stop::plain(1);  // fcopen said why
    platform::say("started processing: ", input);
    common::RecordLoop loop(*this, status_);
    loop.scan(scan, {input, 1});
    if (scanned) scanned();
    if (!output_.finish(status_)) {
        common::say_nothing_converted({input}, status_);
        status_.fail();
    }
    // A message damaged, one that did not decode or a wanted field left
    // out: the fields of the others are written, the run failed.
    return status_.end();
}

}  // namespace global
