// elvorin's input and output grids, the choice of the input point at every
// output point and the four-point averages.
#include "elvorin_grid.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "elvorin.h"
#include "platform/fixed_format.h"
#include "platform/process.h"

namespace native::elvorin {

namespace {

using platform::Stop;

// The stop number of every refusal in this grid set-up.
constexpr int kStop = 210;

// The two resolutions of the model (km between neighbouring mass points
// along the diagonal) and their exact spacings in degrees.
struct Resolution {
    int km;
    float dlmd, dphd;
};
// The constructor keeps the entry whose km equals the rounded diagonal distance. For example,
// decoded spacings of 0.053 and 0.053 degrees give about 8.33 km, which rounds to 8. The km values
// differ, so at most one entry matches.
constexpr Resolution kResolutions[] = {{8, 0.053452116f, 0.05263158f}, {4, 0.026726058f, 0.02631579f}};

// Turns the diagonal of the decoded spacings into km.
constexpr float kKmPerDegree = 111.1984f;
// Km per degree over two rows: half the km of a degree of latitude.
constexpr float kResolutionFactor = 55.5992f;
// The output grid's centre while the corner points are measured, before the output size is known.
// The second stcm1p call replaces it.
constexpr float kProvisionalCentre = 500.0f;
// The smallest inset, in input points, between the input's edges and the output grid.
constexpr int kMinInset = 2;
// The degree factor of the distance test between candidate points.
constexpr float kDegrees = 57.3f;

// Truncates toward zero. Magnitudes of 1e9 or more give plus or minus 1e9, and NaN gives -1e9; the
// caller's clamp then lifts these to kMinInset.
int integer_part(float v) {
    constexpr float limit = 1.0e9f;
    if (!(std::fabs(v) < limit)) return v > 0 ? static_cast<int>(limit) : -static_cast<int>(limit);
    return static_cast<int>(std::trunc(v));
}

}  // namespace

// The steps run in order: output_grid sets parmap_, nxp_ and nyp_, which the area check and
// nearest_points both read.
ElvorinRemap::ElvorinRemap(const grib::Kgds& g, common::RunLog& log) {
    grid_.nxe = g(2);
    grid_.nye = g(3);
    log.line("Input mass and wind array allocation: ", grid_.nxe, grid_.nye);
    grid_.clatd = common::thousandths(g(7));
    grid_.clond = common::thousandths(g(8));
    log.line("Input grid center: ", grid_.clatd, grid_.clond);

    // The spacing decoded picks the resolution; the resolution's own
    // spacing is used from then on.
    const float dlmd = common::thousandths(g(9));
    const float dphd = common::thousandths(g(10));
    // The km between mass points along the diagonal, computed from the decoded spacings.
    const float r = kKmPerDegree * std::sqrt(dlmd * dlmd + dphd * dphd);
    log.line("Input  grid resolution: ", r);
    const Resolution* resolution = nullptr;
    for (const Resolution& candidate : kResolutions) {
        if (nint(r) == candidate.km) resolution = &candidate;
    }
    if (resolution == nullptr) throw Stop::numbered(kStop).line("ERROR: undefined grid resolution");
    grid_.dlmd = resolution->dlmd;
    grid_.dphd = resolution->dphd;

    output_grid(log);
    const long long outside = check_output_area(parmap_, nxp_, nyp_, grid_, log);
    report_outside(outside, static_cast<long long>(points()), log);
    nearest_points(log);
}

void ElvorinRemap::output_grid(common::RunLog& log) {
    const int nxe = grid_.nxe;
    const int nye = grid_.nye;
    const int ic = (nxe + 1) / 2;
    const int jc = (nye + 1) / 2;
    // The latitude difference across two rows at the centre column, times half a degree's km,
    // gives km per row. For example, 0.1 degrees gives 5.56 km.
    res_ = kResolutionFactor * (projection::gmp2ll(grid_, ic, jc + 1).lat - projection::gmp2ll(grid_, ic, jc - 1).lat);
    log.line("Output grid resolution: ", res_);
    const projection::LatLon centre = projection::gmp2ll(grid_, ic, jc);
    // As the grid configuration file carries them.
    const auto as_written = [](float value) { return static_cast<float>(common::value_as_written(value, 2)); };
    // These are rounded to two decimals, so that the maps built here and the ones the
    // configuration file describes use the same values.
    clat_ = as_written(centre.lat);
    clon_ = as_written(centre.lon);
    res_ = as_written(res_);
    // The negated test also refuses NaN.
    if (!(res_ > 0.0f)) {
        throw Stop::numbered(kStop).line("Output grid resolution not above 0 km: ", res_);
    }

    // A Lambert grid tangent at the centre latitude, as the configuration
    // file describes it; first with the centre at (500, 500).
    projection::stlmbr(parmap_, clat_, clon_);
    projection::stcm1p(parmap_, kProvisionalCentre, kProvisionalCentre, clat_, clon_, clat_, clon_, res_, 0.0f);
    log.line("Grid center lat & long: ", clat_, clon_);

    struct XY {
        float x = 0, y = 0;
    };
    auto mass = [&](int i, int j) {
        const projection::LatLon p = projection::gmp2ll(grid_, i, j);
        XY xy;
        projection::cll2xy(parmap_, p.lat, p.lon, xy.x, xy.y);
        return xy;
    };
    // The inset keeps the output grid away from the input's edges.
    const int k = std::clamp(integer_part((mass(nxe, 1).x - mass(nxe, nye).x) * 0.5f), kMinInset,
                             std::max(nxe, nye));
    inset_ = k;
    // These are the four inset corners and two points on the centre column. Each bound below takes
    // the innermost of them, so the output rectangle lies inside all six.
    const XY p1 = mass(nxe - k, 1 + k);
    const XY p2 = mass(1 + k, nye - k);
    const XY p3 = mass(1 + k, 1 + k);
    const XY p4 = mass(nxe - k, nye - k);
    const XY p5 = mass(ic, 2 * k + 1);
    const XY p6 = mass(ic, nye - k);
    // Column 1 lies at the east edge: x falls as the column grows.
    const float x_east = std::min(p2.x, p3.x);
    const float x_west = std::max(p1.x, p4.x);
    const float y_south = std::max({p1.y, p3.y, p5.y});
    const float y_north = std::min({p2.y, p4.y, p6.y});
    // Points lie one res_ apart, so a span of 99.6 gives 101 points. The long long keeps the +1
    // from overflowing when nint returns int's maximum.
    const long long nxp = static_cast<long long>(nint(x_east - x_west)) + 1;
    const long long nyp = static_cast<long long>(nint(y_north - y_south)) + 1;
    if (nxp < kMinOutputPoints || nyp < kMinOutputPoints || nxp > kMaxOutputPoints || nyp > kMaxOutputPoints) {
        throw Stop::numbered(kStop)
            .line("Output grid size: ", nxp, nyp)
            .line("Output grid points allowed each way: ", kMinOutputPoints, "to", kMaxOutputPoints);
    }
    nxp_ = static_cast<int>(nxp);
    nyp_ = static_cast<int>(nyp);

    // This is the middle of 1..nxp: 101 points give 51.
    const float xs = static_cast<float>(nxp_ + 1) * 0.5f;
    const float ys = static_cast<float>(nyp_ + 1) * 0.5f;
    projection::stlmbr(parmap_, clat_, clon_);
    // The map is set again with the centre at the middle of the final grid, which is the same
    // reference point that grids() writes.
    projection::stcm1p(parmap_, xs, ys, clat_, clon_, clat_, clon_, res_, 0.0f);
}

// For each output point, this stores the input element of the nearer of the nearest wind and mass
// points, and whether that point is a wind point. remap reads both arrays.
void ElvorinRemap::nearest_points(common::RunLog& log) {
    element_ = allocate<std::uint32_t>("Output grid allocation error: ", points(), nxp_, nyp_, kStop);
    wind_ = allocate<std::uint8_t>("Output grid allocation error: ", points(), nxp_, nyp_, kStop);
    // These are input-sized: remap averages the whole input field into averaged_.
    averaged_ = allocate<float>("Output grid allocation error: ", static_cast<std::size_t>(grid_.nxe) * grid_.nye,
                                grid_.nxe, grid_.nye, kStop);
    log.line("Output grid allocation: ", nxp_, nyp_);

    int min_i = std::numeric_limits<int>::max(), max_i = std::numeric_limits<int>::min();
    int min_j = min_i, max_j = max_i;
    for (int j = 1; j <= nyp_; ++j) {
        for (int i = 1; i <= nxp_; ++i) {
            float lat = 0, lon = 0;
            projection::cxy2ll(parmap_, static_cast<float>(i), static_cast<float>(j), lat, lon);
            const auto w = projection::ll2gwp(grid_, lat, lon);
            const auto m = projection::ll2gmp(grid_, lat, lon);
            // A point that either lookup cannot place stops the run.
            if (!w || !m) {
                throw Stop::numbered(kStop).line("Output point not placed on the input grid: ", i, j, lat, lon);
            }
            const projection::LatLon wp = projection::gwp2ll(grid_, w->i, w->j);
            const projection::LatLon mp = projection::gmp2ll(grid_, m->i, m->j);
            // Longitude differences shrink with the cosine of latitude; kDegrees turns degrees
            // into radians.
            const float c = std::cos(lat / kDegrees);
            auto distance = [&](const projection::LatLon& p) {
                const float dlat = p.lat - lat;
                const float dlon = c * projection::cspanf(p.lon - lon, -180.0f, 180.0f);
                return dlat * dlat + dlon * dlon;
            };
            // At equal distances the mass point is taken.
            const bool wind = distance(mp) > distance(wp);
            const projection::GridIndex chosen = wind ? *w : *m;
            // The clamp keeps the element index inside the input field.
            const int ci = std::clamp(chosen.i, 1, grid_.nxe);
            const int cj = std::clamp(chosen.j, 1, grid_.nye);
            min_i = std::min(min_i, ci);
            max_i = std::max(max_i, ci);
            min_j = std::min(min_j, cj);
            max_j = std::max(max_j, cj);
            const std::size_t k = static_cast<std::size_t>(j - 1) * static_cast<std::size_t>(nxp_) + (i - 1);
            // This is the row-major input index. With nxe 10, ci 3 and cj 2, it gives 12.
            element_[k] = static_cast<std::uint32_t>(static_cast<std::size_t>(cj - 1) * grid_.nxe + (ci - 1));
            wind_[k] = wind ? 1 : 0;
        }
    }
    const int k = inset_;
    // Logged as: inset, smallest chosen index, largest chosen index, and the far bound n - k + 1.
    log.line("J grid range: ", k, min_j, max_j, grid_.nye - k + 1);
    log.line("I grid range: ", k, min_i, max_i, grid_.nxe - k + 1);
    // Only the smallest chosen indexes are tested against the inset.
    if (min_i < k || min_j < k) {
        throw Stop::numbered(kStop)
            .line("Output grid exceeds input (in-min out-min out-max in-max)")
            .line("J grid range: ", k, min_j, max_j, grid_.nye)
            .line("I grid range: ", k, min_i, max_i, grid_.nxe);
    }
}

// Describes the Lambert grid with the reference point at (xs, ys), as at the second stcm1p call,
// and puts the caller's value in the kReserved slot.
common::GridValues ElvorinRemap::grids(float reserved) const {
    const float xs = static_cast<float>(nxp_ + 1) * 0.5f;
    const float ys = static_cast<float>(nyp_ + 1) * 0.5f;
    common::GridValues v = common::lambert_values(
        {.pole_lat = 0.0f, .pole_lon = clon_, .ref_lat = clat_, .ref_lon = clon_, .grid_size = res_, .cone = clat_},
        {.x = xs, .y = ys, .lat = clat_, .lon = clon_});
    v[common::kReserved] = reserved;
    return v;
}

// The whole field is averaged to the other kind of point first. Each output point then reads the
// input itself where its chosen point is of the field's own kind, and the average otherwise.
void ElvorinRemap::remap(std::span<const float> input, bool wind, std::span<float> out) {
    const int nxe = grid_.nxe;
    const int nye = grid_.nye;
    if (wind) {
        wind_to_mass_points(input, averaged_, nxe, nye);
    } else {
        mass_to_wind_points(input, averaged_, nxe, nye);
    }
    // A wind component is at home on the wind points, any other field on
    // the mass points; elsewhere it takes the average.
    const std::uint8_t home = wind ? 1 : 0;
    for (int j = 1; j <= nyp_; ++j) {
        for (int i = 1; i <= nxp_; ++i) {
            const std::size_t k = static_cast<std::size_t>(j - 1) * static_cast<std::size_t>(nxp_) + (i - 1);
            // Columns are mirrored within each row, because x falls as the input column grows.
            // With nxp 5, i = 1 is written to column 5.
            const std::size_t reversed =
                static_cast<std::size_t>(j - 1) * static_cast<std::size_t>(nxp_) + static_cast<std::size_t>(nxp_ - i);
            out[reversed] = wind_[k] == home ? input[element_[k]] : averaged_[element_[k]];
        }
    }
}

void mass_to_wind_points(std::span<const float> mass, std::span<float> out, int nxe, int nye) {
    auto at = [&](int i, int j) {
        return mass[static_cast<std::size_t>(j - 1) * static_cast<std::size_t>(nxe) + static_cast<std::size_t>(i - 1)];
    };
    for (int j = 1; j <= nye; ++j) {
        for (int i = 1; i <= nxe; ++i) {
            // With nxe 4 and nye 3, only row 2 at columns 1 to 3 is averaged; each other point
            // keeps its own value.
            const bool inside = i <= nxe - 1 && j >= 2 && j <= nye - 1;
            out[static_cast<std::size_t>(j - 1) * static_cast<std::size_t>(nxe) + static_cast<std::size_t>(i - 1)] =
                inside ? 0.25f * (at(i, j) + at(i + 1, j) + at(i + 1, j + 1) + at(i + 1, j - 1)) : at(i, j);
        }
    }
}

void wind_to_mass_points(std::span<const float> wind, std::span<float> out, int nxe, int nye) {
    auto at = [&](int i, int j) {
        return wind[static_cast<std::size_t>(j - 1) * static_cast<std::size_t>(nxe) + static_cast<std::size_t>(i - 1)];
    };
    for (int j = 1; j <= nye; ++j) {
        for (int i = 1; i <= nxe; ++i) {
            // With nxe 4 and nye 3, only (2, 2) and (3, 2) are averaged.
            const bool inside = i >= 2 && i <= nxe - 1 && j >= 2 && j <= nye - 1;
            out[static_cast<std::size_t>(j - 1) * static_cast<std::size_t>(nxe) + static_cast<std::size_t>(i - 1)] =
                inside ? 0.25f * (at(i, j) + at(i - 1, j) + at(i, j + 1) + at(i, j - 1)) : at(i, j);
        }
    }
}

}  // namespace native::elvorin
