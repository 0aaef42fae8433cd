// What the native-grid programs do alike with the records of a run.
#include "records.h"

#include <algorithm>
#include <string>

#include "common/missing_points.h"

namespace native {

namespace {

using platform::Stop;

constexpr int kMinInputPoints = 3;  // each way

struct PairNames {
    std::string_view u, v;
};
constexpr PairNames kWindPairs[] = {{"U10M", "V10M"}, {"UWND", "VWND"}};

}  // namespace

void check_input_grid(const Record& record, int grid_type, std::string_view grid_name, int stop) {
    const grib::Kgds& g = record.header.kgds;
    if ((record.header.kpds(4) & 128) == 0) {
        throw Stop::numbered(stop).line("First record carries no grid description: file", record.scan.path(),
                                        "byte offset", record.scan.offset());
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
    const long long points = static_cast<long long>(g(2)) * g(3);
    if (points > kMaxInputPoints) {
        throw Stop::numbered(stop).line("Input grid points: ", points).line("Exceedes dimensions: ", kMaxInputPoints);
    }
}

bool same_grid(const grib::Kgds& kgds, const grib::Kgds& input) {
    for (int element = 1; element <= 11; ++element) {
        if (kgds(element) != input(element)) return false;
    }
    return true;
}

std::optional<std::size_t> surface_row(std::span<const common::SurfaceRow> rows, const grib::Kpds& pds) {
    for (std::size_t k = 0; k < rows.size(); ++k) {
        const common::SurfaceRow& row = rows[k];
        if (row.parameter == pds(5) && row.level_type == pds(6) && row.level_value == pds(7)) return k;
    }
    return std::nullopt;
}

std::optional<std::span<float>> field_values(grib::GribField& field, const grib::Kpds& pds, int nx, int ny,
                                             const Selected& selected) {
    const std::span<float> values(field.values.data(), static_cast<std::size_t>(nx) * static_cast<std::size_t>(ny));
    if ((pds(4) & 64) != 0) {
        const common::FillResult fill = common::fill_missing(values, field.kbms(), nx, {1, 1, nx, ny});
        if (fill.missing > 0) {
            const std::string name = "*WARNING* bit map: " + std::string(selected.id) + " at native level " +
                                     std::to_string(pds(7)) + ":";
            if (!fill.any_valid()) {
                platform::say(name, "no valid point, field skipped");
                return std::nullopt;
            }
            platform::say(name, fill.missing, "of", fill.points, "points missing, filled from the nearest valid point");
        }
    }
    common::datcnv(values, nx, ny, selected.conversion);
    return values;
}

bool is_wind(std::string_view id) { return (id[0] == 'U' || id[0] == 'V') && id != "USTR"; }

bool WindPairs::is_u_component(std::string_view id) {
    return std::any_of(std::begin(kWindPairs), std::end(kWindPairs), [&](const PairNames& p) { return p.u == id; });
}

void WindPairs::hold(const Component& u, Log& log) {
    drop(log);
    held_ = u;
}

const WindPairs::Component* WindPairs::partner(std::string_view v) const {
    if (!held_) return nullptr;
    const bool pairs = std::any_of(std::begin(kWindPairs), std::end(kWindPairs),
                                   [&](const PairNames& p) { return p.u == held_->id && p.v == v; });
    return pairs ? &*held_ : nullptr;
}

void WindPairs::drop(Log& log) {
    if (!held_) return;
    log.line("Wind component dropped, no V component of its pair after it:", held_->id, "level", held_->level);
    held_.reset();
}

}  // namespace native
