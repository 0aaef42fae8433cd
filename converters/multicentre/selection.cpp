// Message selection, dating and the grid test of the period extraction.
#include "selection.h"

#include <algorithm>

#include "analysis.h"
#include "centre_tables.h"
#include "common/record_loop.h"
#include "input_grid.h"

namespace multicentre {

namespace {

constexpr int kPressureLevel = 100;
constexpr int kHybridLevel = 109;

// The level line of an upper message among the levels the analysis found
// (1..levels_found, the output's first nlvl of them); 0 when it has none.
int upper_level(const Analysis& a, const grib::Kpds& kpds) {
    const int found = std::max(a.nlvl, a.levels_found);
    int level = 0;
    if (id_text(a.model).substr(0, 3) == "ECM" && kpds(6) == kHybridLevel) {
        level = a.vcoord.nhlev - kpds(7);
    } else {
        for (int j = 0; j < found && j < static_cast<int>(a.sigl.size()); ++j) {
            if (static_cast<int>(a.sigl[static_cast<std::size_t>(j)]) == kpds(7)) {
                level = j + 1;
                break;
            }
        }
    }
    return level >= 1 && level <= found ? level : 0;
}

bool surface_match(const SurfaceSlot& s, const grib::Kpds& kpds) {
    return kpds(5) == s.parameter && (kpds(6) == s.level_type || kpds(6) == s.other_level_type) &&
           kpds(7) == s.level_value;
}

// Whether the analysis's final decisions leave upper variable k out of a
// level line (1..nlvl; 0 none) whatever the input holds there: heights on
// hybrid levels, the specific humidity where the line holds the relative
// humidity. The specific humidity on a line without the relative humidity
// is a moisture field lost there.
bool left_out_by_choice(const Analysis& a, std::size_t k, int level) {
    if (k == kHeightSlot) return a.kvc == 4;
    if (k == kSpecificHumiditySlot) {
        return level >= 1 && level <= a.nlvl && a.exists(static_cast<int>(kRelativeHumiditySlot), level - 1);
    }
    return false;
}

Selection select_upper(const Analysis& a, const grib::Kpds& kpds) {
    Selection result;
    const int level = upper_level(a, kpds);
    std::optional<std::size_t> absent;
    for (std::size_t k = 0; k < a.upper.size(); ++k) {
        const UpperSlot& u = a.upper[k];
        if (u.empty() || kpds(5) != u.parameter) continue;
        if (level >= 1 && level <= a.nlvl && a.exists(static_cast<int>(k), level - 1)) {
            result.selected = Selected{u.id, u.factor, level};
        } else {
            absent = k;
        }
    }
    // A level the analysis found that -k leaves out of the output.
    const bool cut = level > a.nlvl;
    if (!result.selected && absent && !cut && !left_out_by_choice(a, *absent, level)) {
        result.left_out = LeftOut{a.upper[*absent].id, kpds(7)};
    }
    return result;
}

}  // namespace

Selection select_message(const Analysis& a, const grib::Kpds& kpds, bool surface_only) {
    Selection result;
    if (!shares_tables(a.model, kpds(1))) {
        result.other_tables = OtherTables{kpds(5), kpds(1), kpds(19)};
        return result;
    }
    std::optional<Id> absent;  // a surface variable of the tables the analysis did not find
    for (std::size_t k = 0; k < a.surface.size(); ++k) {
        const SurfaceSlot& s = a.surface[k];
        if (s.empty() || !surface_match(s, kpds)) continue;
        if (s.exists == 1) {
            result.selected = Selected{s.id, s.factor, 0};
        } else if (k >= kSurfaceReferenceSlots) {
            absent = s.id;
        }
    }
    if (result.selected || surface_only) return result;
    if (kpds(6) == kPressureLevel || kpds(6) == kHybridLevel) result = select_upper(a, kpds);
    if (!result.selected && !result.left_out && absent) result.left_out = LeftOut{*absent, kpds(7)};
    return result;
}

std::string other_tables_line(const Analysis& a, const OtherTables& m, std::string_view file, std::int64_t offset) {
    return common::other_table_line(file, offset, m.parameter, m.centre, m.table_version, tables_read(a.model));
}

MessageDate date_message(const grib::Kpds& kpds) {
    const grib::ValidTime t = grib::valid_time(kpds);
    return {common::field_time(t), t.whole, t.initial};
}

bool on_input_grid(const InputGrid& g, const grib::Kgds& kgds) {
    const GridReading reading = read_input_grid(kgds);
    if (!reading.usable()) return false;
    const InputGrid& m = reading.grid;
    return m.nlon == g.nlon && m.nlat == g.nlat && m.clat1 == g.clat1 && m.clon1 == g.clon1 && m.dlon == g.dlon &&
           m.dlat == g.dlat;
}

}  // namespace multicentre
