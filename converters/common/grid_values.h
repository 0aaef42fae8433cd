// The 12 grid-definition values of an output grid, built from a plain
// description of its projection (latitude-longitude, polar stereographic,
// Lambert conformal, Mercator) and an anchor point, plus adapters that
// read that description from a GRIB grid description.
#pragma once

#include <array>
#include <limits>
#include <optional>

#include "grib/grib.h"
#include "projection/described_grid.h"

namespace common {

// Positions of the 12 grid-definition values.
enum GridValue : int {
    kPoleLat = 0,
    kPoleLon,
    kRefLat,
    kRefLon,
    kGridSize,
    kOrientation,
    kConeAngle,
    kSyncX,
    kSyncY,
    kSyncLat,
    kSyncLon,
    kReserved,
};
using GridValues = std::array<float, 12>;

// The grid point (x, y) that lies at (lat, lon).
struct Anchor {
    float x = 1.0f, y = 1.0f;
    float lat = 0.0f, lon = 0.0f;
};

// Lambert conformal: cone tangent (or secant, as its equivalent tangent) at
// `cone`, grid size in km true at ref_lat on the meridian ref_lon.
struct Lambert {
    float pole_lat = 90.0f, pole_lon = 0.0f;
    float ref_lat = 0.0f, ref_lon = 0.0f;
    float grid_size = 0.0f;
    float cone = 0.0f;
};

// Polar stereographic on the north or south pole, grid size in km true at
// 60 degrees of that hemisphere, orientation meridian ref_lon.
struct Polar {
    bool south = false;
    float ref_lon = 0.0f;
    float grid_size = 0.0f;
};

// Mercator: the cylinder cuts the earth at ref_lat; grid size in km there.
struct Mercator {
    float ref_lat = 0.0f;
    float grid_size = 0.0f;
};

// Latitude-longitude: first point (1, 1), last point (NX, NY) and steps, in
// degrees; Grid Size 0 marks the kind.
struct LatLon {
    float first_lat = 0.0f, first_lon = 0.0f;
    float last_lat = 0.0f, last_lon = 0.0f;
    float dlat = 0.0f, dlon = 0.0f;
};

// Orientation and Reserved are 0 in every builder.
GridValues lambert_values(const Lambert& projection, const Anchor& anchor);
// Pole Lat +-90, Pole Lon 0, Ref Lat +-60, Cone Angle +-90 by hemisphere.
GridValues polar_values(const Polar& projection, const Anchor& anchor);
// Pole Lat 90, Pole Lon 0, Ref Lon 0, Cone Angle 0.
GridValues mercator_values(const Mercator& projection, const Anchor& anchor);
// Last point, steps, Grid Size 0, anchor (1, 1) at the first point.
GridValues latlon_values(const LatLon& grid);

// A grid value as the grid configuration file carries it (F10.d) and its
// reader takes it back, so that what a program checks or places fields on
// is the grid the file describes; a value the field cannot hold is left as
// it is (the file's set-up refuses it).
double value_as_written(float value, int decimals);
GridValues as_written(const GridValues& values, int decimals);

// The output grid fixed at the set-up of a run.
struct GridDefinition {
    int nx = 0, ny = 0;  // output grid size
    GridValues grids{};
    // Window of the input grid (inclusive, in input grid points) that forms
    // the output: the whole input grid unless a program cuts a window out.
    int i1 = 1, j1 = 1, i2 = 0, j2 = 0;
};

// --- Adapters from a GRIB grid description ---

// A grid description value in millidegrees (or metres) as degrees (or km),
// divided as a single-precision real.
inline float thousandths(int value) { return static_cast<float>(value) / 1000.0f; }

// The frame of a grid taken whole: NX and NY from the grid description,
// anchor (1, 1) at the first point (longitude as decoded, not wrapped),
// window = whole grid; the projection values are left 0.
GridDefinition common_frame(const grib::Kgds& kgds);

// Lambert values with Pole Lat 90, Pole Lon 0, Ref Lon LoV and the
// reference latitude, grid size and cone a program chooses.
struct LambertChoice {
    enum class From { Latin1, Latin2, Fixed, Dx };
    From ref_lat = From::Latin1;
    float ref_lat_value = 0.0f;  // when Fixed
    From grid_size = From::Dx;
    float grid_size_value = 0.0f;  // km, when Fixed
    From cone = From::Latin1;
    float cone_value = 0.0f;  // when Fixed
};
GridDefinition lambert_grid(const grib::Kgds& kgds, const LambertChoice& choice);

// Polar stereographic values (grid type 5), the hemisphere from bit 128 of
// the projection-centre flag KGDS(10); Ref Lon LoV, Grid Size Dx.
GridDefinition polar_grid(const grib::Kgds& kgds);

// Mercator values (grid type 1): Ref Lat the latitude where the cylinder
// cuts the earth (KGDS(9)), Grid Size Di (KGDS(12)).
GridDefinition mercator_grid(const grib::Kgds& kgds);

// --- Whether grid values describe the input grid ---

// The grid values that place the points of an input grid where its grid
// description places them, point (1, 1) at the first point: a Lambert grid
// (type 3) on the cone through its two standard latitudes, as the tangent
// cone equivalent to it, with Dx true at Latin 1; a polar stereographic grid
// (type 5) by polar_grid; a Mercator grid (type 1) by mercator_grid. nullopt
// for any other grid type.
std::optional<GridDefinition> input_grid(const grib::Kgds& kgds);

// The input grid as its grid description defines it, for the comparison
// below: Lambert conformal (type 3) on the cone through its two standard
// latitudes, polar stereographic (type 5) true at 60 degrees of its
// hemisphere, Mercator (type 1) true at Latin; the first point and the grid
// lengths along x and y (Dx, Dy; Di, Dj), a y length of 0 (not given)
// taken as the x one. nullopt for any other grid type.
std::optional<projection::DescribedGrid> described_grid(const grib::Kgds& kgds);

// Where an output grid's values put one of its points, against where the
// input's grid description puts the input point it is.
struct PointOffset {
    static constexpr double kNowhere = std::numeric_limits<double>::quiet_NaN();
    int i = 0, j = 0;  // the output point
    // By the output grid's values, as a reader of the configuration sets
    // the grid up from them (single precision); NaN when they place none.
    float lat = std::numeric_limits<float>::quiet_NaN(), lon = std::numeric_limits<float>::quiet_NaN();
    // By the input's grid description (double precision); NaN: none.
    double input_lat = kNowhere, input_lon = kNowhere;
    // Between the two: in grid lengths of the input grid (along x and y on
    // its projection plane), and in km along the earth. Infinite when
    // either places no point.
    double offset = std::numeric_limits<double>::infinity();
    double km = std::numeric_limits<double>::infinity();
    bool placed() const { return offset != std::numeric_limits<double>::infinity(); }
};

// The two placements compared at every point of the output grid's outer
// rows and columns. Both are conformal maps of the same sphere, so each
// coordinate of the offset between them is a harmonic function of the grid
// position (also when the input's x and y lengths differ): it is largest on
// the grid's edge, and the edge bounds the error over the whole grid.
struct GridComparison {
    // The largest offset, in grid lengths.
    double worst_offset = 0.0;
    // The point named when the two disagree: of the points more than half a
    // grid length off, the one farthest (km) from the input's point, a point
    // placed by one side only first (the first such point, from the
    // south-west corner row by row); otherwise the point of the largest
    // offset.
    PointOffset farthest;
    // No point lies more than half a grid length from the input's point.
    bool agrees() const { return worst_offset <= 0.5; }
    // The values place no grid at all; the input's description places none.
    bool values_place_nothing = false;
    bool input_places_nothing = false;
};
GridComparison compare_grid(const GridDefinition& grid, const grib::Kgds& kgds);

}  // namespace common
