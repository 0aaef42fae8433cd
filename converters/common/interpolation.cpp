// Bilinear interpolation from a global latitude-longitude grid.
#include "interpolation.h"

#include <algorithm>
#include <array>
#include <utility>
#include <cmath>
#include <limits>

#include "platform/process.h"

namespace common {

namespace {

using platform::Stop;

// Column i0 (from 1) of a whole-number position, wrapped into 1..ni. The
// reduction is done on the real number, so no longitude can overflow it.
int wrapped_column(float whole, int ni) {
    // The reduction works on the real number: with ni = 360 and whole = 0 (a point just west of
    // column 1), fmod(-1, 360) gives -1, which becomes 359, so i = 360, the last column.
    float column = std::fmod(whole - 1.0f, static_cast<float>(ni));
    if (column < 0.0f) column += static_cast<float>(ni);
    const int i = static_cast<int>(column) + 1;
    // A tiny negative remainder plus ni can round to exactly ni in single precision, which would
    // give ni + 1; that column is the first one again.
    return i > ni ? 1 : i;
}

}  // namespace

BilinearInterpolation::BilinearInterpolation(const LatLonGrid& input, std::span<const float> lat,
                                             std::span<const float> lon)
    : input_(input) {
    // Offsets into the input field are stored as 32-bit values, so the grid's point count must fit
    // in one.
    if (input.ni < 1 || input.nj < 1 || input.points() > std::numeric_limits<std::uint32_t>::max() ||
        input.dlat == 0.0f || input.dlon == 0.0f || !std::isfinite(input.dlat) || !std::isfinite(input.dlon)) {
        throw Stop::plain(1).line("*ERROR* interpolation: input grid of", input.ni, "by", input.nj, "points, steps",
                                  input.dlat, input.dlon);
    }
    // Only the shorter span's length counts; the extra entries of the longer span are never read.
    const std::size_t n = std::min(lat.size(), lon.size());
    points_.resize(n);
    // The offset is computed in size_t before it is narrowed, and it fits because points() was
    // bounded above.
    const auto offset = [&](int i, int j) {
        return static_cast<std::uint32_t>(static_cast<std::size_t>(j - 1) * static_cast<std::size_t>(input.ni) +
                                          static_cast<std::size_t>(i - 1));
    };
    // With y clamped to nj, a point on the last row has j0 = nj and fy = 0, so the row that j1
    // wraps to gets zero weight.
    const float last_row = static_cast<float>(input.nj);
    for (std::size_t k = 0; k < n; ++k) {
        // Single precision, in this order.
        const float x = (lon[k] - input.first_lon) / input.dlon + 1.0f;
        float y = (input.first_lat - lat[k]) / input.dlat + 1.0f;
        if (!std::isfinite(x) || !std::isfinite(y)) {
            throw Stop::plain(1).line("*ERROR* interpolation: output point", k + 1, "has no position on the input grid:",
                                      lat[k], lon[k]);
        }
        y = std::clamp(y, 1.0f, last_row);

        // floor, not truncation, so a negative x goes down to the column west of it.
        const float x_whole = std::floor(x);
        const float y_whole = std::floor(y);
        const int i0 = wrapped_column(x_whole, input.ni);
        const int j0 = static_cast<int>(y_whole);
        const int i1 = i0 + 1 > input.ni ? 1 : i0 + 1;
        const int j1 = j0 + 1 > input.nj ? 1 : j0 + 1;

        BilinearPoint& w = points_[k];
        w.p = offset(i0, j0);
        w.q = offset(i1, j0);
        w.r = offset(i0, j1);
        w.t = offset(i1, j1);
        // fx is taken from the unwrapped whole part, so wrapping the column does not change the
        // fraction, which stays in [0, 1).
        w.fx = x - x_whole;
        w.fy = y - y_whole;
    }
}

void BilinearInterpolation::check_sizes(std::size_t input, std::size_t output) const {
    if (input < input_.points() || output < points_.size()) {
        throw Stop::plain(1).line("*ERROR* interpolation: field of", input, "values for", input_.points(),
                                  "input points, or room for", output, "of", points_.size());
    }
}

namespace {

// The single-precision bilinear value, in its order.
float bilinear(const BilinearPoint& w, float p, float q, float r, float t) {
    const float d = q - p;
    return w.fx * d + p + w.fy * ((t - r - d) * w.fx + (0.0f - p) + r);
}

}  // namespace

void BilinearInterpolation::apply(std::span<const float> input, std::span<float> output) const {
    // Checking the sizes first keeps every stored offset, which is below input_.points(), inside
    // both spans.
    check_sizes(input.size(), output.size());
    for (std::size_t k = 0; k < points_.size(); ++k) {
        const BilinearPoint& w = points_[k];
        output[k] = bilinear(w, input[w.p], input[w.q], input[w.r], input[w.t]);
    }
}

std::size_t BilinearInterpolation::apply(std::span<const float> input, std::span<const bool> missing,
                                         std::span<float> output, std::span<bool> output_missing) const {
    // Each pair of spans is checked by its shorter member, so input and missing, and output and
    // output_missing, each cover every index used.
    check_sizes(std::min(input.size(), missing.size()), std::min(output.size(), output_missing.size()));
    std::size_t without_valid = 0;
    for (std::size_t k = 0; k < points_.size(); ++k) {
        const BilinearPoint& w = points_[k];
        // Reset on every point, so no flag from an earlier field survives.
        output_missing[k] = false;
        if (!missing[w.p] && !missing[w.q] && !missing[w.r] && !missing[w.t]) {
            output[k] = bilinear(w, input[w.p], input[w.q], input[w.r], input[w.t]);
            continue;
        }
        // The valid neighbours alone, their weights renormalised.
        const double fx = w.fx;
        const double fy = w.fy;
        const std::array<std::pair<std::uint32_t, double>, 4> neighbours{
            {{w.p, (1.0 - fx) * (1.0 - fy)}, {w.q, fx * (1.0 - fy)}, {w.r, (1.0 - fx) * fy}, {w.t, fx * fy}}};
        double sum = 0.0;
        double weights = 0.0;
        for (const auto& [at, weight] : neighbours) {
            // A neighbour of zero weight is skipped even when valid: with fx = 0 and p and r
            // missing, q and t add nothing and the point is counted as without a valid neighbour.
            if (missing[at] || weight <= 0.0) continue;
            sum += weight * static_cast<double>(input[at]);
            weights += weight;
        }
        if (weights > 0.0) {
            output[k] = static_cast<float>(sum / weights);
        } else {
            // Zero is a placeholder; output_missing marks these points for the caller to fill.
            output[k] = 0.0f;
            output_missing[k] = true;
            ++without_valid;
        }
    }
    return without_valid;
}

}  // namespace common
