// brivant's input and output grids and the remapping between them.
#include "brivant_grid.h"

#include <algorithm>
#include <new>
#include <string>

#include "platform/process.h"

namespace native::brivant {

namespace {

using platform::Stop;

// Km per degree of latitude on the earth of the projections, and the
// factor of the resolution rule (three quarters of it, over the two rows
// between which the latitude difference is taken).
constexpr float kKmPerDegree = 111.1984f;
constexpr float kResolutionFactor = 83.3988f;

// Where the provisional output grid puts the input domain's centre.
constexpr float kProvisionalCentre = 500.0f;

// Each grid array of this file goes through here, so an allocation failure stops with status 999,
// like the other set-up failures.
std::vector<float> allocate(const char* message, std::size_t count, int nx, int ny) {
    return native::allocate<float>(message, count, nx, ny, 999);
}

struct XY {
    float x = 0, y = 0;
};

}  // namespace

// The steps run in an order later ones rely on. Input positions and rotation terms come first.
// Then output_grid sets res_, clat_, clon_, parmap_, nxp_ and nyp_, which check_output_area and
// index_maps read. The position arrays tlat, tlon, vlat and vlon are local and freed on return;
// only dray_, cray_ and the index maps are kept.
EgridRemap::EgridRemap(const grib::Kgds& kgds, const std::array<float, 4>& area, common::RunLog& log) {
    grid_.nxe = kgds(2);
    grid_.nye = kgds(3);
    grid_.clatd = common::thousandths(kgds(7));
    grid_.clond = common::thousandths(kgds(8));
    grid_.dphd = common::thousandths(kgds(9));
    grid_.dlmd = common::thousandths(kgds(10));
    const int nxe = grid_.nxe;
    const int nye = grid_.nye;
    const std::size_t npts = static_cast<std::size_t>(nxe) * static_cast<std::size_t>(nye);

    // Positions of the mass and wind points and the rotation terms.
    std::vector<float> tlat = allocate("Allocate Error TLAT: ", npts, nxe, nye);
    std::vector<float> tlon = allocate("Allocate Error TLON: ", npts, nxe, nye);
    log.line("Input mass point positions array allocation: ", nxe, nye);
    std::vector<float> vlat = allocate("Allocate Error VLAT: ", npts, nxe, nye);
    std::vector<float> vlon = allocate("Allocate Error VLON: ", npts, nxe, nye);
    log.line("Input vectory positions array allocation: ", nxe, nye);
    dray_ = allocate("Allocate Error DRAY: ", npts, nxe, nye);
    cray_ = allocate("Allocate Error CRAY: ", npts, nxe, nye);
    log.line("Input wind rotation angles array allocation: ", nxe, nye);
    log.line("Input grid center: ", grid_.clatd, grid_.clond);
    log.line("dLon-DLMD:", grid_.dlmd, "   dLat-DPHD:", grid_.dphd);
    log.line("dLon-km  :", grid_.dlmd * kKmPerDegree, "   dLat-km  :", grid_.dphd * kKmPerDegree);

    // Element (i, j) of the arrays is the west-counted column i, but the transforms take
    // east-counted columns: with nxe = 100, array column 1 is transform column 100.
    for (int j = 1; j <= nye; ++j) {
        for (int i = 1; i <= nxe; ++i) {
            const std::size_t k = static_cast<std::size_t>(j - 1) * static_cast<std::size_t>(nxe) + (i - 1);
            const projection::LatLon mass = projection::gmp2ll(grid_, nxe + 1 - i, j);
            const projection::LatLon wind = projection::gwp2ll(grid_, nxe + 1 - i, j);
            tlat[k] = mass.lat;
            tlon[k] = mass.lon;
            vlat[k] = wind.lat;
            vlon[k] = wind.lon;
        }
    }
    // rotlat fills dray_ and cray_ from the wind-point positions; rotate reads them later through
    // wind_map_.
    if (!projection::rotlat(nxe, nye, grid_.clatd, grid_.clond, vlat, vlon, dray_, cray_)) {
        throw Stop::numbered(999).line("Wind rotation terms not computed for the input grid: ", nxe, nye);
    }

    log_corner_points(log, nxe, nye, [&](int i, int j) {
        const std::size_t k = static_cast<std::size_t>(j - 1) * static_cast<std::size_t>(nxe) + (i - 1);
        return std::pair<double, double>(tlat[k], tlon[k]);
    });

    output_grid(tlat, tlon, area, log);
    // The count is taken on the final grid, so output_grid must have run first; the index maps are
    // sized only after this check.
    const long long outside = check_output_area(parmap_, nxp_, nyp_, grid_, log);
    report_outside(outside, static_cast<long long>(points()), log);
    index_maps();
    log.line("Final output grid allocation: ", nxp_, nyp_);
}

void EgridRemap::output_grid(std::span<const float> tlat, std::span<const float> tlon,
                             const std::array<float, 4>& area, common::RunLog& log) {
    const int nxe = grid_.nxe;
    const int nye = grid_.nye;
    auto at = [&](std::span<const float> a, int i, int j) {
        return a[static_cast<std::size_t>(j - 1) * static_cast<std::size_t>(nxe) + static_cast<std::size_t>(i - 1)];
    };

    // The middle row and column, rounded up: nxe = 101 gives 51, and nxe = 100 gives 50.
    const int ic = (nxe + 1) / 2;
    const int jc = (nye + 1) / 2;
    log.line("Temporary output grid center x,y: ", ic, jc);
    // The latitude gap across the two rows around the centre, times 83.3988, rounded, less 1. A
    // gap of 0.12 degrees gives 83.3988 * 0.12 = 10.008, which rounds to 10, so res is 9 km.
    const int res = nint(kResolutionFactor * (at(tlat, ic, jc + 1) - at(tlat, ic, jc - 1))) - 1;
    log.line("Output grid resolution: ", res);
    if (res < 1) {
        throw Stop::numbered(999)
            .line("Output grid resolution below 1 km: ", res)
            .line("Input row step (degrees): ", grid_.dphd);
    }
    res_ = static_cast<float>(res);

    // A provisional grid with the domain's centre at (500, 500).
    clat_ = static_cast<float>(nint(at(tlat, ic, jc)));
    clon_ = static_cast<float>(nint(at(tlon, ic, jc)));
    projection::stlmbr(parmap_, clat_, clon_);
    projection::stcm1p(parmap_, kProvisionalCentre, kProvisionalCentre, clat_, clon_, clat_, clon_, res_, 0.0f);
    log.line("Output grid center lat,lon: ", clat_, clon_);

    auto project = [&](float lat, float lon) {
        XY p;
        projection::cll2xy(parmap_, lat, lon, p.x, p.y);
        return p;
    };

    // Only four exact zeros mean the whole domain; any other values are taken as the lower-left
    // and upper-right corners.
    const bool whole_domain = std::all_of(area.begin(), area.end(), [](float v) { return v == 0.0f; });
    float x1 = 0, y1 = 0, x2 = 0, y2 = 0;
    if (!whole_domain) {
        const XY lower_left = project(area[0], area[1]);
        const XY upper_right = project(area[2], area[3]);
        x1 = lower_left.x;
        y1 = lower_left.y;
        x2 = upper_right.x;
        y2 = upper_right.y;
        log.line("Subgrid corners: ", area[0], area[1], area[2], area[3]);
        log.line("Subgrid corner points: ", x1, y1, x2, y2);
        // The new centre is the midpoint of the projected corners, turned back to latitude and
        // longitude and rounded to whole degrees; after that the corners set only the size, not
        // the position.
        const float xm = (x1 + x2) / 2.0f;
        const float ym = (y1 + y2) / 2.0f;
        float lat = 0, lon = 0;
        projection::cxy2ll(parmap_, xm, ym, lat, lon);
        log.line("Output grid center: ", xm, ym, lat, lon);
        clat_ = static_cast<float>(nint(lat));
        clon_ = static_cast<float>(nint(lon));
    } else {
        auto mass = [&](int i, int j) { return project(at(tlat, i, j), at(tlon, i, j)); };
        // With columns counted from the west, c1 is the south-west corner, c2 the north-east, c3
        // the south-east and c4 the north-west; bottom and top are the middle points of the south
        // and north rows.
        const XY c3 = mass(nxe, 1);
        const XY c4 = mass(1, nye);
        const XY c1 = mass(1, 1);
        const XY c2 = mass(nxe, nye);
        const XY bottom = mass(ic, 1);
        const XY top = mass(ic, nye);
        log.line("Corner XY3: ", c3.x, c3.y);
        log.line("Corner XY4: ", c4.x, c4.y);
        log.line("Corner XY1: ", c1.x, c1.y);
        log.line("Corner XY2: ", c2.x, c2.y);
        // The largest rectangle of the provisional grid inside the domain
        // that these points allow.
        x1 = std::max(c1.x, c4.x);
        x2 = std::min(c2.x, c3.x);
        y1 = std::max({c1.y, bottom.y, c3.y});
        y2 = std::min({c2.y, c4.y, top.y});
        log.line("Full grid corner points: ", x1, x2, std::max(bottom.y, c3.y), y1, std::min(c4.y, top.y), y2);
    }
    // Width and height in provisional grid units of res_ km, rounded, plus one for the first
    // point: x2 - x1 = 398.6 gives 399 + 1 = 400 points. The count is held in long long so the
    // range check sees it before it narrows to int.
    const long long nxp = static_cast<long long>(nint(x2 - x1)) + 1;
    const long long nyp = static_cast<long long>(nint(y2 - y1)) + 1;
    if (nxp < kMinOutputPoints || nyp < kMinOutputPoints || nxp > kMaxOutputPoints || nyp > kMaxOutputPoints) {
        throw Stop::numbered(999)
            .line("Output grid size: ", nxp, nyp)
            .line("Output grid points allowed each way: ", kMinOutputPoints, "to", kMaxOutputPoints);
    }
    nxp_ = static_cast<int>(nxp);
    nyp_ = static_cast<int>(nyp);

    // The final grid: its centre point at (clat, clon).
    const float xs = static_cast<float>(nxp_ + 1) / 2.0f;
    const float ys = static_cast<float>(nyp_ + 1) / 2.0f;
    projection::stlmbr(parmap_, clat_, clon_);
    projection::stcm1p(parmap_, xs, ys, clat_, clon_, clat_, clon_, res_, 0.0f);
    log.line("Output grid center: ", xs, ys, clat_, clon_);
}

// Each output point is taken back to latitude and longitude, then to its nearest mass and wind
// points. The maps store flat input elements, so scalar, wind and rotate are plain lookups.
void EgridRemap::index_maps() {
    try {
        mass_map_.resize(points());
        wind_map_.resize(points());
    } catch (const std::bad_alloc&) {
        throw Stop::numbered(999).line("Output grid allocation error: ", 1, nxp_, nyp_);
    }
    const std::int64_t nxe = grid_.nxe;
    const std::int64_t nye = grid_.nye;
    // Turns a transform column back into a west-counted array column and clamps both indices into
    // the grid. With nxe = 100, transform column 0 gives 101, clamped to 100, so a point beyond
    // the edge takes the edge point.
    auto element = [&](const projection::GridIndex& p) {
        const std::int64_t i = std::clamp<std::int64_t>(nxe + 1 - p.i, 1, nxe);
        const std::int64_t j = std::clamp<std::int64_t>(p.j, 1, nye);
        return static_cast<std::uint32_t>((j - 1) * nxe + (i - 1));
    };
    for (int j = 1; j <= nyp_; ++j) {
        for (int i = 1; i <= nxp_; ++i) {
            float lat = 0, lon = 0;
            projection::cxy2ll(parmap_, static_cast<float>(i), static_cast<float>(j), lat, lon);
            const auto mass = projection::ll2gmp(grid_, lat, lon);
            const auto wind = projection::ll2gwp(grid_, lat, lon);
            if (!mass || !wind) {
                throw Stop::numbered(999).line("Output point not placed on the input grid: ", i, j, lat, lon);
            }
            const std::size_t k = static_cast<std::size_t>(j - 1) * static_cast<std::size_t>(nxp_) + (i - 1);
            mass_map_[k] = element(*mass);
            wind_map_[k] = element(*wind);
        }
    }
}

// The same definition as the final stcm1p in output_grid: point (xs, ys) at (clat_, clon_) with
// res_ spacing, and clat_ also passed as cone.
common::GridValues EgridRemap::grids() const {
    const float xs = static_cast<float>(nxp_ + 1) / 2.0f;
    const float ys = static_cast<float>(nyp_ + 1) / 2.0f;
    return common::lambert_values(
        {.pole_lat = clat_, .pole_lon = clon_, .ref_lat = clat_, .ref_lon = clon_, .grid_size = res_, .cone = clat_},
        {.x = xs, .y = ys, .lat = clat_, .lon = clon_});
}

// out must hold points() values, and input the nxe * nye values of a field in message order; each
// output value is copied, not interpolated.
void EgridRemap::scalar(std::span<const float> input, std::span<float> out) const {
    for (std::size_t k = 0; k < mass_map_.size(); ++k) out[k] = input[mass_map_[k]];
}

void EgridRemap::wind(std::span<const float> input, std::span<float> out) const {
    for (std::size_t k = 0; k < wind_map_.size(); ++k) out[k] = input[wind_map_[k]];
}

// u and v must already be on the output grid, mapped through wind. The terms of the wind point
// each output point was taken from turn the pair to earth orientation, and cc2gxy then turns it at
// (i, j) to the output grid's orientation. With c = 1 and s = 0 the first step leaves the pair
// unchanged.
void EgridRemap::rotate(std::span<float> u, std::span<float> v) const {
    for (int j = 1; j <= nyp_; ++j) {
        for (int i = 1; i <= nxp_; ++i) {
            const std::size_t k = static_cast<std::size_t>(j - 1) * static_cast<std::size_t>(nxp_) + (i - 1);
            const float c = dray_[wind_map_[k]];
            const float s = cray_[wind_map_[k]];
            const float ue = c * u[k] + s * v[k];
            const float ve = c * v[k] - s * u[k];
            projection::cc2gxy(parmap_, static_cast<float>(i), static_cast<float>(j), ue, ve, u[k], v[k]);
        }
    }
}

}  // namespace native::brivant
