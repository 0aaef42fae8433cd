// Grid-definition values from a plain projection description.
#include "grid_values.h"

#include <cmath>

#include "projection/conformal_grid.h"
#include "projection/projection.h"

namespace common {

namespace {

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
    g.grids = lambert_values({.ref_lat = pick(choice.ref_lat, choice.ref_lat_value),
                              .ref_lon = thousandths(kgds(7)),
                              .grid_size = pick(choice.grid_size, choice.grid_size_value),
                              .cone = pick(choice.cone, choice.cone_value)},
                             first_point(kgds));
    return g;
}

GridDefinition polar_grid(const grib::Kgds& kgds) {
    GridDefinition g = common_frame(kgds);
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

LastPoint compare_last_point(const GridDefinition& grid, const grib::Kgds& kgds) {
    using projection::MkgridStatus;
    LastPoint r;
    const auto x = static_cast<float>(grid.i2);
    const auto y = static_cast<float>(grid.j2);
    projection::Parmap by_values{};
    projection::Parmap by_input{};
    const bool values_place = projection::set_up_parmap(grid.grids, by_values) == MkgridStatus::ok;
    const std::optional<GridDefinition> input = input_grid(kgds);
    const bool input_places = input && projection::set_up_parmap(input->grids, by_input) == MkgridStatus::ok;
    if (values_place) {
        projection::cxy2ll(by_values, static_cast<float>(grid.nx), static_cast<float>(grid.ny), r.lat, r.lon);
    }
    if (input_places) projection::cxy2ll(by_input, x, y, r.input_lat, r.input_lon);
    if (!values_place || !input_places) return r;

    // The point of the grid values, placed on the input grid.
    float xi = 0.0f;
    float yi = 0.0f;
    projection::cll2xy(by_input, r.lat, r.lon, xi, yi);
    const float offset = std::hypot(xi - x, yi - y);
    const float km = projection::great_circle_km(r.lat, r.lon, r.input_lat, r.input_lon);
    if (std::isfinite(offset) && std::isfinite(km)) {
        r.offset = offset;
        r.km = km;
    }
    return r;
}

}  // namespace common
