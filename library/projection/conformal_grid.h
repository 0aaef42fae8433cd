// The latitude and longitude of every point of a conformal output grid,
// computed once per run from the grid's 12 grid-definition values; the
// projection block set up on the way is the one the later wind rotation of
// that grid uses.
#pragma once

#include <array>
#include <cstddef>
#include <span>

#include "projection/projection.h"

namespace projection {

// The 12 grid-definition values of an output grid, in the order of the grid
// configuration file.
using Grids = std::array<float, 12>;

// Position of each grid-definition value in Grids.
enum GridValue : std::size_t {
    kPoleLat,
    kPoleLon,
    kRefLat,      // latitude at which the grid size holds
    kRefLon,      // reference meridian of the cone
    kGridSize,    // km per grid unit at kRefLat; 0 marks a latitude-longitude grid
    kOrientation, // extra turn of the grid, degrees east of north
    kConeAngle,   // tangent latitude: 90 or -90 polar stereographic, 0 Mercator
    kSyncX,       // grid x and y of the anchor point
    kSyncY,
    kSyncLat,     // latitude and longitude of the anchor point
    kSyncLon,
    kReserved,
};

// An output grid's set-up kept for the run: the grid-definition values and
// the projection block that mkgrid derives from them.
struct ConformalGrid {
    Grids grids{};
    Parmap parmap{};
};

enum class MkgridStatus {
    ok,
    bad_size,       // NX or NY below 1
    short_arrays,   // the position arrays hold fewer than NX*NY values
    not_conformal,  // Grid Size 0 (or not a number): a latitude-longitude grid
    no_grid,        // the values fix no usable grid: the anchor point or the
                    // grid-size latitude lies where the cone cannot place it
};

// One line for the caller's message.
const char* describe(MkgridStatus status);

// Point (i, j), counted from 1, of an NX by NY position array, row after row
// from the south: element (i - 1) + (j - 1) * nx.
constexpr std::size_t point_index(int nx, int i, int j) {
    return static_cast<std::size_t>(i - 1) +
           static_cast<std::size_t>(j - 1) * static_cast<std::size_t>(nx);
}

// The projection block of the grid that the 12 values describe, set up as
// every reader of a grid configuration sets it up: the cone from Cone Angle
// and Ref Lon, then the anchor (Sync X Pt, Sync Y Pt) at (Sync Lat, Sync
// Lon) with Grid Size holding at (Ref Lat, Ref Lon) and the turn
// Orientation. not_conformal or no_grid (parmap unchanged) when the values
// place no grid.
[[nodiscard]] MkgridStatus set_up_parmap(const Grids& grids, Parmap& parmap);

// Sets up grid.parmap from grid.grids (the cone from Cone Angle and Ref Lon,
// then the anchor (Sync X Pt, Sync Y Pt) at (Sync Lat, Sync Lon) with Grid
// Size holding at (Ref Lat, Ref Lon) and the turn Orientation) and fills the
// latitude and longitude of every grid point (i, j) = (x, y), longitudes in
// [0, 360). On any status but ok neither grid.parmap nor the arrays change.
[[nodiscard]] MkgridStatus mkgrid(ConformalGrid& grid, int nx, int ny, std::span<float> tlat,
                                  std::span<float> tlon);

// The points of an nx by ny grid on the plane of parmap that lie beyond
// the cone's pole (beyond_pole at x = i, y = j): beyond[point_index(nx, i,
// j)] is true there and false elsewhere. Returns their number; nothing is
// changed when nx or ny is below 1 or beyond holds fewer than nx*ny values
// (0 is returned).
std::size_t beyond_pole_points(const Parmap& parmap, int nx, int ny, std::span<bool> beyond);

}  // namespace projection
