// Record selection of the global converters: the shared table selection
// with the build's grid identification, time-range, period and bit-map
// tests.
#include <algorithm>

#include "common/record_loop.h"
#include "global.h"
#include "platform/process.h"

namespace global {

namespace {

// Section flags of a message carrying both a grid description and a bit map.
constexpr int kGridAndBitmap = 192;

bool contains(std::span<const int> values, int value) {
    return std::find(values.begin(), values.end(), value) != values.end();
}

bool contains(std::span<const std::string_view> ids, std::string_view id) {
    return std::find(ids.begin(), ids.end(), id) != ids.end();
}

void skip_bitmapped(int taken, const Selection& s, const grib::PdsPeek& peek) {
    platform::say("skip record - GDS and bit map present", taken, s.id, peek.level_value(), peek.level_type());
}

}  // namespace

SelectionRules selection_rules(const GlobalBuild& b) {
    return {.grid_id = b.grid_id,
            .wrong_grid_id = b.wrong_grid_id,
            .tables = b.tables,
            .quiet_skips = b.quiet_skips,
            .tests = b.tests,
            .config_file = b.files.config};
}

std::optional<Selection> select_message(const SelectionRules& b, const grib::PdsPeek& peek, int taken,
                                        std::string_view place) {
    if (b.grid_id && peek.grid_id() != *b.grid_id) {
        // "skip record - Grid is not 2.5 degree lat-lon 255: file F byte
        // offset N: grid identification 255 (input grid 2)".
        const grib::GridDifference differs{.name = "grid identification", .value = peek.grid_id(), .other = *b.grid_id};
        platform::say(platform::message_line(b.wrong_grid_id, peek.grid_id()) + ": " + std::string(place) + ":" +
                      common::differences_text({&differs, 1}, "input grid"));
        return std::nullopt;
    }
    const common::MessageKeys keys{.parameter = peek.parameter(),
                                   .level_type = peek.level_type(),
                                   .level_value = peek.level_value(),
                                   .time_range = peek.time_range()};
    std::optional<Selection> s = common::select_by_tables({b.tables.levels, b.tables.surface, b.tables.upper}, keys);
    if (!s) return std::nullopt;
    const bool bitmapped = peek.section_flags() == kGridAndBitmap;

    if (s->surface) {
        if (bitmapped && b.tests.skip_bitmapped && !contains(b.tests.bitmap_kept, peek.parameter())) {
            skip_bitmapped(taken, *s, peek);
            return std::nullopt;
        }
        // An average or accumulation over no time at all.
        const int range = peek.time_range();
        if (b.tests.skip_empty_periods && peek.p1() == 0 && peek.p2() == 0 && (range == 3 || range == 4)) {
            return std::nullopt;
        }
        return s;
    }

    if (peek.level_type() != kIsobaric) return std::nullopt;
    // The level line lists only the first rows of the upper table; a
    // variable it does not list has no record to go to.
    const int listed = b.tables.upper_counts[static_cast<std::size_t>(s->level_index - 2)];
    if (s->row > listed) {
        if (!contains(b.quiet_skips, s->id)) {
            platform::say("skip record - Variable not in " + std::string(b.config_file) + " at its level:", s->id,
                          peek.level_value());
        }
        return std::nullopt;
    }
    if (bitmapped && b.tests.skip_bitmapped) {
        skip_bitmapped(taken, *s, peek);
        return std::nullopt;
    }
    return s;
}

}  // namespace global
