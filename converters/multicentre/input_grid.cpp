// The input grid of a grid description.
#include "input_grid.h"

#include <cstdlib>

#include "platform/process.h"

namespace multicentre {

namespace {

// A direction increment of all ones: not given.
constexpr int kIncrementNotGiven = 65535;
// Resolution flag (KGDS(6)): the direction increments are given.
constexpr int kIncrementsGiven = 128;
constexpr int kFullCircle = 360000;  // millidegrees

// The spacing of count points from first to last (millidegrees apart), in
// degrees; 0 when it cannot be told.
float spacing(long long span, int count) {
    if (count < 2) return 0.0f;
    return static_cast<float>(static_cast<double>(span) / static_cast<double>(count - 1) / 1000.0);
}

}  // namespace

GridReading read_input_grid(const grib::Kgds& kgds) {
    GridReading r;
    InputGrid& g = r.grid;
    if (kgds(1) != 0) {
        r.refusal.push_back(
            platform::message_line("Input grid is not a latitude-longitude grid; grid type: ", kgds(1)));
        return r;
    }
    const int mode = kgds(11);
    const bool westward = (mode & kColumnsWestward) != 0;
    const bool from_south = (mode & kRowsFromSouth) != 0;
    g.nlon = kgds(2);
    g.nlat = kgds(3);
    g.clat1 = static_cast<float>(kgds(4)) / 1000.0f;
    g.clat2 = static_cast<float>(kgds(7)) / 1000.0f;
    // Columns from the west: the first point of a row stored westward is
    // its last one.
    g.clon1 = static_cast<float>(westward ? kgds(8) : kgds(5)) / 1000.0f;
    g.clon2 = static_cast<float>(westward ? kgds(5) : kgds(8)) / 1000.0f;
    const bool given = (kgds(6) & kIncrementsGiven) != 0;
    if (given && kgds(9) != kIncrementNotGiven) {
        g.dlon = static_cast<float>(kgds(9)) / 1000.0f;
    } else {
        // From the western to the eastern column, once round at most.
        long long east = static_cast<long long>(westward ? kgds(5) - kgds(8) : kgds(8) - kgds(5));
        while (east <= 0) east += kFullCircle;
        while (east > kFullCircle) east -= kFullCircle;
        g.dlon = spacing(east, g.nlon);
    }
    if (given && kgds(10) != kIncrementNotGiven) {
        g.dlat = static_cast<float>(kgds(10)) / 1000.0f;
    } else {
        g.dlat = spacing(std::llabs(static_cast<long long>(kgds(7)) - kgds(4)), g.nlat);
    }
    if (g.nlon < 1 || g.nlat < 1 || !(g.dlon > 0.0f) || !(g.dlat > 0.0f)) {
        r.refusal.push_back(platform::message_line(
            "Input grid without usable size or spacing (nlon, nlat, dlon, dlat): ", g.nlon, g.nlat, g.dlon, g.dlat));
        return r;
    }
    // The rows as the scanning mode stores them; first and last latitudes
    // that run the other way leave their order unknown.
    if (g.nlat > 1 && (from_south ? kgds(7) <= kgds(4) : kgds(7) >= kgds(4))) {
        r.refusal.push_back(platform::message_line("Input grid rows stored from the", from_south ? "south" : "north",
                                                   "(scanning mode", std::to_string(mode) + ")",
                                                   "but its first and last latitudes", g.clat1, g.clat2,
                                                   "run the other way"));
        return r;
    }
    if (!from_south) g.dlat = -g.dlat;
    while (g.clon1 < 0.0f) g.clon1 = g.clon1 + 360.0f;
    while (g.clon1 >= 360.0f) g.clon1 = g.clon1 - 360.0f;
    return r;
}

void to_grid_order(int scanning_mode, int nlon, int nlat, std::span<float> values, std::span<bool> missing) {
    const bool westward = (scanning_mode & kColumnsWestward) != 0;
    const bool down_columns = (scanning_mode & kDownColumns) != 0;
    if (!westward && !down_columns) return;
    const auto columns = static_cast<std::size_t>(nlon), rows = static_cast<std::size_t>(nlat);
    const std::size_t points = columns * rows;
    if (values.size() < points || (!missing.empty() && missing.size() < points)) {
        throw platform::Stop::plain(1).line("*ERROR* grid order: field of", values.size(), "values for", points,
                                            "points");
    }
    const std::vector<float> stored_values(values.begin(), values.begin() + static_cast<std::ptrdiff_t>(points));
    const std::vector<bool> stored_missing(missing.begin(),
                                           missing.empty() ? missing.begin()
                                                           : missing.begin() + static_cast<std::ptrdiff_t>(points));
    for (std::size_t row = 0; row < rows; ++row) {
        for (std::size_t column = 0; column < columns; ++column) {
            const std::size_t stored_column = westward ? columns - 1 - column : column;
            const std::size_t from = down_columns ? stored_column * rows + row : row * columns + stored_column;
            const std::size_t to = row * columns + column;
            values[to] = stored_values[from];
            if (!missing.empty()) missing[to] = stored_missing[from];
        }
    }
}

}  // namespace multicentre
