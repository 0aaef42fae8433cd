// Conformal map projections on a sphere of radius 6371.2 km: polar
// stereographic, Lambert conformal and Mercator in one set of formulas, with
// the grid laid on the projection plane, conversions between grid and
// latitude-longitude coordinates, the grid size at a latitude and the
// rotation of wind components from earth to grid orientation.
//
// All angles are degrees, east longitude positive. Grid point (i, j) sits at
// x = i, y = j.
#pragma once

#include <array>
#include <span>

namespace projection {

// The projection block of 9 single-precision reals. Element k of the block
// is parmap[k - 1]:
//   1     cone constant gamma, the sine of the tangent latitude
//         (1 north polar stereographic, -1 south polar, 0 Mercator)
//   2     reference longitude, within (-180, 180]
//   3, 4  grid x and y of latitude 0 on the reference longitude
//   5, 6  cosine and minus sine of the grid's turn on the projection plane
//   7     km on the projection plane per grid unit
//   8, 9  2*eta - gamma*eta*eta at latitudes 89 and -89 on the reference
//         longitude (informative; no routine reads them)
using Parmap = std::array<float, 9>;

// Wraps value into the interval (lo, hi] where lo and hi are the smaller and
// the larger of a and b.
float cspanf(float value, float a, float b);

// Tangent latitude of the cone equivalent to a cone secant at lat1 and lat2.
// A latitude of 90 (or -90) gives 90 (or -90); the two poles together give
// NaN, as no cone passes through both.
float eqvlat(float lat1, float lat2);

// Sets up the cone tangent at tangent_lat with its reference longitude; the
// grid is then the bare projection plane in earth radii.
void stlmbr(Parmap& parmap, float tangent_lat, float reference_lon);

// Lays the grid on the cone set up by stlmbr: point (lat1, lon1) falls on
// (x1, y1), one grid unit spans grid_km at size_lat, and the grid's y axis
// makes the angle orientation (east of north) with the meridian size_lon.
void stcm1p(Parmap& parmap, float x1, float y1, float lat1, float lon1,
            float size_lat, float size_lon, float grid_km, float orientation);

// Lays the grid on the cone set up by stlmbr through two anchor points:
// (lat1, lon1) falls on (x1, y1) and (lat2, lon2) on (x2, y2). Two anchors
// that coincide on the grid or on the map (or that cannot be placed) leave
// parmap unchanged, print one message line and return false.
[[nodiscard]] bool stcm2p(Parmap& parmap, float x1, float y1, float lat1, float lon1,
                          float x2, float y2, float lat2, float lon2);

// Latitude-longitude to normalised coordinates (xi, eta) on the projection
// plane in earth radii, and back. Latitudes within about 0.26 degrees of the
// cone's own pole are placed on the pole; the opposite pole lies at infinity
// and gives a far-away (or non-finite) position.
void cnllxy(const Parmap& parmap, float lat, float lon, float& xi, float& eta);
void cnxyll(const Parmap& parmap, float xi, float eta, float& lat, float& lon);

// Latitude-longitude to grid coordinates, and back (longitude within
// (-180, 180]).
void cll2xy(const Parmap& parmap, float lat, float lon, float& x, float& y);
void cxy2ll(const Parmap& parmap, float x, float y, float& lat, float& lon);

// Whether grid point (x, y) lies beyond the cone's pole, in the gap the
// cone leaves on the plane when it is unrolled: its angle around the cone's
// apex lies farther than gamma times 180 degrees from the reference
// meridian's side, outside the span the cone's 360 degrees of longitude
// cover. Such a point has no place on the earth: cxy2ll gives it the
// position of a point on the far side of the gap, its longitude wrapped. A
// polar stereographic plane (gamma 1 or -1) and a Mercator one (0) have no
// gap. The apex and the points within a thousandth of an earth radius
// times gamma of it are the pole.
bool beyond_pole(const Parmap& parmap, float x, float y);

// Km on the earth per grid unit at the latitude (the longitude is not used).
float cgszll(const Parmap& parmap, float lat, float lon);

// Rotates an earth-relative wind (ue toward east, vn toward north) into grid
// components (ug along grid x, vg along grid y) at a latitude-longitude point
// or at a grid point. The rotation keeps the speed.
void cc2gll(const Parmap& parmap, float lat, float lon, float ue, float vn,
            float& ug, float& vg);
void cc2gxy(const Parmap& parmap, float x, float y, float ue, float vn,
            float& ug, float& vg);

// Rotates the earth-relative winds of an nx by ny grid in place to grid
// orientation: u and v hold the components point by point, row by row from
// point (1, 1), and point (i, j) is rotated by cc2gxy at x = i, y = j.
// Points beyond the shorter of u and v are left alone.
void rotate_to_grid(const Parmap& parmap, int nx, int ny, std::span<float> u, std::span<float> v);

// Km along the sphere between two points (degrees; longitudes in any
// range), computed in double precision: for the distances a message names
// and for comparing placements, not for grid arithmetic.
double great_circle_km(double lat1, double lon1, double lat2, double lon2);

}  // namespace projection
