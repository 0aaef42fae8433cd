// lumbrec: pressure-level output of the 4 km eta model on a Lambert or polar
// stereographic grid to a packed data file ("CFG_ETA", "ETATIME",
// "DATA.ETA", model type "ETA4").
//
// When the first wanted message carries a bit map that leaves points out
// (typically along the edges of the domain), the output grid is cut down to
// a window around the grid centre holding only points with values, and
// every field of the run is written for that window.
#include <algorithm>
#include <array>
#include <cstddef>
#include <span>
#include <vector>

#include "eta_tables.h"
#include "platform/process.h"
#include "projection/projection.h"
#include "regional.h"

namespace {

using common::GridDefinition;

// The precipitation rows as TPP1 and CPP1.
constexpr auto kSurface = regional::eta::surface_table("TPP1", "CPP1");

constexpr int kLambert = 3;
constexpr int kPolarStereographic = 5;
// Every grid type the decoder reads reaches the window search, so that its
// lines are printed before a type other than the two above is refused.
const std::vector<int> kDecodedGridTypes{0, 1, kLambert, kPolarStereographic, 203, 205};
// The packed format needs at least this many points per record for its
// index header.
constexpr int kSmallestGrid = 108;

struct Window {
    int i1, j1, i2, j2;  // inclusive bounds in input grid points
    bool operator==(const Window&) const = default;
};

// The search for the window of points with values: rings of growing size
// around the centre point, first testing each ring's top and bottom rows
// (the column pass, which bounds the columns), then, within those columns,
// each ring's left and right columns (the row pass, which bounds the rows).
// A ring that meets a missing point is left out of the window.
Window find_window(std::span<const bool> missing_flags, int nxg, int nyg) {
    auto missing = [&](int i, int j) {
        if (i < 1 || i > nxg || j < 1 || j > nyg) return false;
        return missing_flags[static_cast<std::size_t>(j - 1) * static_cast<std::size_t>(nxg) +
                             static_cast<std::size_t>(i - 1)];
    };
    const int ic = (nxg + 1) / 2;
    const int jc = (nyg + 1) / 2;

    int i1x = 1, i2x = nxg;
    bool column_met = false;
    for (int k = 1; ic - k >= 1 && ic + k <= nxg && !column_met; ++k) {
        const int ra = std::max(jc - k, 1);
        const int rb = std::min(jc + k, nyg);
        for (int i = ic - k; i <= ic + k; ++i) {
            if (missing(i, ra) || missing(i, rb)) {
                i1x = ic - k;
                i2x = ic + k;
                column_met = true;
                break;
            }
        }
    }

    for (int k = 1; jc - k >= 1 && jc + k <= nyg; ++k) {
        const int left = ic - k > i1x ? ic - k : i1x + 1;
        const int right = std::min(ic + k, i2x - 1);
        for (int j = jc - k; j <= jc + k; ++j) {
            if (missing(left, j) || missing(right, j)) return {i1x + 1, jc - k + 1, i2x - 1, jc + k - 1};
        }
    }
    if (!column_met) return {1, 1, nxg, nyg};
    // Only the column pass met a missing point: all rows, and the columns
    // inside the ring where it was met, so that the point stays out.
    return {i1x + 1, 1, i2x - 1, nyg};
}

// Grid values of the input grid, then the window: its size, and its corner
// as the anchor, placed on the input grid's projection.
GridDefinition grid_values(const grib::GribField& field) {
    const grib::Kgds& k = field.kgds;
    const int nxg = k(2), nyg = k(3);
    const Window whole{1, 1, nxg, nyg};
    const Window w = find_window(field.kbms(), nxg, nyg);
    platform::say("Original grid:   i1,j1,i2,j2 ", whole.i1, whole.j1, whole.i2, whole.j2);
    const bool reduced = w != whole;
    if (reduced) {
        platform::say("New Grid subset: i1,j1,i2,j2", w.i1, w.j1, w.i2, w.j2);
    } else {
        platform::say("No grid reduction taken");
    }

    if (k(1) != kLambert && k(1) != kPolarStereographic) {
        platform::say("Undefined projection: ", k(1));
        platform::plain_stop(1);
    }
    using From = common::LambertChoice::From;
    GridDefinition g = k(1) == kPolarStereographic
                           ? common::polar_grid(k)
                           : common::lambert_grid(k, {.ref_lat = From::Latin1, .grid_size = From::Dx,
                                                        .cone = From::Latin1});
    if (!reduced) return g;

    const long long points = w.i2 < w.i1 || w.j2 < w.j1
                                 ? 0
                                 : static_cast<long long>(w.i2 - w.i1 + 1) * (w.j2 - w.j1 + 1);
    if (points < kSmallestGrid) {
        platform::say("Grid subset too small to pack: ", points, "points; at least", kSmallestGrid, "are needed");
        platform::plain_stop(1);
    }
    int inside = 0;
    for (int j = w.j1; j <= w.j2; ++j) {
        for (int i = w.i1; i <= w.i2; ++i) {
            inside += field.kbms()[static_cast<std::size_t>(j - 1) * static_cast<std::size_t>(nxg) +
                                   static_cast<std::size_t>(i - 1)];
        }
    }
    if (inside > 0) platform::say("*WARNING* grid subset still holds missing points: ", inside);

    projection::Parmap parmap{};
    projection::stlmbr(parmap, g.grids[common::kConeAngle], g.grids[common::kRefLon]);
    projection::stcm1p(parmap, 1.0f, 1.0f, g.grids[common::kSyncLat], g.grids[common::kSyncLon],
                g.grids[common::kRefLat], g.grids[common::kRefLon], g.grids[common::kGridSize], 0.0f);
    projection::cxy2ll(parmap, static_cast<float>(w.i1), static_cast<float>(w.j1), g.grids[common::kSyncLat],
                g.grids[common::kSyncLon]);
    g.nx = w.i2 - w.i1 + 1;
    g.ny = w.j2 - w.j1 + 1;
    g.i1 = w.i1;
    g.j1 = w.j1;
    g.i2 = w.i2;
    g.j2 = w.j2;
    return g;
}

// `subgrd`: the window of the input field, each value times the factor
// (also a factor of 1), plus the row's offset where it has one.
void subgrd(const regional::RecordContext& record, std::span<const float> values, std::span<float> out) {
    const GridDefinition& g = record.grid;
    const auto nxg = static_cast<std::size_t>(record.decoded.kgds(2));
    const auto nx = static_cast<std::size_t>(g.i2 - g.i1 + 1);
    const common::Conversion c = record.selection.conversion;
    for (int j = g.j1; j <= g.j2; ++j) {
        const std::size_t from = static_cast<std::size_t>(j - 1) * nxg + static_cast<std::size_t>(g.i1 - 1);
        const std::size_t to = static_cast<std::size_t>(j - g.j1) * nx;
        for (std::size_t i = 0; i < nx; ++i) out[to + i] = values[from + i] * c.scale;
        if (c.offset != 0.0f) {
            for (std::size_t i = 0; i < nx; ++i) out[to + i] += c.offset;
        }
    }
}

const regional::RegionalProgram lumbrec{
    .name = "lumbrec",
    .usage = {"Converts 4 km eta model pressure grib file to pkd format", " ", "Usage: lumbrec [file_1] [file_2] [...]",
              "Convert pressure 4 km eta grib file to pkd format"},
    .tag = "ETA",
    .model_type = "ETA4",
    .grid_number = 99,
    .limits = {.buffer = 350000, .max_x = 400, .max_y = 400, .max_points = 350000},
    .levels = regional::eta::kLevels,
    .surface = kSurface,
    .upper = regional::eta::kUpper,
    .grid_types = kDecodedGridTypes,
    .grid_values = grid_values,
    .take_surface = regional::eta::take_surface,
    .extract = subgrd,
};

}  // namespace

int main(int argc, char** argv) { return regional::run_regional(lumbrec, argc, argv); }
