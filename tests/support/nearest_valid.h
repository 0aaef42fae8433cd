// The test side of the fill of missing points: the valid point nearest to
// a point by the converters' rule, found by looking at every point of the
// grid (slow, plain, and independent of the converters' own search).
#pragma once

#include <functional>
#include <optional>
#include <utility>

namespace pkdtest {

// Among the points (i, j) of an nx by ny grid (from 1) where valid(i, j)
// holds, the one nearest to (i0, j0) in grid steps: the least squared
// distance (column steps squared plus row steps squared), then the smallest
// signed column offset, then the lower row. With wrap the columns close
// round the earth: the column offset is counted the shorter way round,
// half-way round as west. nullopt when no point is valid.
inline std::optional<std::pair<int, int>> nearest_valid(int nx, int ny, int i0, int j0,
                                                        const std::function<bool(int, int)>& valid,
                                                        bool wrap = false) {
    std::optional<std::pair<int, int>> best;
    long best_d = 0;
    int best_offset = 0;
    for (int j = 1; j <= ny; ++j) {
        for (int i = 1; i <= nx; ++i) {
            if (!valid(i, j)) continue;
            int offset = i - i0;
            if (wrap) {
                offset = ((offset % nx) + nx) % nx;
                if (2 * offset >= nx) offset -= nx;
            }
            const long d = static_cast<long>(offset) * offset + static_cast<long>(j - j0) * (j - j0);
            // Rows come in increasing order: a later point at the same
            // distance and offset lies in a higher row.
            if (!best || d < best_d || (d == best_d && offset < best_offset)) {
                best = std::make_pair(i, j);
                best_d = d;
                best_offset = offset;
            }
        }
    }
    return best;
}

}  // namespace pkdtest
