// dastrin's regrid.
#include "regrid.h"

#include <algorithm>
#include <cmath>

#include "message_log.h"
#include "projection/conformal_grid.h"
#include "platform/process.h"

namespace multicentre {

namespace {

using platform::Stop;

// Where each point of a conformal output grid falls on the input grid, in
// single precision:
//   x = (lon - clon1 [+ 360 when negative]) / dlon + 1
//   y = (clat1 - lat) / |dlat| + 1   (rows from the north)
//   y = (lat - clat1) / dlat + 1     (rows from the south)
// The domain test names the first point outside in the order of the output
// columns, each from its first row. A point beyond the pole (flagged in
// beyond) takes no value from the input: it is not tested, and its weights
// are those of the first input point.
std::vector<common::BilinearPoint> conformal_weights(const Metdata& md, std::span<const bool> beyond) {
    const InputGrid& in = md.analysis.grid;
    const OutputGrid& out = md.output;
    const bool wrap = in.global_longitudes();
    const bool from_north = in.dlat < 0.0f;
    const float nlon = static_cast<float>(in.nlon);
    const float nlat = static_cast<float>(in.nlat);
    const auto offset = [&](int i, int j) {
        return static_cast<std::uint32_t>(static_cast<std::size_t>(j - 1) * static_cast<std::size_t>(in.nlon) +
                                          static_cast<std::size_t>(i - 1));
    };
    std::vector<common::BilinearPoint> points(static_cast<std::size_t>(out.nx) * static_cast<std::size_t>(out.ny));
    for (int i = 1; i <= out.nx; ++i) {
        for (int j = 1; j <= out.ny; ++j) {
            const std::size_t k = projection::point_index(out.nx, i, j);
            if (!beyond.empty() && beyond[k]) {
                points[k] = {offset(1, 1), offset(1, 1), offset(1, 1), offset(1, 1), 0.0f, 0.0f};
                continue;
            }
            const float lat = out.tlat[k];
            const float lon = out.tlon[k];
            float dx = lon - in.clon1;
            if (dx < 0.0f) dx = dx + 360.0f;
            const float x = dx / in.dlon + 1.0f;
            const float y =
                from_north ? (in.clat1 - lat) / std::fabs(in.dlat) + 1.0f : (lat - in.clat1) / in.dlat + 1.0f;
            // Inside: rows 1 to nlat; columns 1 to nlon, or up to the first
            // column again on input that goes round the earth.
            const bool inside = std::isfinite(x) && std::isfinite(y) && x >= 1.0f && y >= 1.0f && y <= nlat &&
                                (wrap || x <= nlon);
            if (!inside) {
                throw Stop::numbered(104)
                    .line("ERROR: PKD grid beyond the input data domain")
                    .line("Output grid: ", i, j, lat, lon)
                    .line("Input  grid: ", x, y, in.nlon, in.nlat);
            }
            int ii = static_cast<int>(x);
            float fx = x - static_cast<float>(ii);
            int i1 = ii + 1;
            if (ii >= in.nlon) {
                // East of the last column: on global input between it and the
                // first one, the gap taken as it is when the spacing was
                // rounded short of going round; elsewhere only the last column
                // itself (fx is 0 there).
                i1 = wrap ? 1 : in.nlon;
                if (wrap && x >= nlon + 1.0f) {
                    const float last = static_cast<float>(in.nlon - 1) * in.dlon;
                    fx = std::clamp((dx - last) / (360.0f - last), 0.0f, 1.0f);
                }
                ii = in.nlon;
            }
            const int jj = static_cast<int>(y);
            const float fy = y - static_cast<float>(jj);
            const int j1 = std::min(jj + 1, in.nlat);
            points[k] = {offset(ii, jj), offset(i1, jj), offset(ii, j1), offset(i1, j1), fx, fy};
        }
    }
    return points;
}

// The input point of each point of a latitude-longitude output grid: output
// row j is input row jlat1 + j - 1 counted from the south, column i is
// input column ilon1 + i - 1, wrapped on input that goes round the earth.
std::vector<std::uint32_t> cut_points(const Metdata& md) {
    const Analysis& a = md.analysis;
    const InputGrid& in = a.grid;
    const OutputGrid& out = md.output;
    std::vector<std::uint32_t> points(static_cast<std::size_t>(out.nx) * static_cast<std::size_t>(out.ny));
    for (int j = 1; j <= out.ny; ++j) {
        const int jj = in.dlat < 0.0f ? in.nlat - a.jlat1 - j + 2 : a.jlat1 + j - 1;
        for (int i = 1; i <= out.nx; ++i) {
            int ii = a.ilon1 + i - 1;
            if (ii > in.nlon) ii -= in.nlon;
            if (jj < 1 || jj > in.nlat || ii < 1 || ii > in.nlon) {
                throw Stop::plain(1)
                    .line("Extract grid window lies outside the input grid")
                    .line("Output point: ", i, j, " input column and row: ", ii, jj);
            }
            const std::size_t input_point =
                static_cast<std::size_t>(jj - 1) * static_cast<std::size_t>(in.nlon) + static_cast<std::size_t>(ii - 1);
            points[projection::point_index(out.nx, i, j)] = static_cast<std::uint32_t>(input_point);
        }
    }
    return points;
}

}  // namespace

Regrid::Regrid(const Metdata& md)
    : nx_(md.output.nx),
      ny_(md.output.ny),
      input_points_(static_cast<std::size_t>(md.analysis.grid.points())),
      output_missing_(std::make_unique<bool[]>(static_cast<std::size_t>(nx_) * static_cast<std::size_t>(ny_))) {
    const std::size_t points = static_cast<std::size_t>(nx_) * static_cast<std::size_t>(ny_);
    if (md.output.conformal()) {
        // The points in the gap a Lambert cone leaves beyond the pole: no
        // place on the earth, no value of their own.
        beyond_pole_ = std::make_unique<bool[]>(points);
        beyond_count_ = projection::beyond_pole_points(md.output.setup.parmap, nx_, ny_, {beyond_pole_.get(), points});
        if (beyond_count_ == points) {
            throw Stop::plain(1).line("Output grid cannot be set up: every point lies beyond the pole");
        }
        interpolation_.emplace(input_points_, conformal_weights(md, beyond_pole()), common::BilinearOrder::along_rows);
        if (beyond_count_ > 0) warn(common::beyond_pole_warning(beyond_count_));
    } else {
        cut_ = cut_points(md);
        // The whole width of input that goes round the earth: the columns
        // of the output close round it too.
        columns_wrap_ = md.analysis.grid.global_longitudes() && nx_ == md.analysis.grid.nlon;
    }
}

std::span<const bool> Regrid::beyond_pole() const {
    if (beyond_count_ == 0) return {};
    return {beyond_pole_.get(), static_cast<std::size_t>(nx_) * static_cast<std::size_t>(ny_)};
}

common::FillResult Regrid::apply(std::span<const float> input, std::span<const bool> missing,
                                 std::span<float> output) {
    const std::size_t points = static_cast<std::size_t>(nx_) * static_cast<std::size_t>(ny_);
    const std::span<bool> flags(output_missing_.get(), points);
    std::size_t without_value = 0;
    if (interpolation_) {
        if (missing.empty()) {
            interpolation_->apply(input, output);
            if (beyond_count_ == 0) return {points, 0};
            std::fill(flags.begin(), flags.end(), false);
        } else {
            without_value = interpolation_->apply(input, missing, output, flags);
        }
        // The points beyond the pole are filled with the points without a
        // value, and are not counted among them.
        for (std::size_t k = 0; beyond_count_ > 0 && k < points; ++k) {
            if (!beyond_pole_[k]) continue;
            if (flags[k]) --without_value;
            flags[k] = true;
        }
    } else {
        if (input.size() < input_points_ || output.size() < points ||
            (!missing.empty() && missing.size() < input_points_)) {
            throw Stop::plain(1).line("*ERROR* regrid: field of", input.size(), "values for", input_points_,
                                      "input points");
        }
        for (std::size_t k = 0; k < points; ++k) {
            output[k] = input[cut_[k]];
            flags[k] = !missing.empty() && missing[cut_[k]];
            if (flags[k]) ++without_value;
        }
    }
    if (without_value == 0 && beyond_count_ == 0) return {points, 0};
    const common::FillResult fill = common::fill_missing(output, flags, nx_, {1, 1, nx_, ny_, columns_wrap_});
    if (!fill.any_valid()) return fill;
    return {points, without_value};
}

}  // namespace multicentre
