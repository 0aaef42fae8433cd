// A conformal grid as its own description defines it (a GRIB grid
// description, say): the first point, the grid lengths along x and y where
// the projection is true, and the projection's own constants (the two
// standard latitudes of a Lambert cone, the latitude where a Mercator
// cylinder or a polar plane is true). Positions are computed in double
// precision on the projection library's sphere, by the closed formulas of
// each projection, with nothing of the single-precision projection block:
// a yardstick for the positions the 12 grid-definition values of a written
// grid give a reader.
//
// Grid point (i, j) lies (i - 1) grid lengths along x east of the first
// point's column and (j - 1) along y north of its row, as the points of a
// field stored row after row from the south-west corner.
#pragma once

#include <optional>

namespace projection {

struct DescribedGrid {
    enum class Kind { mercator, lambert, polar };
    Kind kind = Kind::lambert;
    double lat1 = 0.0, lon1 = 0.0;      // first point (1, 1), degrees
    double dx_km = 0.0, dy_km = 0.0;    // grid lengths where the projection is true
    double lov = 0.0;                   // Lambert, polar: the meridian parallel to the y axis
    double latin1 = 0.0, latin2 = 0.0;  // Lambert: the standard latitudes; Mercator: latin1, where true
    bool south = false;                 // polar: on the south pole (true at 60 S, else 60 N)
};

struct Position {
    double lat = 0.0, lon = 0.0;  // degrees; lon as the formulas give it, not wrapped
};

class DescribedGridPlacement {
public:
    // nullopt when the description fixes no grid: a grid length that is not
    // positive, a cone through both poles or through a pole, a latitude
    // beyond a pole, a first point at a pole the projection cannot place.
    static std::optional<DescribedGridPlacement> make(const DescribedGrid& grid);

    // Where the description puts grid point (i, j) (fractional i and j are
    // points between); nullopt for a point of a Lambert plane that lies in
    // the gap the cone leaves beyond its pole, which is nowhere on the
    // earth.
    std::optional<Position> position(double i, double j) const;

    // The grid coordinates of (lat, lon), the longitude taken within 180
    // degrees of near_lon (so that a grid across 180 degrees, or across the
    // meridian opposite a cone's, is continuous where near_lon lies).
    // nullopt for a latitude the projection sends to infinity.
    struct GridPoint {
        double i = 0.0, j = 0.0;
    };
    std::optional<GridPoint> grid_point(double lat, double lon, double near_lon) const;

private:
    explicit DescribedGridPlacement(const DescribedGrid& grid) : grid_(grid) {}
    // The projection plane in km: x toward the east at lov (or at the
    // first point's meridian on a Mercator cylinder), y toward the north.
    std::optional<Position> from_plane(double x, double y) const;
    std::optional<GridPoint> to_plane(double lat, double lon) const;

    DescribedGrid grid_;
    double n_ = 0.0;        // cone constant: 0 Mercator, +-1 polar
    double f_ = 0.0;        // radius of the cone's parallels is f_ / tan^n(45 + lat/2)
    double cylinder_ = 0.0; // Mercator: km per radian of longitude
    double x1_ = 0.0, y1_ = 0.0;  // the first point on the plane
};

}  // namespace projection
