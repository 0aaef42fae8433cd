// A conformal grid placed by its own description, in double precision.
#include "projection/described_grid.h"

#include <cmath>
#include <numbers>

namespace projection {

namespace {

constexpr double kRadiusKm = 6371.2;  // the projection library's earth
constexpr double kPi = std::numbers::pi;
constexpr double kToRadians = kPi / 180.0;

// (-180, 180]
double wrapped(double degrees) {
    // fmod keeps the sign of degrees, so d starts in (-360, 360) and the two steps fold it into
    // (-180, 180]: 190 gives -170, -180 gives 180, and 540 gives 180.
    double d = std::fmod(degrees, 360.0);
    if (d > 180.0) d -= 360.0;
    if (d <= -180.0) d += 360.0;
    return d;
}

// tan(45 + lat/2): 0 at the south pole, infinite at the north pole.
double half_angle_tan(double lat) { return std::tan(kPi / 4 + lat * kToRadians / 2); }

}  // namespace

std::optional<DescribedGridPlacement> DescribedGridPlacement::make(const DescribedGrid& grid) {
    const auto finite = [](double v) { return std::isfinite(v); };
    // The comparisons are negated so that a NaN grid length fails them too.
    if (!(grid.dx_km > 0.0) || !(grid.dy_km > 0.0) || !finite(grid.dx_km) || !finite(grid.dy_km)) return std::nullopt;
    if (!finite(grid.lat1) || !finite(grid.lon1) || std::fabs(grid.lat1) > 90.0) return std::nullopt;
    DescribedGridPlacement p(grid);
    switch (grid.kind) {
        case DescribedGrid::Kind::mercator: {
            if (!finite(grid.latin1) || std::fabs(grid.latin1) >= 90.0) return std::nullopt;
            // This is km per radian of longitude along the true latitude; latin1 = 60 gives
            // 3185.6.
            p.cylinder_ = kRadiusKm * std::cos(grid.latin1 * kToRadians);
            break;
        }
        case DescribedGrid::Kind::polar:
        case DescribedGrid::Kind::lambert: {
            double lat1 = grid.latin1, lat2 = grid.latin2;
            // A polar plane is handled as a cone whose two standard latitudes are both 60 N (or 60
            // S), so dx_km and dy_km hold there.
            if (grid.kind == DescribedGrid::Kind::polar) lat1 = lat2 = grid.south ? -60.0 : 60.0;
            if (!finite(lat1) || !finite(lat2) || std::fabs(lat1) > 90.0 || std::fabs(lat2) > 90.0) return std::nullopt;
            if (!finite(grid.lov)) return std::nullopt;
            if (std::fabs(lat1 - lat2) < 1e-9 && std::fabs(std::fabs(lat1) - 90.0) < 1e-9) {
                // The plane tangent at a pole, true there.
                p.n_ = lat1 > 0.0 ? 1.0 : -1.0;
                // With f = 2R·n, rho = 2R / tan(45 + lat/2), which is the stereographic plane true
                // at the pole. For example, lat 60 gives 2R·tan 15 = 3414 km.
                p.f_ = 2.0 * kRadiusKm * p.n_;
                break;
            }
            // A single standard latitude on a pole has a cosine of 0, so the logarithm in n and
            // the value of f would not be finite.
            if (std::fabs(std::fabs(lat1) - 90.0) < 1e-9 || std::fabs(std::fabs(lat2) - 90.0) < 1e-9) return std::nullopt;
            const double c1 = std::cos(lat1 * kToRadians);
            const double t1 = half_angle_tan(lat1);
            if (grid.kind == DescribedGrid::Kind::polar) {
                p.n_ = grid.south ? -1.0 : 1.0;
            } else if (std::fabs(lat1 - lat2) < 1e-9) {
                // A tangent cone has n = sin(lat1); for example, 25 degrees gives 0.4226.
                p.n_ = std::sin(lat1 * kToRadians);
            } else {
                p.n_ = std::log(c1 / std::cos(lat2 * kToRadians)) / std::log(half_angle_tan(lat2) / t1);
            }
            // n divides in f_, in from_plane and in the longitude; 0 is refused, as is any value
            // above 1.
            if (!finite(p.n_) || std::fabs(p.n_) < 1e-12 || std::fabs(p.n_) > 1.0 + 1e-12) return std::nullopt;
            // At lat1 this makes rho = R·cos(lat1)/n. That is the length of the parallel spread
            // over the cone's angle 2πn, so the scale holds at lat1.
            p.f_ = kRadiusKm * c1 * std::exp(p.n_ * std::log(t1)) / p.n_;
            if (!finite(p.f_)) return std::nullopt;
            break;
        }
    }
    // The first longitude is taken within 180 degrees of lov, so theta stays inside the cone's
    // ±πn. On Mercator, x is measured from lon1, so the first point's x is 0.
    const double first_lon = grid.kind == DescribedGrid::Kind::mercator ? grid.lon1 : grid.lov + wrapped(grid.lon1 - grid.lov);
    const std::optional<GridPoint> first = p.to_plane(grid.lat1, first_lon);
    if (!first) return std::nullopt;
    p.x1_ = first->i;
    p.y1_ = first->j;
    return p;
}

std::optional<DescribedGridPlacement::GridPoint> DescribedGridPlacement::to_plane(double lat, double lon) const {
    const double t = half_angle_tan(lat);
    const bool at_a_pole = std::fabs(std::fabs(lat) - 90.0) < 1e-12;
    if (grid_.kind == DescribedGrid::Kind::mercator) {
        if (at_a_pole) return std::nullopt;
        const double y = cylinder_ * std::log(t);
        if (!std::isfinite(y)) return std::nullopt;
        return GridPoint{cylinder_ * (lon - grid_.lon1) * kToRadians, y};
    }
    // The cone's own pole is its apex; the other pole lies at infinity.
    if (at_a_pole && (lat > 0.0) != (n_ > 0.0)) return std::nullopt;
    double rho = 0.0;
    if (!at_a_pole) {
        if (!(t > 0.0) || !std::isfinite(t)) return std::nullopt;
        // rho = f / t^n. For n < 0, f_ and therefore rho are negative, which puts the points on
        // the other side of the apex so that y still points north.
        rho = f_ * std::exp(-n_ * std::log(t));
    }
    if (!std::isfinite(rho)) return std::nullopt;
    const double theta = n_ * (lon - grid_.lov) * kToRadians;
    return GridPoint{rho * std::sin(theta), -rho * std::cos(theta)};
}

std::optional<Position> DescribedGridPlacement::from_plane(double x, double y) const {
    if (grid_.kind == DescribedGrid::Kind::mercator) {
        // This inverts y = cylinder·ln tan(45 + lat/2).
        const double lat = (2.0 * std::atan(std::exp(y / cylinder_)) - kPi / 2) / kToRadians;
        return Position{lat, grid_.lon1 + x / cylinder_ / kToRadians};
    }
    const double sign = n_ > 0.0 ? 1.0 : -1.0;
    // Giving rho the sign of n keeps f_/rho positive for the logarithm below.
    const double rho = sign * std::hypot(x, y);
    // The origin is the apex, the cone's own pole; its longitude is given as lov.
    if (rho == 0.0) return Position{sign * 90.0, grid_.lov};
    // The sign flips undo x = rho·sin θ and y = -rho·cos θ for either sign of n.
    const double theta = std::atan2(sign * x, -sign * y);
    // Beyond the angle the cone's 360 degrees span: the gap past its pole.
    if (std::fabs(theta) > kPi * std::fabs(n_) * (1.0 + 1e-12)) return std::nullopt;
    // This solves rho = f / t^n for t, then turns t back into a latitude.
    const double lat = (2.0 * std::atan(std::exp(std::log(f_ / rho) / n_)) - kPi / 2) / kToRadians;
    return Position{lat, grid_.lov + theta / n_ / kToRadians};
}

std::optional<Position> DescribedGridPlacement::position(double i, double j) const {
    // Grid units become km offsets from the first point; for example, (3, 1) lies 2·dx_km east of
    // it.
    return from_plane(x1_ + (i - 1.0) * grid_.dx_km, y1_ + (j - 1.0) * grid_.dy_km);
}

std::optional<DescribedGridPlacement::GridPoint> DescribedGridPlacement::grid_point(double lat, double lon,
                                                                                    double near_lon) const {
    if (!std::isfinite(lat) || !std::isfinite(lon) || std::fabs(lat) > 90.0) return std::nullopt;
    // With near_lon 170, a lon of -175 is taken as 185, so points across 180 stay next to their
    // neighbours.
    const std::optional<GridPoint> plane = to_plane(lat, near_lon + wrapped(lon - near_lon));
    if (!plane) return std::nullopt;
    // This inverts the offsets of position, so a point from position(i, j) maps back to (i, j).
    return GridPoint{1.0 + (plane->i - x1_) / grid_.dx_km, 1.0 + (plane->j - y1_) / grid_.dy_km};
}

}  // namespace projection
