// Grid-definition values from a plain projection description.
#include "grid_values.h"

#include <algorithm>
#include <cmath>

#include "platform/fixed_format.h"
#include "projection/conformal_grid.h"
#include "projection/projection.h"

namespace common {

namespace {

// The array starts all zero. Orientation and Reserved stay 0, and the four anchor slots are set;
// the projection slots are left for the caller.
GridValues anchored(const Anchor& a) {
    GridValues g{};
    g[kOrientation] = 0.0f;
    g[kReserved] = 0.0f;
    g[kSyncX] = a.x;
    g[kSyncY] = a.y;
    g[kSyncLat] = a.lat;
    g[kSyncLon] = a.lon;
    return g;
}

// The anchor is point (1, 1) at the first grid point. KGDS(4) and KGDS(5) are millidegrees, so
// 33500 becomes 33.5 degrees.
Anchor first_point(const grib::Kgds& kgds) { return {1.0f, 1.0f, thousandths(kgds(4)), thousandths(kgds(5))}; }

}  // namespace

GridValues lambert_values(const Lambert& p, const Anchor& anchor) {
    GridValues g = anchored(anchor);
    g[kPoleLat] = p.pole_lat;
    g[kPoleLon] = p.pole_lon;
    g[kRefLat] = p.ref_lat;
    g[kRefLon] = p.ref_lon;
    g[kGridSize] = p.grid_size;
    g[kConeAngle] = p.cone;
    return g;
}

GridValues polar_values(const Polar& p, const Anchor& anchor) {
    // The hemisphere decides the sign of the pole, of the latitude where the
    // grid size holds and of the cone: a south-polar grid must not be read
    // back as a northern one.
    const float pole = p.south ? -1.0f : 1.0f;
    GridValues g = anchored(anchor);
    // For a south-polar grid this gives Pole Lat -90, Ref Lat -60 and Cone Angle -90; Ref Lon and
    // Grid Size are the same for both hemispheres.
    g[kPoleLat] = pole * 90.0f;
    g[kPoleLon] = 0.0f;
    g[kRefLat] = pole * 60.0f;
    g[kRefLon] = p.ref_lon;
    g[kGridSize] = p.grid_size;
    g[kConeAngle] = pole * 90.0f;
    return g;
}

GridValues mercator_values(const Mercator& p, const Anchor& anchor) {
    GridValues g = anchored(anchor);
    g[kPoleLat] = 90.0f;
    g[kPoleLon] = 0.0f;
    g[kRefLat] = p.ref_lat;
    g[kRefLon] = 0.0f;
    g[kGridSize] = p.grid_size;
    g[kConeAngle] = 0.0f;
    return g;
}

// The Pole and Ref slots carry the last point and the steps, not a pole or a reference.
GridValues latlon_values(const LatLon& p) {
    GridValues g = anchored({1.0f, 1.0f, p.first_lat, p.first_lon});
    g[kPoleLat] = p.last_lat;
    g[kPoleLon] = p.last_lon;
    g[kRefLat] = p.dlat;
    g[kRefLon] = p.dlon;
    g[kGridSize] = 0.0f;
    g[kConeAngle] = 0.0f;
    return g;
}

// The window is the whole input grid: (1, 1) to (nx, ny).
GridDefinition common_frame(const grib::Kgds& kgds) {
    GridDefinition g;
    g.nx = kgds(2);
    g.ny = kgds(3);
    g.grids = anchored(first_point(kgds));
    g.i1 = 1;
    g.j1 = 1;
    g.i2 = g.nx;
    g.j2 = g.ny;
    return g;
}

GridDefinition lambert_grid(const grib::Kgds& kgds, const LambertChoice& choice) {
    using From = LambertChoice::From;
    // Latin1, Latin2 and Dx read KGDS(12), KGDS(13) and KGDS(8) as thousandths. Fixed, and any
    // value outside the enumeration, returns the given number.
    auto pick = [&](From from, float fixed) {
        switch (from) {
            case From::Latin1: return thousandths(kgds(12));
            case From::Latin2: return thousandths(kgds(13));
            case From::Dx: return thousandths(kgds(8));
            case From::Fixed: break;
        }
        return fixed;
    };
    GridDefinition g = common_frame(kgds);
    // The projection values replace the frame's anchor-only values, with the anchor again at the
    // first point.
    g.grids = lambert_values({.ref_lat = pick(choice.ref_lat, choice.ref_lat_value),
                              .ref_lon = thousandths(kgds(7)),
                              .grid_size = pick(choice.grid_size, choice.grid_size_value),
                              .cone = pick(choice.cone, choice.cone_value)},
                             first_point(kgds));
    return g;
}

GridDefinition polar_grid(const grib::Kgds& kgds) {
    GridDefinition g = common_frame(kgds);
    // KGDS(10) = 128 marks a south-polar grid, and any value without bit 128 marks a north-polar
    // one.
    g.grids = polar_values({.south = (kgds(10) & 128) != 0, .ref_lon = thousandths(kgds(7)),
                            .grid_size = thousandths(kgds(8))},
                           first_point(kgds));
    return g;
}

GridDefinition mercator_grid(const grib::Kgds& kgds) {
    GridDefinition g = common_frame(kgds);
    g.grids = mercator_values({.ref_lat = thousandths(kgds(9)), .grid_size = thousandths(kgds(12))},
                              first_point(kgds));
    return g;
}

std::optional<GridDefinition> input_grid(const grib::Kgds& kgds) {
    switch (kgds(1)) {
        case 1:
            return mercator_grid(kgds);
        case 3: {
            // The cone comes from projection::eqvlat of the two standard latitudes. Ref Lat is
            // Latin 1 and Grid Size is Dx.
            const float cone = projection::eqvlat(thousandths(kgds(12)), thousandths(kgds(13)));
            using From = LambertChoice::From;
            return lambert_grid(kgds, {.ref_lat = From::Latin1, .grid_size = From::Dx, .cone = From::Fixed,
                                       .cone_value = cone});
        }
        case 5:
            return polar_grid(kgds);
        default:
            return std::nullopt;
    }
}

// Values are divided in double precision, unlike thousandths. Mercator takes its lengths from
// KGDS(12) and KGDS(13); Lambert and polar take them from KGDS(8) and KGDS(9). For example,
// lengths(12000, 0) gives dx 12 km and dy 12 km.
std::optional<projection::DescribedGrid> described_grid(const grib::Kgds& kgds) {
    using Kind = projection::DescribedGrid::Kind;
    projection::DescribedGrid g;
    g.lat1 = kgds(4) / 1000.0;
    g.lon1 = kgds(5) / 1000.0;
    // A y length of 0 is not given: the rows lie the x length apart.
    const auto lengths = [&g](int x_metres, int y_metres) {
        g.dx_km = x_metres / 1000.0;
        g.dy_km = (y_metres == 0 ? x_metres : y_metres) / 1000.0;
    };
    switch (kgds(1)) {
        case 1:
            g.kind = Kind::mercator;
            g.latin1 = kgds(9) / 1000.0;
            lengths(kgds(12), kgds(13));
            return g;
        case 3:
            g.kind = Kind::lambert;
            g.lov = kgds(7) / 1000.0;
            g.latin1 = kgds(12) / 1000.0;
            g.latin2 = kgds(13) / 1000.0;
            lengths(kgds(8), kgds(9));
            return g;
        case 5:
            g.kind = Kind::polar;
            g.lov = kgds(7) / 1000.0;
            g.south = (kgds(10) & 128) != 0;
            lengths(kgds(8), kgds(9));
            return g;
        default:
            return std::nullopt;
    }
}

namespace {

// Output point (i, j) by both placements.
PointOffset compare_point(const projection::Parmap& by_values, const projection::DescribedGridPlacement& by_input,
                          const GridDefinition& grid, int i, int j) {
    PointOffset p;
    p.i = i;
    p.j = j;
    const auto x = static_cast<float>(i);
    const auto y = static_cast<float>(j);
    const bool values_place = !projection::beyond_pole(by_values, x, y);
    if (values_place) projection::cxy2ll(by_values, x, y, p.lat, p.lon);
    // The input point this output point is.
    const double input_i = grid.i1 - 1 + i;
    const double input_j = grid.j1 - 1 + j;
    const std::optional<projection::Position> input = by_input.position(input_i, input_j);
    if (input) {
        p.input_lat = input->lat;
        p.input_lon = input->lon;
    }
    if (!values_place && !input) {
        // Nowhere on the earth by either: no field value is placed there.
        p.offset = 0.0;
        p.km = 0.0;
        return p;
    }
    // If only one side places the point, or the values give a non-finite position, offset and km
    // keep their infinite defaults and the point counts as not placed.
    if (!values_place || !input || !std::isfinite(p.lat) || !std::isfinite(p.lon)) return p;
    // The point of the grid values, placed on the input grid.
    const auto on_input = by_input.grid_point(p.lat, p.lon, input->lon);
    if (!on_input) return p;
    // The offset is measured in input grid lengths. Grid point (12.3, 5.0) against input (12, 5)
    // gives 0.3.
    const double offset = std::hypot(on_input->i - input_i, on_input->j - input_j);
    const double km = projection::great_circle_km(p.lat, p.lon, input->lat, input->lon);
    if (std::isfinite(offset) && std::isfinite(km)) {
        p.offset = offset;
        p.km = km;
    }
    return p;
}

}  // namespace

// An empty grid returns zero offsets and agrees. If either placement cannot be set up, the named
// point is (1, 1) with an infinite offset, so agrees() is false.
GridComparison compare_grid(const GridDefinition& grid, const grib::Kgds& kgds) {
    GridComparison r;
    r.farthest.offset = 0.0;
    r.farthest.km = 0.0;
    if (grid.nx < 1 || grid.ny < 1) return r;

    projection::Parmap by_values{};
    const std::optional<projection::DescribedGrid> described = described_grid(kgds);
    const auto by_input = described ? projection::DescribedGridPlacement::make(*described) : std::nullopt;
    r.values_place_nothing = projection::set_up_parmap(grid.grids, by_values) != projection::MkgridStatus::ok;
    r.input_places_nothing = !by_input;
    if (r.values_place_nothing || r.input_places_nothing) {
        r.farthest = PointOffset{};
        r.farthest.i = 1;
        r.farthest.j = 1;
        r.worst_offset = r.farthest.offset;
        return r;
    }

    const auto consider = [&](int i, int j) {
        const PointOffset p = compare_point(by_values, *by_input, grid, i, j);
        // A point off before any that is not; among points off the farthest
        // in km, among the others the largest offset.
        const bool off = p.offset > 0.5;
        const bool named_off = r.farthest.offset > 0.5;
        // Suppose the current point is 0.3 off. A point 0.8 off and 40 km away replaces it because
        // being off ranks first. A later point 0.9 off but 30 km away does not, because off points
        // are ranked by km. Ties keep the earlier point.
        const bool farther = off != named_off ? off : off ? p.km > r.farthest.km : p.offset > r.farthest.offset;
        if (farther) r.farthest = p;
        // An infinite offset from a point placed by one side only makes worst_offset infinite.
        r.worst_offset = std::max(r.worst_offset, p.offset);
    };
    // Only the edge is visited: rows 1 and ny whole, and the first and last columns of the other
    // rows. A 4 × 3 grid visits 4 + 4 + 2 = 10 points. The nx > 1 test keeps a one-column grid
    // from visiting column 1 twice.
    for (int j = 1; j <= grid.ny; ++j) {
        if (j == 1 || j == grid.ny) {
            for (int i = 1; i <= grid.nx; ++i) consider(i, j);
        } else {
            consider(1, j);
            if (grid.nx > 1) consider(grid.nx, j);
        }
    }
    return r;
}

// The value is formatted as F10.d and parsed back. With 3 decimals, 33.33333 becomes 33.333. If it
// cannot be read back, for example when it overflows the field, the value is kept as given.
double value_as_written(float value, int decimals) {
    const std::optional<double> read = platform::fmt::read_F(platform::fmt::F(value, 10, decimals), decimals);
    return read ? *read : static_cast<double>(value);
}

GridValues as_written(const GridValues& values, int decimals) {
    GridValues out = values;
    // Every slot, anchor included, is rounded with the same number of decimals.
    for (float& v : out) v = static_cast<float>(value_as_written(v, decimals));
    return out;
}

}  // namespace common
