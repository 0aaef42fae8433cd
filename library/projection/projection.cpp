// Conformal projections. The grids that the converters write are defined by
// this arithmetic, so each routine keeps a fixed precision: steps marked
// single precision round every operation to float in the order written;
// routines that work in double precision inside round only their results.
// Every constant is a single-precision number, also where it enters double
// arithmetic (the float widened, not the double of the same fraction).
#include "projection/projection.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>

#include "platform/process.h"

namespace projection {
namespace {

constexpr float kDegToRad = 0.017453292f;
// One unit in the last place below the float nearest to 180/pi.
constexpr float kRadToDeg = 57.2957763671875f;
constexpr float kEarthRadiusKm = 6371.2f;

// Series coefficients: the floats nearest to the fractions they stand for.
constexpr float kSixth = 0.16666667f;
constexpr float kTwentieth = 0.05f;
constexpr float kOneIn42 = 0.023809524f;
constexpr float kTwelfth = 0.083333336f;
constexpr float kThirtieth = 0.033333335f;
constexpr float kOneIn56 = 0.017857144f;
constexpr float kThird = 0.33333334f;
constexpr float kFifth = 0.2f;
constexpr float kSeventh = 0.14285715f;

// Thresholds.
constexpr float kPoleSine = 0.99999f;      // sine beyond which a point is on the cone's pole
constexpr float kSizePoleLat = 89.995f;    // latitude beyond which cgszll answers for the pole
// Latitude up to which cgszll takes the sine and cosine in single precision.
// Nearer the pole the single-precision sine keeps too few digits of 1 - |s|:
// the grid size drifts by per cents and turns infinite within 0.02 degrees.
constexpr float kSingleSizeLat = 89.0f;
constexpr float kPolarGamma = 0.9999f;     // cone constant of a polar stereographic cone
constexpr float kNearPole = 0.001f;        // normalised distance at which cc2gxy works from lat-lon

constexpr double wide(float v) { return static_cast<double>(v); }

}  // namespace

float cspanf(float value, float a, float b) {
    const float lo = std::min(a, b);
    const float hi = std::max(a, b);
    const float r = std::fmod(value - lo, hi - lo);
    return r <= 0.0f ? hi + r : lo + r;
}

float eqvlat(float lat1, float lat2) {
    // Single precision.
    const float s1 = std::sin(kDegToRad * lat1);
    const float s2 = std::sin(kDegToRad * lat2);

    // A cone secant at a pole degenerates into the polar cone there; both
    // logarithms below would be infinite.
    const bool north = s1 >= 1.0f || s2 >= 1.0f;
    const bool south = s1 <= -1.0f || s2 <= -1.0f;
    if (north && south) return std::numeric_limits<float>::quiet_NaN();
    if (north) return 90.0f;
    if (south) return -90.0f;

    float a;
    float b;
    if (std::fabs(s1 - s2) > 0.001f) {
        a = std::log((1.0f - s1) / (1.0f - s2));
        b = std::log((1.0f + s1) / (1.0f + s2));
    } else {
        // Series of both logarithms with their common factor (s2 - s1)
        // divided out, for two latitudes close together.
        const float t1 = (s1 - s2) / (2.0f - s1 - s2);
        const float t2 = (s1 - s2) / (2.0f + s1 + s2);
        a = 2.0f / (2.0f - s1 - s2) *
            (1.0f + t1 * t1 * (kThird + t1 * t1 * (kFifth + kSeventh * t1 * t1)));
        b = -2.0f / (2.0f + s1 + s2) *
            (1.0f + t2 * t2 * (kThird + t2 * t2 * (kFifth + kSeventh * t2 * t2)));
    }
    return std::asin((a + b) / (a - b)) / kDegToRad;
}

void stlmbr(Parmap& parmap, float tangent_lat, float reference_lon) {
    parmap[0] = std::sin(kDegToRad * tangent_lat);
    parmap[1] = cspanf(reference_lon, -180.0f, 180.0f);
    parmap[2] = 0.0f;
    parmap[3] = 0.0f;
    parmap[4] = 1.0f;
    parmap[5] = 0.0f;
    parmap[6] = kEarthRadiusKm;

    const float gamma = parmap[0];
    float xi;
    float eta;
    cnllxy(parmap, 89.0f, parmap[1], xi, eta);
    parmap[7] = (eta + eta) - (gamma * eta) * eta;
    cnllxy(parmap, -89.0f, parmap[1], xi, eta);
    parmap[8] = (eta + eta) - (gamma * eta) * eta;
}

void cnllxy(const Parmap& parmap, float lat, float lon, float& xi, float& eta) {
    // Double precision inside.
    const double gamma = parmap[0];
    const double dl = wide(cspanf(lon - parmap[1], -180.0f, 180.0f)) * wide(kDegToRad);
    const float g = static_cast<float>(gamma * dl);

    // The longitude's share of the position: xi = (1 - gamma*f)*S across the
    // reference meridian, gamma*(1 - gamma*f)*C added along it. Series where
    // gamma times the longitude difference is small (always on Mercator).
    double s_off;
    double c_off;
    if (std::fabs(g) < 0.01f) {
        const float g2_single = g * g;
        const double g2 = g2_single;
        s_off = dl * (1.0 - wide(kSixth) * g2 *
                                (1.0 - wide(kTwentieth) * g2 * (1.0 - wide(kOneIn42) * g2)));
        c_off = dl * dl * 0.5 *
                (1.0 - wide(kTwelfth) * g2 *
                           (1.0 - wide(kThirtieth) * g2 * (1.0 - wide(kOneIn56) * g2)));
    } else {
        s_off = wide(std::sin(g)) / gamma;
        c_off = (1.0 - wide(std::cos(g))) / gamma / gamma;
    }

    const double s = std::sin(wide(lat) * wide(kDegToRad));
    // Close to the cone's own pole every point is the pole. Close to the
    // opposite pole the formulas below run off toward infinity, which is
    // where that pole lies on the plane; Mercator has both poles there.
    if ((gamma > 0.0 && s >= wide(kPoleSine)) || (gamma < 0.0 && s <= -wide(kPoleSine))) {
        xi = 0.0f;
        eta = static_cast<float>(1.0 / gamma);
        return;
    }

    const double u = 0.5 * std::log((1.0 + s) / (1.0 - s));  // isometric latitude
    const double gu = gamma * u;
    double f_wide;
    if (std::fabs(gu) < wide(0.001f)) {
        f_wide = u * (1.0 - 0.5 * gu * (1.0 - wide(kThird) * gu * (1.0 - 0.25 * gu)));
    } else {
        f_wide = (1.0 - std::exp(-gu)) / gamma;
    }
    const double f = static_cast<float>(f_wide);

    xi = static_cast<float>((1.0 - gamma * f) * s_off);
    eta = static_cast<float>(f + gamma * (1.0 - gamma * f) * c_off);
}

void cnxyll(const Parmap& parmap, float xi, float eta, float& lat, float& lon) {
    // Double precision inside.
    const double gamma = parmap[0];
    const double x = xi;
    const double e = eta;

    // rho = 2*eta - gamma*(xi*xi + eta*eta): gamma*rho reaches 1 at the pole.
    const double rho = e + e * (1.0 - gamma * e) - x * (gamma * x);
    const double grho = gamma * rho;
    if (grho >= 1.0) {
        lat = gamma < 0.0 ? -90.0f : 90.0f;
        lon = 90.0f + lat;
        return;
    }

    // Isometric latitude.
    double u;
    if (std::fabs(grho) < wide(0.01f)) {
        const double b = 2.0 - grho;
        const double q = grho / b;
        const double t2 = q * q;
        u = (rho / b) * (1.0 + t2 * (wide(kThird) + t2 * (wide(kFifth) + wide(kSeventh) * t2)));
    } else {
        u = 0.5 * std::log(1.0 - grho) / (-gamma);
    }

    const double t = std::exp(-std::fabs(u));
    const float magnitude = static_cast<float>(std::atan2((1.0 - t) * (1.0 + t), 2.0 * t));
    lat = magnitude * kRadToDeg;  // single precision
    if (u < 0.0) lat = -lat;

    const double ng = 1.0 - gamma * e;
    double dl;
    if (wide(0.01f) * ng > std::fabs(gamma * x)) {
        const double q = gamma * x / ng;
        const double r2 = q * q;
        dl = (x / ng) * (1.0 - r2 * (wide(kThird) - (wide(kFifth) - wide(kSeventh) * r2) * r2));
    } else {
        dl = std::atan2(gamma * x, ng) / gamma;
    }
    lon = static_cast<float>(wide(parmap[1]) + dl * wide(kRadToDeg));
}

void cll2xy(const Parmap& parmap, float lat, float lon, float& x, float& y) {
    // Single precision.
    float xi;
    float eta;
    cnllxy(parmap, lat, lon, xi, eta);
    const float k = kEarthRadiusKm / parmap[6];
    x = (xi * parmap[4] + eta * parmap[5]) * k + parmap[2];
    y = k * (parmap[4] * eta - xi * parmap[5]) + parmap[3];
}

void cxy2ll(const Parmap& parmap, float x, float y, float& lat, float& lon) {
    // Single precision.
    const float dx = (x - parmap[2]) * parmap[6] / kEarthRadiusKm;
    const float dy = (y - parmap[3]) * parmap[6] / kEarthRadiusKm;
    const float xi = parmap[4] * dx - parmap[5] * dy;
    const float eta = dx * parmap[5] + parmap[4] * dy;
    cnxyll(parmap, xi, eta, lat, lon);
    lon = cspanf(lon, -180.0f, 180.0f);
}

bool beyond_pole(const Parmap& parmap, float x, float y) {
    const double gamma = parmap[0];
    if (!(std::fabs(gamma) < 1.0) || gamma == 0.0) return false;
    // The normalised position as cxy2ll takes it (single precision).
    const float dx = (x - parmap[2]) * parmap[6] / kEarthRadiusKm;
    const float dy = (y - parmap[3]) * parmap[6] / kEarthRadiusKm;
    const float xi = parmap[4] * dx - parmap[5] * dy;
    const float eta = dx * parmap[5] + parmap[4] * dy;
    // The way from the apex, gamma times (xi, eta - 1/gamma). Within
    // kNearPole of the apex (as in cc2gxy) the point is the pole, whichever
    // side rounding puts it on.
    const double across = gamma * wide(xi);
    const double along = 1.0 - gamma * wide(eta);
    if (std::sqrt(across * across + along * along) <= wide(kNearPole)) return false;
    // The angle around the apex, gamma times the longitude from the
    // reference meridian on the earth (cnxyll's), within (-pi, pi].
    const double angle = std::atan2(across, along);
    return std::fabs(angle) > std::fabs(gamma) * std::numbers::pi;
}

float cgszll(const Parmap& parmap, float lat, float /*lon*/) {
    const float gamma = parmap[0];

    if (std::fabs(lat) <= kSingleSizeLat) {
        // Sine and cosine in single precision; the isometric latitude and the
        // exponential in double.
        const float s = std::sin(kDegToRad * lat);
        const float c = std::cos(kDegToRad * lat);
        const double u = 0.5 * std::log((1.0 + wide(s)) / (1.0 - wide(s)));
        const float scaled_cos = c * parmap[6];  // single precision
        return static_cast<float>(wide(scaled_cos) * std::exp(wide(gamma) * u));
    }

    // Next to a pole: sine and cosine in double from the angle to the pole,
    // so that the cosine keeps its digits there and is exactly 0 on it.
    const double to_pole = (90.0 - std::fabs(wide(lat))) * wide(kDegToRad);
    const double c = std::sin(to_pole);
    const double abs_s = std::cos(to_pole);

    if (lat > kSizePoleLat) {
        if (gamma > kPolarGamma) return 2.0f * parmap[6];
        if (c <= 0.0) return 0.0f;
    } else if (lat < -kSizePoleLat) {
        if (gamma < -kPolarGamma) return 2.0f * parmap[6];
        if (c <= 0.0) return 0.0f;
    }

    // Isometric latitude as ln((1 + |s|)/c), free of the cancellation in
    // 1 - |s| that would leave nothing of it near the poles.
    double u = std::log((1.0 + abs_s) / c);
    if (lat < 0.0f) u = -u;

    const float scaled_cos = static_cast<float>(c) * parmap[6];  // single precision
    return static_cast<float>(wide(scaled_cos) * std::exp(wide(gamma) * u));
}

void stcm1p(Parmap& parmap, float x1, float y1, float lat1, float lon1,
            float size_lat, float size_lon, float grid_km, float orientation) {
    parmap[2] = 0.0f;
    parmap[3] = 0.0f;
    const float turn =
        (orientation - parmap[0] * cspanf(size_lon - parmap[1], -180.0f, 180.0f)) * kDegToRad;
    parmap[4] = std::cos(turn);
    parmap[5] = -std::sin(turn);
    parmap[6] = 1.0f;
    parmap[6] = parmap[6] * grid_km / cgszll(parmap, size_lat, parmap[1]);
    float x;
    float y;
    cll2xy(parmap, lat1, lon1, x, y);
    parmap[2] = parmap[2] - x + x1;
    parmap[3] = parmap[3] - y + y1;
}

bool stcm2p(Parmap& parmap, float x1, float y1, float lat1, float lon1,
            float x2, float y2, float lat2, float lon2) {
    // Single precision. Works on a copy so that a refused pair of anchors
    // leaves the caller's block as it was.
    Parmap grid = parmap;
    grid[2] = 0.0f;
    grid[3] = 0.0f;
    grid[5] = 0.0f;
    grid[4] = 1.0f;
    grid[6] = 1.0f;

    float p1x;
    float p1y;
    float p2x;
    float p2y;
    cll2xy(grid, lat1, lon1, p1x, p1y);
    cll2xy(grid, lat2, lon2, p2x, p2y);

    const float gdx = x1 - x2;
    const float gdy = y1 - y2;
    const float pdx = p1x - p2x;
    const float pdy = p1y - p2y;
    const float glen = std::sqrt(gdx * gdx + gdy * gdy);
    const float plen = std::sqrt(pdx * pdx + pdy * pdy);

    // Both distances divide below: two anchors on one grid point or one map
    // position fix no grid.
    if (!(glen > 0.0f) || !std::isfinite(glen)) {
        platform::say("Grid anchor points coincide:", x1, y1, x2, y2);
        return false;
    }
    if (!(plen > 0.0f) || !std::isfinite(plen)) {
        platform::say("Anchor points do not fix a grid on the map:", lat1, lon1, lat2, lon2);
        return false;
    }

    grid[4] = (pdx * gdx + gdy * pdy) / glen / plen;
    grid[5] = (gdx * pdy - gdy * pdx) / glen / plen;
    grid[6] = grid[6] * plen / glen;

    float x;
    float y;
    cll2xy(grid, lat1, lon1, x, y);
    grid[2] = x1 - x;
    grid[3] = y1 - y;
    parmap = grid;
    return true;
}

void cc2gll(const Parmap& parmap, float /*lat*/, float lon, float ue, float vn,
            float& ug, float& vg) {
    // The turn of a conformal cone depends on the longitude only. Double
    // precision inside.
    const double angle =
        -(wide(parmap[0]) * wide(cspanf(lon - parmap[1], -180.0f, 180.0f))) * wide(kDegToRad);
    const double s = std::sin(angle);
    const double c = std::cos(angle);
    // (a, b): north in grid axes.
    const double a = s * parmap[4] + c * parmap[5];
    const double b = c * parmap[4] - s * parmap[5];
    ug = static_cast<float>(b * ue + a * vn);
    vg = static_cast<float>(b * vn - a * ue);
}

void cc2gxy(const Parmap& parmap, float x, float y, float ue, float vn,
            float& ug, float& vg) {
    // Normalised offsets of the point, in grid axes (single precision).
    const float dx = (x - parmap[2]) * parmap[6] / kEarthRadiusKm;
    const float dy = (y - parmap[3]) * parmap[6] / kEarthRadiusKm;

    // North in grid axes: gamma times the way from the point to the cone's
    // pole (double precision).
    double a = wide(parmap[5]) - wide(parmap[0]) * dx;
    double b = wide(parmap[4]) - wide(parmap[0]) * dy;
    const double length = std::sqrt(a * a + b * b);
    if (length <= wide(kNearPole)) {
        // At or next to the pole that direction is lost: take it from the
        // point's longitude instead.
        float lat;
        float lon;
        cxy2ll(parmap, x, y, lat, lon);
        cc2gll(parmap, lat, lon, ue, vn, ug, vg);
        return;
    }
    a = a / length;
    b = b / length;
    ug = static_cast<float>(b * ue + a * vn);
    vg = static_cast<float>(b * vn - a * ue);
}

void rotate_to_grid(const Parmap& parmap, int nx, int ny, std::span<float> u, std::span<float> v) {
    const std::size_t points = std::min(u.size(), v.size());
    std::size_t k = 0;
    for (int j = 1; j <= ny; ++j) {
        for (int i = 1; i <= nx && k < points; ++i, ++k) {
            float ug = 0.0f;
            float vg = 0.0f;
            cc2gxy(parmap, static_cast<float>(i), static_cast<float>(j), u[k], v[k], ug, vg);
            u[k] = ug;
            v[k] = vg;
        }
    }
}

double great_circle_km(double lat1, double lon1, double lat2, double lon2) {
    constexpr double radius = 6371.2;  // kEarthRadiusKm, in double
    constexpr double to_radians = std::numbers::pi / 180.0;
    const double a = std::sin((lat1 - lat2) * to_radians / 2);
    // The square of the sine of half the difference: the same whatever
    // range the longitudes are given in.
    const double b = std::sin((lon1 - lon2) * to_radians / 2);
    const double h = a * a + std::cos(lat1 * to_radians) * std::cos(lat2 * to_radians) * b * b;
    return 2 * radius * std::asin(std::sqrt(std::clamp(h, 0.0, 1.0)));
}

}  // namespace projection
