// Geometry of a rotated latitude-longitude frame: a latitude-longitude
// lattice laid on a sphere whose equator and prime meridian cross at the
// centre of the model domain. Points and wind vectors move between earth
// coordinates and the rotated frame through Cartesian unit vectors and one
// 3 x 3 rotation matrix built from the centre. Double precision throughout;
// angles in degrees, east longitude positive.
//
// Earth frame: x toward latitude 0, longitude 0; y toward latitude 0,
// longitude 90 east; z toward the north pole. The local basis at a position
// p is east e = (-p2, p1, 0) / |(p1, p2)| and north n = p x e; at an exact
// pole of a frame (p1 and p2 both below 1e-10 in size) east is (0, 1, 0).
#pragma once

#include <array>
#include <span>

namespace projection {

using Vec3 = std::array<double, 3>;

// A 3 x 3 matrix stored column by column: element (r, c), counted from 1,
// at index (c - 1) * 3 + (r - 1).
using Matrix3 = std::array<double, 9>;

// A position (unit vector, elements 0..2) and a velocity at it (3..5).
using State6 = std::array<double, 6>;

struct GeoPoint {
    double lat = 0;
    double lon = 0;  // within (-180, 180]
};

// A point in the other frame together with the turn between the two local
// bases there: a wind with components (u, v) along the rotated frame's east
// and north has the earth components u*cosa + v*sina (east) and
// v*cosa - u*sina (north); angle = atan2(sina, cosa) in degrees.
struct TurnedPoint {
    GeoPoint point;
    double angle = 0;
    double cosa = 1;
    double sina = 0;
};

// A point and the wind components along that point's local east and north.
struct WindPoint {
    GeoPoint point;
    double u = 0;
    double v = 0;
};

// The rotation matrix of a frame centred at (lat0, lon0) and turned by
// alpha: column 1 the centre's unit vector (rotated latitude 0, longitude
// 0), column 2 cos(alpha)*E - sin(alpha)*N (rotated longitude 90), column 3
// sin(alpha)*E + cos(alpha)*N (the rotated north pole), with E and N the
// earth's east and north at the centre.
Matrix3 rstprm(double lat0, double lon0, double alpha);

// Earth point to rotated point, and back.
GeoPoint rer2gd(const Matrix3& parms, double lat, double lon);
GeoPoint rgd2er(const Matrix3& parms, double rotated_lat, double rotated_lon);

// The same with the turn between the rotated and the earth basis at the point.
TurnedPoint rg2mpd(const Matrix3& parms, double lat, double lon);
TurnedPoint rm2gpd(const Matrix3& parms, double rotated_lat, double rotated_lon);

// Unit vector of a latitude and longitude, and the latitude and longitude of
// any vector (longitude 0 on the frame's axis, latitude 0 for the zero vector).
Vec3 ll2xyz(double lat, double lon);
GeoPoint xyz2ll(const Vec3& v);

// Position and velocity of a wind (u toward east, v toward north) at a
// point, and back.
State6 ruvmcd(double lat, double lon, double u, double v);
WindPoint decruv(const State6& state);

// y(:, k) = A^T x(:, k) when transpose is 0, A x(:, k) otherwise, for the m
// columns of x and y (3 x m, column by column). x and y may be the same
// array. False, with nothing written, when m is negative or an array holds
// fewer than 3*m values.
[[nodiscard]] bool matmult(const Matrix3& a, int transpose, std::span<const double> x,
                           std::span<double> y, int m);

// Sets rows * columns values of a to 0; nothing when either count is below 1.
// False, with nothing written, when a holds fewer values.
[[nodiscard]] bool matzero(std::span<double> a, int rows, int columns);

// Column 1 the vector normalised (the x axis for a vector shorter than
// 1e-10), column 2 east, column 3 north at it.
Matrix3 mkbasis(const Vec3& v);

// A^T v when direction < 0, A v otherwise.
Vec3 rrotat(const Matrix3& a, int direction, const Vec3& v);

// A wind at a rotated point, along the rotated frame's east and north, to
// the earth point and earth components; and the reverse.
WindPoint ruvm2g(const Matrix3& parms, double rotated_lat, double rotated_lon, double u, double v);
WindPoint ruvg2m(const Matrix3& parms, double lat, double lon, double east, double north);

}  // namespace projection
