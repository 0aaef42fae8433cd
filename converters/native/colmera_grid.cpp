// colmera's input and output grids and the remapping between them.
#include "colmera_grid.h"

#include <algorithm>
#include <cmath>

#include "platform/fixed_format.h"
#include "platform/process.h"

namespace native::colmera {

namespace {

using platform::Stop;
namespace fmt = platform::fmt;

// The model's 12-km grid: the parent of every nest, and the steps taken
// when the grid description gives none.
constexpr int kParentNx = 954;
constexpr int kParentNy = 835;
constexpr float kParentDlmd = 0.126f;
constexpr float kParentDphd = 0.108f;
// The centre check in input_grid truncates toward zero before it compares, so a centre of 54.9,
// -106.9 still matches these values.
constexpr int kParentCentreLat = 54;
constexpr int kParentCentreLon = -106;

// Used only to log the steps in km: the parent's 0.126 and 0.108 degrees come out near 14.01 and
// 12.01 km.
constexpr float kKmPerDegree = 111.1984f;
// Km per degree over two rows: half the km of a degree of latitude.
constexpr float kResolutionFactor = 55.5992f;
// Where the provisional output grid puts the domain's centre.
constexpr float kProvisionalCentre = 500.0f;

// The integer part of a lattice coordinate, toward zero; beyond the range of
// any grid it stays far outside it.
long long integer_part(double v) {
    // The negated comparison also catches NaN, which fails it and takes the negative bound. Both
    // bounds lie far outside any grid, so outside() counts such a point as outside and index_maps
    // clamps it to the edge.
    if (!(std::fabs(v) < 1.0e12)) return v > 0 ? 1'000'000'000'000LL : -1'000'000'000'000LL;
    return static_cast<long long>(std::trunc(v));
}

// Callers throw the stop this builds, which carries the size found and the allowed range.
Stop size_stop(long long nxp, long long nyp) {
    return Stop::numbered(999)
        .line("Output grid size: ", nxp, nyp)
        .line("Output grid points allowed each way: ", kMinOutputPoints, "to", kMaxOutputPoints);
}

// Takes long long so that a size derived from floats is checked before it is narrowed to int.
bool size_allowed(long long n) { return n >= kMinOutputPoints && n <= kMaxOutputPoints; }

}  // namespace

// The order matters: input_grid fills in_, which position(), column() and row() read. output_grid
// needs position() and leaves parmap_ on the final grid, which the area check and index_maps then
// use.
BgridRemap::BgridRemap(const grib::Kgds& kgds, std::array<float, 4>& area, common::RunLog& log) {
    input_grid(kgds, log);
    output_grid(area, log);
    // The count of output points outside the input grid is tested on the final grid and kept for
    // index_maps' report.
    outside_ = check_output_area(
        parmap_, nxp_, nyp_, [&](int i, int j) { return outside(static_cast<float>(i), static_cast<float>(j)); }, log);
    index_maps(log);
}

// Mass point (i, j) is parent point (i0 + i - 1, j0 + j - 1). Scaled by the steps and shifted by
// the offsets, this gives a rotated latitude and longitude, which rgd2er turns into an earth
// position. For the parent grid, row J = 419 gives 419 * 0.108 - latoff = 0.
projection::GeoPoint BgridRemap::position(int i, int j, double half) const {
    return projection::rgd2er(in_.parms, in_.dphd * (in_.j0 + j - 1 + half) - in_.latoff,
                              in_.dlmd * (in_.i0 + i - 1 + half) - in_.lonoff);
}

void BgridRemap::input_grid(const grib::Kgds& g, common::RunLog& log) {
    // Words 2 and 3 are the point counts, 4 and 5 the first point, 7 and 8 the frame centre, and 9
    // and 10 the steps.
    in_.nxe = g(2);
    in_.nye = g(3);
    in_.clat = common::thousandths(g(7));
    in_.clon = common::thousandths(g(8));
    const float lat1 = common::thousandths(g(4));
    const float lon1 = common::thousandths(g(5));
    log.line("Input mass point positions array allocation: ", in_.nxe, in_.nye);
    log.line("Input vectory positions array allocation: ", in_.nxe, in_.nye);
    log.line("Input grid center: ", static_cast<float>(in_.clat), static_cast<float>(in_.clon));
    log.line("Input grid corner: ", lat1, lon1);

    float dphd = common::thousandths(g(9));
    float dlmd = common::thousandths(g(10));
    // If either step is zero, both are replaced with the parent's, even when the other was given.
    if (g(9) == 0 || g(10) == 0) {
        log.write("Warning: grid spacing not set, using 12-km default!");
        dphd = kParentDphd;
        dlmd = kParentDlmd;
    }
    // The parent is recognised by its exact size, its steps truncated to thousandths (126 and 108)
    // and its centre truncated to whole degrees; anything else is treated as a nest.
    const bool parent = in_.nxe == kParentNx && in_.nye == kParentNy &&
                        std::trunc(static_cast<double>(dlmd) * 1000.0) == 126.0 &&
                        std::trunc(static_cast<double>(dphd) * 1000.0) == 108.0 &&
                        std::trunc(in_.clat) == kParentCentreLat && std::trunc(in_.clon) == kParentCentreLon;
    if (parent) {
        in_.nxf = in_.nxe;
        in_.nyf = in_.nye;
    } else {
        log.write("Input grid does not match 12 km grid!");
        // The ratio is the parent step over the given one, rounded: a row step of 0.04 gives 2.7,
        // so 3. A step more than twice the parent's rounds to 0 and stops the run.
        const int rphi = nint(kParentDphd / dphd);
        const int rlam = nint(kParentDlmd / dlmd);
        log.line("Nest/Parent ratio (lat,lon): ", rphi, rlam);
        if (rphi < 1 || rlam < 1) {
            throw Stop::numbered(999)
                .line("Nest/Parent ratio (lat,lon): ", rphi, rlam)
                .line("Input grid steps too large for a nest of the 12 km grid (dLat, dLon): ", dphd, dlmd);
        }
        // The steps are snapped to exact fractions of the parent's, so 0.04 becomes 0.036, and the
        // lattice is the ratio times the parent size (3 gives 2862 by 2505).
        dphd = kParentDphd / static_cast<float>(rphi);
        dlmd = kParentDlmd / static_cast<float>(rlam);
        in_.nyf = rphi * kParentNy;
        in_.nxf = rlam * kParentNx;
    }
    in_.dphd = dphd;
    in_.dlmd = dlmd;
    log.line("dLon-DLMD:", dlmd, "   dLat-DPHD:", dphd);
    log.line("dLon-km  :", dlmd * kKmPerDegree, "   dLat-km  :", dphd * kKmPerDegree);

    in_.parms = projection::rstprm(in_.clat, in_.clon, 0.0);
    // This uses integer division. For the parent, (835 + 1) / 2 + 1 = 419 and (954 + 1) / 2 + 1 =
    // 478, so latoff is 45.252 and lonoff is 60.228, which puts parent point (478, 419) at the
    // frame centre.
    in_.latoff = static_cast<double>((in_.nyf + 1) / 2 + 1) * in_.dphd;
    in_.lonoff = static_cast<double>((in_.nxf + 1) / 2 + 1) * in_.dlmd;

    // The first point lies on the lattice; its position is given to a
    // thousandth of a degree, so its lattice coordinates come out a hair
    // off whole numbers, on either side: the nearest lattice point is it.
    const projection::GeoPoint first = projection::rer2gd(in_.parms, lat1, lon1);
    // These invert position() for point (1, 1), whose rotated longitude is dlmd * i0 - lonoff and
    // whose latitude is dphd * j0 - latoff.
    in_.i0 = nint((first.lon + in_.lonoff) / in_.dlmd);
    in_.j0 = nint((first.lat + in_.latoff) / in_.dphd);
    log.line("Input LL corner point I,J on RLL grid: ", in_.i0, in_.j0);

    // The corners are logged first for the mass points and then, after a blank line, for the wind
    // points.
    for (const double half : {0.0, 0.5}) {
        if (half > 0.0) log.write("");
        log_corner_points(log, in_.nxe, in_.nye, [&](int i, int j) {
            const projection::GeoPoint p = position(i, j, half);
            return std::pair<double, double>(p.lat, p.lon);
        });
    }
}

void BgridRemap::output_grid(std::array<float, 4>& area, common::RunLog& log) {
    // The centre input point uses integer division: 954 by 835 points give (477, 418).
    const int ic = (in_.nxe + 1) / 2;
    const int jc = (in_.nye + 1) / 2;
    log.line("Temporary output grid center x,y: ", ic, jc);
    const float rows = static_cast<float>(position(ic, jc + 1).lat - position(ic, jc - 1).lat);
    // This gives km per row. If the two rows at the centre column span 0.216 degrees, 0.216 *
    // 55.5992 is about 12.01, so res is 12. A span under about 0.009 degrees rounds to 0 and stops
    // the run.
    const int res = nint(rows * kResolutionFactor);
    log.line("Output grid resolution: ", res);
    if (res < 1) {
        throw Stop::numbered(999)
            .line("Output grid resolution below 1 km: ", res)
            .line("Input row step (degrees): ", static_cast<float>(in_.dphd));
    }
    res_ = static_cast<float>(res);

    // A provisional grid with the domain's centre at (500, 500).
    const projection::GeoPoint centre = position(ic, jc);
    // The centre is rounded to whole degrees, and the same latitude serves as the cone value, as
    // grids() also reports.
    clat_ = static_cast<float>(nint(centre.lat));
    clon_ = static_cast<float>(nint(centre.lon));
    projection::stlmbr(parmap_, clat_, clon_);
    // Point (500, 500) is anchored at that centre with spacing res_. square_search and the
    // subgrid's corners are measured on this provisional grid.
    projection::stcm1p(parmap_, kProvisionalCentre, kProvisionalCentre, clat_, clon_, clat_, clon_, res_, 0.0f);
    log.line("Output grid center lat,lon: ", clat_, clon_);

    // When all four values are 0, the square search is used; otherwise the area is read as
    // lower-left lat, lon and upper-right lat, lon.
    const bool square = std::all_of(area.begin(), area.end(), [](float v) { return v == 0.0f; });
    if (square) {
        square_search(area, log);
    } else {
        float x1 = 0, y1 = 0, x2 = 0, y2 = 0;
        projection::cll2xy(parmap_, area[0], area[1], x1, y1);
        projection::cll2xy(parmap_, area[2], area[3], x2, y2);
        log.line("Subgrid corner (lat,lon): ", area[0], area[1], area[2], area[3]);
        log.line("Subgrid corner pts (x,y): ", x1, y1, x2, y2);
        const float xc = (x1 + x2) / 2.0f;
        const float yc = (y1 + y2) / 2.0f;
        // The size is the rounded span plus one: corners at x 480.2 and 560.9 give nint(80.7) + 1
        // = 82.
        const long long nxp = static_cast<long long>(nint(x2 - x1)) + 1;
        const long long nyp = static_cast<long long>(nint(y2 - y1)) + 1;
        if (!size_allowed(nxp) || !size_allowed(nyp)) throw size_stop(nxp, nyp);
        nxp_ = static_cast<int>(nxp);
        nyp_ = static_cast<int>(nyp);
        float lat = 0, lon = 0;
        projection::cxy2ll(parmap_, xc, yc, lat, lon);
        log.line("Output grid center: ", xc, yc, lat, lon);
        // The final grid is centred on the subgrid's middle rounded to whole degrees, so its
        // corners need not fall exactly on the area's.
        clat_ = static_cast<float>(nint(lat));
        clon_ = static_cast<float>(nint(lon));
    }

    // The final grid: its centre point at (clat, clon).
    const float xs = static_cast<float>(nxp_ + 1) * 0.5f;
    const float ys = static_cast<float>(nyp_ + 1) * 0.5f;
    // From here on, parmap_ describes the final grid, which the area check, index_maps and rotate
    // use.
    projection::stlmbr(parmap_, clat_, clon_);
    projection::stcm1p(parmap_, xs, ys, clat_, clon_, clat_, clon_, res_, 0.0f);
    log.line("Output grid center: ", xs, ys, clat_, clon_);
}

// The grid point is mapped to earth, then into the rotated frame, then to input indices. Because
// the integer part goes toward zero, a column of 0.5 counts as outside, while nxe + 0.9 counts as
// inside.
bool BgridRemap::outside(float x, float y) const {
    float lat = 0, lon = 0;
    projection::cxy2ll(parmap_, x, y, lat, lon);
    const projection::GeoPoint r = projection::rer2gd(in_.parms, lat, lon);
    const long long i = integer_part(column(r.lon));
    const long long j = integer_part(row(r.lat));
    return i < 1 || i > in_.nxe || j < 1 || j > in_.nye;
}

void BgridRemap::square_search(std::array<float, 4>& area, common::RunLog& log) {
    const projection::GeoPoint corner = position(1, 1);
    area[0] = static_cast<float>(corner.lat);
    area[1] = static_cast<float>(corner.lon);
    float x1 = 0, y1 = 0;
    projection::cll2xy(parmap_, area[0], area[1], x1, y1);
    // The start is the size of a square centred on (500, 500) that reaches the first mass point.
    // With x1 = 420.3 and y1 = 455.8, the sizes are 159 and 88, so n = 160.
    const long long n =
        std::max(integer_part(2.0f * (kProvisionalCentre - x1)), integer_part(2.0f * (kProvisionalCentre - y1))) + 1;
    log.line("Number x,y: ", n, n);
    // Each pass tests the edges of a square two points smaller; a start
    // beyond the largest grid allowed would only search squares that are
    // refused anyway, for a long time.
    if (n > kMaxOutputPoints) throw size_stop(n, n);

    // size starts two above n, so the first pass tests n itself. The (n + 2) / 2 passes step it
    // down by 2, ending at 0 for even n or 1 for odd n if no square passes.
    long long size = n + 2;
    float x2 = 0, y2 = 0;
    for (long long pass = (n + 2) / 2; pass >= 1; --pass) {
        size -= 2;
        // A square of size s spans 500 ± (s - 1) / 2; for 160 that is 420.5 to 579.5.
        x1 = kProvisionalCentre - static_cast<float>(size - 1) / 2.0f;
        y1 = x1;
        x2 = x1 + static_cast<float>(size - 1);
        y2 = y1 + static_cast<float>(size - 1);
        // area takes the corners of each square, so after the loop it holds the last square
        // tested.
        projection::cxy2ll(parmap_, x1, y1, area[0], area[1]);
        projection::cxy2ll(parmap_, x2, y2, area[2], area[3]);

        // The whole-numbered points from just above the low edge up to the high edge are tested,
        // so 420.5 to 579.5 tests 421 to 579. Corners are tested by both loops, so count can
        // exceed the number of distinct edge points.
        const long long first_x = integer_part(x1) + 1, last_x = integer_part(x2);
        const long long first_y = integer_part(y1) + 1, last_y = integer_part(y2);
        long long count = 0;
        for (long long y = first_y; y <= last_y; ++y) {
            for (const long long x : {first_x, last_x}) {
                count += outside(static_cast<float>(x), static_cast<float>(y)) ? 1 : 0;
            }
        }
        for (long long x = first_x; x <= last_x; ++x) {
            for (const long long y : {first_y, last_y}) {
                count += outside(static_cast<float>(x), static_cast<float>(y)) ? 1 : 0;
            }
        }
        // Only edge points are tested, and the first square with none outside ends the search.
        if (count == 0) break;
        log.line(count, " points outside of the input grid, pass = ", pass);
    }
    log.write(fmt::Line().A(" Number x,y: ").I(size, 5).I(size, 5).str());
    log.write(fmt::Line()
                  .A(" Grid limits -g (lat,lon): ")
                  .F(area[0], 10, 2)
                  .F(area[1], 10, 2)
                  .F(area[2], 10, 2)
                  .F(area[3], 10, 2)
                  .str());
    log.write(
        fmt::Line().A(" Grid corner points (x,y): ").F(x1, 10, 2).F(y1, 10, 2).F(x2, 10, 2).F(y2, 10, 2).str());
    if (!size_allowed(size)) throw size_stop(size, size);
    nxp_ = static_cast<int>(size);
    nyp_ = static_cast<int>(size);
}

void BgridRemap::index_maps(common::RunLog& log) {
    log.line("Final output grid allocation: ", nxp_, nyp_);
    map_ = allocate<std::uint32_t>("Output grid allocation error: ", points(), nxp_, nyp_, 999);
    cosa_ = allocate<double>("Output grid allocation error: ", points(), nxp_, nyp_, 999);
    sina_ = allocate<double>("Output grid allocation error: ", points(), nxp_, nyp_, 999);
    for (int j = 1; j <= nyp_; ++j) {
        for (int i = 1; i <= nxp_; ++i) {
            float lat = 0, lon = 0;
            // Output point (i, j), numbered from 1, goes to earth coordinates and then to the
            // rotated frame; rg2mpd also gives the turn between the two frames there.
            projection::cxy2ll(parmap_, static_cast<float>(i), static_cast<float>(j), lat, lon);
            const projection::TurnedPoint t = projection::rg2mpd(in_.parms, lat, lon);
            // The integer part picks the input point at or below the position in both indices.
            // Clamping then gives points outside the grid an edge point instead.
            const long long mi = integer_part(column(t.point.lon));
            const long long mj = integer_part(row(t.point.lat));
            const long long ci = std::clamp<long long>(mi, 1, in_.nxe);
            const long long cj = std::clamp<long long>(mj, 1, in_.nye);
            // Both arrays run row by row from the south-west, so input point (10, 3) of a grid 954
            // wide is element 2 * 954 + 9 = 1917.
            const std::size_t k = static_cast<std::size_t>(j - 1) * static_cast<std::size_t>(nxp_) + (i - 1);
            map_[k] = static_cast<std::uint32_t>((cj - 1) * in_.nxe + (ci - 1));
            cosa_[k] = t.cosa;
            sina_[k] = t.sina;
            // The angle is logged once, at the north-west corner.
            if (i == 1 && j == nyp_) log.line("Rotation angle at (1,NYP) = ", t.angle);
        }
    }
    // The outside count comes from the constructor's area check, which was made on this same final
    // grid.
    report_outside(outside_, static_cast<long long>(points()), log);
}

common::GridValues BgridRemap::grids() const {
    // These are the same centre point and Lambert values as the final setup in output_grid, so the
    // grid described matches the maps.
    const float xs = static_cast<float>(nxp_ + 1) * 0.5f;
    const float ys = static_cast<float>(nyp_ + 1) * 0.5f;
    return common::lambert_values(
        {.pole_lat = clat_, .pole_lon = clon_, .ref_lat = clat_, .ref_lon = clon_, .grid_size = res_, .cone = clat_},
        {.x = xs, .y = ys, .lat = clat_, .lon = clon_});
}

void BgridRemap::scalar(std::span<const float> input, std::span<float> out) const {
    // out must hold map_.size() values, and input must reach every index in map_, which can be as
    // high as nxe * nye - 1.
    for (std::size_t k = 0; k < map_.size(); ++k) out[k] = input[map_[k]];
}

// Winds share the index map: the wind point taken is the one in the mass point's cell.
void BgridRemap::wind(std::span<const float> input, std::span<float> out) const { scalar(input, out); }

// u and v must already be on the output grid, indexed as map_. They are first turned by the stored
// angle to earth east and north, then cc2gxy turns them to the grid's axes and writes them back in
// place.
void BgridRemap::rotate(std::span<float> u, std::span<float> v) const {
    for (int j = 1; j <= nyp_; ++j) {
        for (int i = 1; i <= nxp_; ++i) {
            const std::size_t k = static_cast<std::size_t>(j - 1) * static_cast<std::size_t>(nxp_) + (i - 1);
            const double ur = u[k];
            const double vr = v[k];
            const auto ue = static_cast<float>(ur * cosa_[k] + vr * sina_[k]);
            const auto ve = static_cast<float>(vr * cosa_[k] - ur * sina_[k]);
            projection::cc2gxy(parmap_, static_cast<float>(i), static_cast<float>(j), ue, ve, u[k], v[k]);
        }
    }
}

}  // namespace native::colmera
