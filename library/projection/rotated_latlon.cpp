// Rotated latitude-longitude frames through unit vectors and one rotation
// matrix, in double precision.
#include "projection/rotated_latlon.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

namespace projection {
namespace {

// Pi taken as 3.14159265358979.
constexpr double kDegToRad = 0.017453292519943278;
constexpr double kRadToDeg = 57.29577951308238;

// A vector shorter than this has no direction; a unit position whose
// distance from the frame's axis is below it sits on a pole of the frame.
constexpr double kTiny = 1e-10;

double dot(const Vec3& a, const Vec3& b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }

Vec3 column(const Matrix3& m, int c) { return {m[3 * c], m[3 * c + 1], m[3 * c + 2]}; }

// A v.
Vec3 times(const Matrix3& a, const Vec3& v) {
    Vec3 r{};
    for (int row = 0; row < 3; ++row) {
        r[row] = a[row] * v[0] + a[3 + row] * v[1] + a[6 + row] * v[2];
    }
    return r;
}

// A^T v: each element the dot product of v with one column.
Vec3 times_transposed(const Matrix3& a, const Vec3& v) {
    return {dot(column(a, 0), v), dot(column(a, 1), v), dot(column(a, 2), v)};
}

struct Basis {
    Vec3 position;
    Vec3 east;
    Vec3 north;
};

Basis local_basis(const Vec3& v) {
    Basis b;
    const double r = std::sqrt(dot(v, v));
    b.position = r < kTiny ? Vec3{1.0, 0.0, 0.0} : Vec3{v[0] / r, v[1] / r, v[2] / r};
    const Vec3& p = b.position;
    const double h = std::sqrt(p[0] * p[0] + p[1] * p[1]);
    // On a pole of the frame every direction is south (or north); take the
    // east of longitude 0, where xyz2ll puts the pole.
    b.east = h >= kTiny ? Vec3{-p[1] / h, p[0] / h, 0.0} : Vec3{0.0, 1.0, 0.0};
    const Vec3& e = b.east;
    b.north = {p[1] * e[2] - p[2] * e[1], p[2] * e[0] - p[0] * e[2], p[0] * e[1] - p[1] * e[0]};
    return b;
}

// The turn between the rotated basis (e_rot, n_rot) and the earth basis
// (e_earth, n_earth) at one point, both expressed in one frame. Each of
// cosa and sina is the mean of two dot products that are equal for exactly
// orthonormal bases, which keeps the two symmetric when they are not.
TurnedPoint turn_between(const GeoPoint& point, const Vec3& e_rot, const Vec3& n_rot,
                         const Vec3& e_earth, const Vec3& n_earth) {
    TurnedPoint t;
    t.point = point;
    t.cosa = (dot(e_rot, e_earth) + dot(n_rot, n_earth)) / 2.0;
    t.sina = (dot(n_rot, e_earth) - dot(e_rot, n_earth)) / 2.0;
    t.angle = std::atan2(t.sina, t.cosa) * kRadToDeg;
    return t;
}

WindPoint move_wind(const Matrix3& parms, bool transposed, double lat, double lon, double u,
                    double v) {
    const State6 s = ruvmcd(lat, lon, u, v);
    const Vec3 p{s[0], s[1], s[2]};
    const Vec3 w{s[3], s[4], s[5]};
    const Vec3 p2 = transposed ? times_transposed(parms, p) : times(parms, p);
    const Vec3 w2 = transposed ? times_transposed(parms, w) : times(parms, w);
    return decruv({p2[0], p2[1], p2[2], w2[0], w2[1], w2[2]});
}

}  // namespace

Vec3 ll2xyz(double lat, double lon) {
    const double phi = lat * kDegToRad;
    const double lam = lon * kDegToRad;
    return {std::cos(phi) * std::cos(lam), std::cos(phi) * std::sin(lam), std::sin(phi)};
}

GeoPoint xyz2ll(const Vec3& v) {
    const double h = std::sqrt(v[0] * v[0] + v[1] * v[1]);
    const double r = std::sqrt(h * h + v[2] * v[2]);
    GeoPoint g;
    // The degree factor is 180 over a pi a little short of the true one, so
    // a right angle or a half turn comes out a few units in the last place
    // beyond 90 or 180: those are the pole and the meridian 180 themselves.
    g.lat = std::clamp(std::atan2(v[2], h) * kRadToDeg, -90.0, 90.0);
    // Rounding leaves a pole a few units in the last place off the axis,
    // in an arbitrary direction: a pole has longitude 0, as its basis does.
    if (h > kTiny * r) {
        g.lon = std::atan2(v[1], v[0]) * kRadToDeg;
        if (g.lon > 180.0 || g.lon <= -180.0) g.lon = 180.0;
    }
    return g;
}

Matrix3 rstprm(double lat0, double lon0, double alpha) {
    const double phi = lat0 * kDegToRad;
    const double lam = lon0 * kDegToRad;
    const double a = alpha * kDegToRad;
    const Vec3 c = ll2xyz(lat0, lon0);
    const Vec3 e{-std::sin(lam), std::cos(lam), 0.0};
    const Vec3 n{-std::sin(phi) * std::cos(lam), -std::sin(phi) * std::sin(lam), std::cos(phi)};
    const double ca = std::cos(a);
    const double sa = std::sin(a);
    Matrix3 m{};
    for (int k = 0; k < 3; ++k) {
        m[k] = c[k];
        m[3 + k] = ca * e[k] - sa * n[k];
        m[6 + k] = sa * e[k] + ca * n[k];
    }
    return m;
}

GeoPoint rer2gd(const Matrix3& parms, double lat, double lon) {
    return xyz2ll(times_transposed(parms, ll2xyz(lat, lon)));
}

GeoPoint rgd2er(const Matrix3& parms, double rotated_lat, double rotated_lon) {
    return xyz2ll(times(parms, ll2xyz(rotated_lat, rotated_lon)));
}

TurnedPoint rg2mpd(const Matrix3& parms, double lat, double lon) {
    const Vec3 v = ll2xyz(lat, lon);
    const Vec3 g = times_transposed(parms, v);
    const Basis earth = local_basis(v);
    const Basis rotated = local_basis(g);
    // Both bases in the rotated frame.
    return turn_between(xyz2ll(g), rotated.east, rotated.north, times_transposed(parms, earth.east),
                        times_transposed(parms, earth.north));
}

TurnedPoint rm2gpd(const Matrix3& parms, double rotated_lat, double rotated_lon) {
    const Vec3 g = ll2xyz(rotated_lat, rotated_lon);
    const Vec3 v = times(parms, g);
    const Basis earth = local_basis(v);
    const Basis rotated = local_basis(g);
    // Both bases in the earth frame.
    return turn_between(xyz2ll(v), times(parms, rotated.east), times(parms, rotated.north),
                        earth.east, earth.north);
}

State6 ruvmcd(double lat, double lon, double u, double v) {
    const Basis b = local_basis(ll2xyz(lat, lon));
    State6 s{};
    for (int k = 0; k < 3; ++k) {
        s[k] = b.position[k];
        s[3 + k] = u * b.east[k] + v * b.north[k];
    }
    return s;
}

WindPoint decruv(const State6& state) {
    const Vec3 p{state[0], state[1], state[2]};
    const Vec3 w{state[3], state[4], state[5]};
    const Basis b = local_basis(p);
    WindPoint r;
    r.point = xyz2ll(p);
    r.u = dot(b.east, w);
    r.v = dot(b.north, w);
    return r;
}

bool matmult(const Matrix3& a, int transpose, std::span<const double> x, std::span<double> y,
             int m) {
    if (m < 0) return false;
    const std::uint64_t n = 3 * static_cast<std::uint64_t>(m);
    if (x.size() < n || y.size() < n) return false;
    // The products go through a separate array, so that y may be x itself
    // (or overlap it) without reading values already overwritten.
    std::vector<double> result(n, 0.0);
    for (std::size_t k = 0; k < static_cast<std::size_t>(m); ++k) {
        const Vec3 col{x[3 * k], x[3 * k + 1], x[3 * k + 2]};
        const Vec3 r = transpose == 0 ? times_transposed(a, col) : times(a, col);
        for (int e = 0; e < 3; ++e) result[3 * k + e] = r[e];
    }
    for (std::size_t k = 0; k < n; ++k) y[k] = result[k];
    return true;
}

bool matzero(std::span<double> a, int rows, int columns) {
    if (rows < 1 || columns < 1) return true;
    const std::uint64_t n = static_cast<std::uint64_t>(rows) * static_cast<std::uint64_t>(columns);
    if (a.size() < n) return false;
    for (std::size_t k = 0; k < n; ++k) a[k] = 0.0;
    return true;
}

Matrix3 mkbasis(const Vec3& v) {
    const Basis b = local_basis(v);
    Matrix3 m{};
    for (int k = 0; k < 3; ++k) {
        m[k] = b.position[k];
        m[3 + k] = b.east[k];
        m[6 + k] = b.north[k];
    }
    return m;
}

Vec3 rrotat(const Matrix3& a, int direction, const Vec3& v) {
    return direction < 0 ? times_transposed(a, v) : times(a, v);
}

WindPoint ruvm2g(const Matrix3& parms, double rotated_lat, double rotated_lon, double u, double v) {
    return move_wind(parms, false, rotated_lat, rotated_lon, u, v);
}

WindPoint ruvg2m(const Matrix3& parms, double lat, double lon, double east, double north) {
    return move_wind(parms, true, lat, lon, east, north);
}

}  // namespace projection
