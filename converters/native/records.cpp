// What the native-grid programs do alike with the records of a run.
#include "records.h"

#include <string>

namespace native {

namespace {

using platform::Stop;

// Applies to both the points per row and the number of rows.
constexpr int kMinInputPoints = 3;  // each way

}  // namespace

// The checks run in a fixed order: description, type, size, total points, scanning mode,
// increments. The first one that fails throws, so the later ones are never reached.
void check_input_grid(const Record& record, int grid_type, std::string_view grid_name, int stop) {
    const grib::Kgds& g = record.header.kgds;
    if (!record.header.has_grid_description()) {
        throw Stop::numbered(stop).line("First record carries no grid description:", record.message.place());
    }
    if (g(1) != grid_type) {
        throw Stop::numbered(stop).line("Input grid is not a " + std::string(grid_name) + " (grid type " +
                                            std::to_string(grid_type) + "): ",
                                        g(1));
    }
    if (g(2) < kMinInputPoints || g(3) < kMinInputPoints) {
        throw Stop::numbered(stop).line("Input grid size: ", g(2), g(3)).line("Input points needed each way: ",
                                                                               kMinInputPoints);
    }
    // The product is taken in long long so that two large dimensions cannot overflow int before
    // the comparison with kMaxInputPoints.
    const long long points = static_cast<long long>(g(2)) * g(3);
    if (points > kMaxInputPoints) {
        throw Stop::numbered(stop).line("Input grid points: ", points).line("Exceedes dimensions: ", kMaxInputPoints);
    }
    // The geometry of the rotated grids takes the points in rows from the
    // south-west corner, a step apart that the description must give.
    if (g(11) != grib::kRowsFromTheSouth) {
        throw Stop::numbered(stop).line("Input grid scanning mode " + std::to_string(g(11)) + " (" +
                                        grib::scanning_name(g(11)) + ") is not read by this program, which takes " +
                                        grib::scanning_name(grib::kRowsFromTheSouth));
    }
    // Only the flag bit of value 128 is tested; the other bits of g(6) are not checked.
    if ((g(6) & 128) == 0) {
        throw Stop::numbered(stop).line("Input grid increments are not given in its grid description (flags ", g(6),
                                        "): a rotated grid needs its steps");
    }
}

// A linear scan that returns the first row matching pds(5), pds(6) and pds(7). A later duplicate
// row is never chosen, and nullopt means the record matches no row.
std::optional<std::size_t> surface_row(std::span<const common::SurfaceRow> rows, const grib::Kpds& pds) {
    for (std::size_t k = 0; k < rows.size(); ++k) {
        const common::SurfaceRow& row = rows[k];
        if (row.parameter == pds(5) && row.level_type == pds(6) && row.level_value == pds(7)) return k;
    }
    return std::nullopt;
}

}  // namespace native
