// Filling bit-map holes from the nearest valid point.
#include "missing_points.h"

#include <limits>
#include <vector>

namespace common {

FillResult fill_missing(std::span<float> values, std::span<const bool> missing, int nx, const Window& w) {
    FillResult result;
    if (w.i2 < w.i1 || w.j2 < w.j1) return result;
    const auto width = static_cast<std::size_t>(w.i2 - w.i1 + 1);
    const auto rows = static_cast<std::size_t>(w.j2 - w.j1 + 1);
    result.points = width * rows;
    auto at = [&](std::size_t i, std::size_t j) {
        return static_cast<std::size_t>(w.j1 - 1 + static_cast<int>(j)) * static_cast<std::size_t>(nx) +
               static_cast<std::size_t>(w.i1 - 1) + i;
    };

    // Along each row: the nearest valid point on either side.
    std::vector<bool> row_has_valid(rows, false);
    for (std::size_t j = 0; j < rows; ++j) {
        constexpr std::size_t none = std::numeric_limits<std::size_t>::max();
        std::size_t previous = none;
        std::vector<std::size_t> next_valid(width, none);
        for (std::size_t i = width; i-- > 0;) {
            next_valid[i] = !missing[at(i, j)] ? i : (i + 1 < width ? next_valid[i + 1] : none);
        }
        for (std::size_t i = 0; i < width; ++i) {
            if (!missing[at(i, j)]) {
                previous = i;
                row_has_valid[j] = true;
                continue;
            }
            ++result.missing;
            const std::size_t next = next_valid[i];
            if (previous == none && next == none) continue;  // a row without valid points
            const bool west = next == none || (previous != none && i - previous <= next - i);
            values[at(i, j)] = values[at(west ? previous : next, j)];
        }
    }
    if (!result.any_valid()) return result;

    // Rows without a valid point: the nearest row that had one.
    for (std::size_t j = 0; j < rows; ++j) {
        if (row_has_valid[j]) continue;
        std::size_t from = rows;
        for (std::size_t d = 1; d < rows && from == rows; ++d) {
            if (j >= d && row_has_valid[j - d]) {
                from = j - d;
            } else if (j + d < rows && row_has_valid[j + d]) {
                from = j + d;
            }
        }
        for (std::size_t i = 0; i < width; ++i) values[at(i, j)] = values[at(i, from)];
    }
    return result;
}

}  // namespace common
