// Filling missing points from the nearest valid point in grid steps.
#include "missing_points.h"

#include <algorithm>
#include <cstdint>
#include <memory>
#include <vector>

#include "platform/process.h"

namespace common {

namespace {

using platform::Stop;

constexpr std::int32_t kNoRow = -1;

// The lower envelope of the parabolas (q - p)^2 + f(p) of the sites p of one
// row (site p: a column, f(p) the squared row distance to the nearest valid
// point of that column), sites added in increasing order. All arithmetic is
// in integers: the envelope's breakpoints are kept as exact fractions.
class Envelope {
public:
    explicit Envelope(std::size_t sites) : hull_(std::make_unique<Parabola[]>(sites)) {}

    void clear() { size_ = 0; }

    void add(std::int64_t site, std::int64_t f) {
        const std::int64_t height = f + site * site;
        while (size_ > 0) {
            const Parabola& top = hull_[size_ - 1];
            // Where the new parabola comes below the top one: num / den.
            const std::int64_t num = height - top.height;
            const std::int64_t den = 2 * (site - top.site);
            // A top parabola lowest nowhere (or at one point only, where the
            // new one ties with it) leaves the envelope; so every parabola
            // kept is lowest over an interval of some length.
            if (top.from_den != 0 && num * top.from_den <= top.from_num * den) {
                --size_;
                continue;
            }
            hull_[size_++] = {site, height, num, den};
            return;
        }
        hull_[size_++] = {site, height, 0, 0};
    }

    // The site whose parabola is lowest at q; on a breakpoint, where two
    // parabolas tie, the one of the smaller site (every other parabola that
    // ties there lies above that one just before q, so this is the
    // smallest site of all that tie). Queries come in increasing q; begin()
    // starts them over.
    void begin() { at_ = 0; }
    std::int64_t lowest(std::int64_t q) {
        while (at_ + 1 < size_ && hull_[at_ + 1].from_num < q * hull_[at_ + 1].from_den) ++at_;
        return hull_[at_].site;
    }

private:
    struct Parabola {
        std::int64_t site;
        std::int64_t height;              // f(site) + site^2
        std::int64_t from_num, from_den;  // lowest from num / den on (den 0: from the start)
    };
    std::unique_ptr<Parabola[]> hull_;  // room for every site of a row
    std::size_t size_ = 0;
    std::size_t at_ = 0;
};

}  // namespace

FillResult fill_missing(std::span<float> values, std::span<const bool> missing, int nx, const Window& w) {
    FillResult result;
    if (w.i2 < w.i1 || w.j2 < w.j1) return result;
    if (nx < 1 || w.i1 < 1 || w.j1 < 1 || w.i2 > nx ||
        static_cast<std::size_t>(w.j2 - 1) * static_cast<std::size_t>(nx) + static_cast<std::size_t>(w.i2) >
            std::min(values.size(), missing.size()) ||
        w.i2 - w.i1 >= kMaxFillSide || w.j2 - w.j1 >= kMaxFillSide) {
        throw Stop::plain(1).line("*ERROR* fill of missing points: window", w.i1, w.j1, w.i2, w.j2,
                                  "does not lie within the field of", std::min(values.size(), missing.size()),
                                  "values in rows of", nx);
    }
    const int width = w.i2 - w.i1 + 1;
    const int rows = w.j2 - w.j1 + 1;
    const auto w_size = static_cast<std::size_t>(width);
    result.points = w_size * static_cast<std::size_t>(rows);
    auto at = [&](int i, int j) {
        return static_cast<std::size_t>(w.j1 - 1 + j) * static_cast<std::size_t>(nx) +
               static_cast<std::size_t>(w.i1 - 1 + i);
    };

    // First pass, along the columns: the row of the nearest valid point of
    // each point's column (on a tie the lower row), kNoRow in a column
    // without one. Upward the nearest valid row at or below, then downward
    // the nearer of that and the nearest at or above. (Every element is
    // written before it is read.)
    const std::unique_ptr<std::int32_t[]> nearest_row(new std::int32_t[result.points]);
    std::vector<bool> row_has_missing(static_cast<std::size_t>(rows), false);
    for (int j = 0; j < rows; ++j) {
        std::int32_t* row = nearest_row.get() + static_cast<std::size_t>(j) * w_size;
        const std::int32_t* below = j > 0 ? row - width : nullptr;
        for (int i = 0; i < width; ++i) {
            if (!missing[at(i, j)]) {
                row[i] = j;
            } else {
                row[i] = below ? below[i] : kNoRow;
                ++result.missing;
                row_has_missing[static_cast<std::size_t>(j)] = true;
            }
        }
    }
    if (result.missing == 0 || !result.any_valid()) return result;
    {
        std::vector<std::int32_t> above(w_size, kNoRow);
        for (int j = rows - 1; j >= 0; --j) {
            std::int32_t* row = nearest_row.get() + static_cast<std::size_t>(j) * w_size;
            for (int i = 0; i < width; ++i) {
                if (row[i] == j) {  // valid
                    above[static_cast<std::size_t>(i)] = j;
                    continue;
                }
                const std::int32_t up = above[static_cast<std::size_t>(i)];
                if (up != kNoRow && (row[i] == kNoRow || up - j < j - row[i])) row[i] = up;
            }
        }
    }

    // Second pass, along the rows: the column whose nearest valid point is
    // nearest. On a window that wraps, the columns of its eastern half enter
    // once more shifted a width west, and those of its western half shifted
    // a width east, so that every point finds its nearest column the shorter
    // way round (a column exactly half-way round enters on both sides: the
    // western copy wins the tie, and it is one point).
    Envelope envelope(w_size * (w.columns_wrap ? 2 : 1) + 4);
    const int west_from = w.columns_wrap ? width - width / 2 - 1 : width;  // columns entering shifted west
    const int east_to = w.columns_wrap ? std::min(width - 1, width / 2 + 1) : -1;  // ... shifted east
    for (int j = 0; j < rows; ++j) {
        if (!row_has_missing[static_cast<std::size_t>(j)]) continue;
        const std::int32_t* row = nearest_row.get() + static_cast<std::size_t>(j) * w_size;
        const auto enter = [&](int i, int shift) {
            if (row[i] == kNoRow) return;
            const std::int64_t dj = j - row[i];
            envelope.add(static_cast<std::int64_t>(i) + shift, dj * dj);
        };
        envelope.clear();
        for (int i = std::max(west_from, 0); i < width; ++i) enter(i, -width);
        for (int i = 0; i < width; ++i) enter(i, 0);
        for (int i = 0; i <= east_to; ++i) enter(i, width);
        envelope.begin();
        for (int i = 0; i < width; ++i) {
            if (!missing[at(i, j)]) continue;
            std::int64_t column = envelope.lowest(i) % width;
            if (column < 0) column += width;
            const int from = static_cast<int>(column);
            values[at(i, j)] = values[at(from, row[from])];
        }
    }
    return result;
}

std::string beyond_pole_warning(std::size_t points) {
    return platform::message_line("*WARNING*", points, points == 1 ? "output point lies" : "output points lie",
                                  "beyond the pole, in no place on the earth; filled from the nearest valid point");
}

}  // namespace common
