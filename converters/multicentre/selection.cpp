// Message selection, dating and the grid test of the period extraction.
#include "selection.h"

#include "analysis.h"
#include "calendar/calendar.h"
#include "input_grid.h"
#include "platform/process.h"

namespace multicentre {

namespace {

constexpr int kPressureLevel = 100;
constexpr int kHybridLevel = 109;

// The level line (1..nlvl) of an upper message; 0 when it has none.
int upper_level(const Analysis& a, const grib::Kpds& kpds) {
    int level = 0;
    if (id_text(a.model).substr(0, 3) == "ECM" && kpds(6) == kHybridLevel) {
        level = a.vcoord.nhlev - kpds(7);
    } else {
        for (int j = 0; j < a.nlvl; ++j) {
            if (static_cast<int>(a.sigl[static_cast<std::size_t>(j)]) == kpds(7)) {
                level = j + 1;
                break;
            }
        }
    }
    return level >= 1 && level <= a.nlvl ? level : 0;
}

}  // namespace

Selection select_message(const Analysis& a, const grib::Kpds& kpds, bool surface_only) {
    Selection result;
    for (const SurfaceSlot& s : a.surface) {
        if (s.exists == 1 && kpds(5) == s.parameter && (kpds(6) == s.level_type || kpds(6) == s.other_level_type) &&
            kpds(7) == s.level_value) {
            result.selected = Selected{s.id, s.factor, 0};
        }
    }
    if (result.selected || surface_only) return result;
    if (kpds(6) != kPressureLevel && kpds(6) != kHybridLevel) return result;
    const int level = upper_level(a, kpds);
    if (level == 0) return result;
    for (std::size_t k = 0; k < a.upper.size(); ++k) {
        const UpperSlot& u = a.upper[k];
        if (u.empty() || kpds(5) != u.parameter) continue;
        if (a.exists(static_cast<int>(k), level - 1)) {
            result.selected = Selected{u.id, u.factor, level};
        } else {
            for (int l = 0; l < a.nlvl && result.skipped.empty(); ++l) {
                if (a.exists(static_cast<int>(k), l)) {
                    result.skipped = platform::message_line("Variable not on its level line in CFG_PKD, skipped: ",
                                                            id_text(u.id), "level", kpds(7));
                }
            }
        }
    }
    if (result.selected) result.skipped.clear();
    return result;
}

MessageDate date_message(const grib::Kpds& kpds) {
    MessageDate d;
    common::FieldTime& t = d.time;
    t.year = kpds(8) % 100;
    t.month = kpds(9);
    t.day = kpds(10);
    t.hour = kpds(11);
    t.minute = kpds(12);
    t.forecast_hour = forecast_hour(kpds);
    calendar::tmplus(t.year, t.month, t.day, t.hour, t.forecast_hour);
    calendar::tm2min(t.year, t.month, t.day, t.hour, 0, d.minutes);
    return d;
}

bool on_input_grid(const InputGrid& g, const grib::Kgds& kgds) {
    const GridReading reading = read_input_grid(kgds);
    if (!reading.usable()) return false;
    const InputGrid& m = reading.grid;
    return m.nlon == g.nlon && m.nlat == g.nlat && m.clat1 == g.clat1 && m.clon1 == g.clon1 && m.dlon == g.dlon &&
           m.dlat == g.dlat;
}

}  // namespace multicentre
