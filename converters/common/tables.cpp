// The common selection and the factor step.
#include "tables.h"

#include <algorithm>
#include <cstddef>

#include "grib/grib.h"

namespace common {

void datcnv(std::span<float> values, int nx, int ny, Conversion conversion) {
    if (nx <= 0 || ny <= 0) return;
    // The product is formed in size_t so that a large nx*ny does not overflow int. A span shorter
    // than the grid limits the count: with nx=3, ny=2 and 4 values, only 4 are converted.
    const std::size_t n = std::min(values.size(), static_cast<std::size_t>(nx) * static_cast<std::size_t>(ny));
    // Scale and offset run as separate passes, each skipped when it would not change a value. With
    // 0.01, 101325 Pa becomes 1013.25; add(273.15f) only adds.
    if (conversion.scale != 1.0f) {
        for (std::size_t i = 0; i < n; ++i) values[i] *= conversion.scale;
    }
    if (conversion.offset != 0.0f) {
        for (std::size_t i = 0; i < n; ++i) values[i] += conversion.offset;
    }
}

// The match is exact and case-sensitive; for example, "tpp3" gives nullopt.
std::optional<int> named_interval(std::string_view id) {
    struct Named {
        std::string_view id;
        int hours;
    };
    static constexpr Named kNamed[] = {{"TPP1", 1}, {"TPP3", 3}, {"TPP6", 6},  {"CPP1", 1},
                                       {"CPP3", 3}, {"CPP6", 6}, {"TPPD", 24}};
    for (const Named& n : kNamed) {
        if (n.id == id) return n.hours;
    }
    return std::nullopt;
}

bool reads_ncep_numbers(int centre, int table_version) {
    constexpr int kLastInternationalVersion = 3;
    // NCEP is accepted with any table version; other centres are accepted only with versions 1 to
    // 3, so version 0 or 128 from another centre gives false.
    return centre == kNcep || (table_version >= 1 && table_version <= kLastInternationalVersion);
}

std::optional<Selection> select_by_tables(const Tables& t, const MessageKeys& m, const SurfaceRule& rule) {
    for (std::size_t j = 0; j < t.surface.size(); ++j) {
        const SurfaceRow& row = t.surface[j];
        // The first surface row that passes every test wins, and table order decides between rows
        // that would both match.
        if (row.parameter != m.parameter || row.level_type != m.level_type) continue;
        if (row.level_value != kAnyLevelValue && row.level_value != m.level_value) continue;
        if (row.time_range != kAnyTimeRange && !grib::same_time_range(row.time_range, m.time_range)) continue;
        if (rule && !rule(row, m)) continue;
        return Selection{true, static_cast<int>(j) + 1, 1, row.id, row.conversion};
    }
    // Upper rows test neither level type nor time range, only the parameter and whether the level
    // value is one of the upper lines.
    for (std::size_t j = 0; j < t.upper.size(); ++j) {
        const UpperRow& row = t.upper[j];
        if (row.parameter != m.parameter) continue;
        // l starts at 1 so that levels[0], the surface line, is never matched. With the global
        // levels, 500 is at l = 13 and gives level_index 14.
        for (std::size_t l = 1; l < t.levels.size(); ++l) {
            if (t.levels[l] == m.level_value) {
                return Selection{false, static_cast<int>(j) + 1, static_cast<int>(l) + 1, row.id, row.conversion};
            }
        }
        // Only the first upper row with this parameter is tried; a later row of the same parameter
        // is never reached.
        return std::nullopt;
    }
    return std::nullopt;
}

}  // namespace common
