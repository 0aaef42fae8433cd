// Grid-point positions of a conformal output grid. The positions feed the
// interpolation of every field, so they are computed exactly as the
// projection routines compute them, point by point in single precision.
#include "projection/conformal_grid.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace projection {

const char* describe(MkgridStatus status) {
    switch (status) {
        case MkgridStatus::ok:
            return "grid set up";
        case MkgridStatus::bad_size:
            return "grid size in points is not positive";
        case MkgridStatus::short_arrays:
            return "position arrays are smaller than the grid";
        case MkgridStatus::not_conformal:
            return "grid size is 0: not a conformal grid";
        case MkgridStatus::no_grid:
            return "grid values fix no grid on the projection";
    }
    return "unknown status";
}

MkgridStatus set_up_parmap(const Grids& g, Parmap& out) {
    // A grid size of 0 would divide the projection plane by zero.
    if (g[kGridSize] == 0.0f || !std::isfinite(g[kGridSize])) return MkgridStatus::not_conformal;

    Parmap parmap{};
    stlmbr(parmap, g[kConeAngle], g[kRefLon]);
    stcm1p(parmap, g[kSyncX], g[kSyncY], g[kSyncLat], g[kSyncLon], g[kRefLat], g[kRefLon],
           g[kGridSize], g[kOrientation]);
    // An anchor on the pole opposite the cone (or on either pole of a
    // Mercator cylinder) lies at infinity, and a grid size true on a pole
    // where the scale is 0 makes the grid unit infinite: no point of such a
    // grid has a position.
    const bool placed = std::all_of(parmap.begin(), parmap.begin() + 7,
                                    [](float v) { return std::isfinite(v); }) &&
                        parmap[6] != 0.0f;
    if (!placed) return MkgridStatus::no_grid;
    out = parmap;
    return MkgridStatus::ok;
}

MkgridStatus mkgrid(ConformalGrid& grid, int nx, int ny, std::span<float> tlat,
                    std::span<float> tlon) {
    if (nx < 1 || ny < 1) return MkgridStatus::bad_size;
    const std::uint64_t points = static_cast<std::uint64_t>(nx) * static_cast<std::uint64_t>(ny);
    if (tlat.size() < points || tlon.size() < points) return MkgridStatus::short_arrays;

    Parmap parmap{};
    if (const MkgridStatus status = set_up_parmap(grid.grids, parmap); status != MkgridStatus::ok) return status;
    grid.parmap = parmap;

    for (int j = 1; j <= ny; ++j) {
        for (int i = 1; i <= nx; ++i) {
            const std::size_t k = point_index(nx, i, j);
            float lat = 0.0f;
            float lon = 0.0f;
            cxy2ll(parmap, static_cast<float>(i), static_cast<float>(j), lat, lon);
            if (lon < 0.0f) lon = lon + 360.0f;
            // A longitude a hair below 0 rounds up to 360 itself, which is
            // the meridian 0: keep the range half-open so that no caller
            // meets a column past its last one.
            if (lon >= 360.0f) lon = 0.0f;
            tlat[k] = lat;
            tlon[k] = lon;
        }
    }
    return MkgridStatus::ok;
}

std::size_t beyond_pole_points(const Parmap& parmap, int nx, int ny, std::span<bool> beyond) {
    if (nx < 1 || ny < 1) return 0;
    if (beyond.size() < static_cast<std::uint64_t>(nx) * static_cast<std::uint64_t>(ny)) return 0;
    std::size_t count = 0;
    for (int j = 1; j <= ny; ++j) {
        for (int i = 1; i <= nx; ++i) {
            const bool far = beyond_pole(parmap, static_cast<float>(i), static_cast<float>(j));
            beyond[point_index(nx, i, j)] = far;
            count += far ? 1 : 0;
        }
    }
    return count;
}

}  // namespace projection
