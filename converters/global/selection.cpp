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

std::string bitmapped_line(int taken, const Selection& s, const grib::PdsPeek& peek) {
    return platform::message_line("skip record - GDS and bit map present", taken, s.id, peek.level_value(),
                                  peek.level_type());
}

// The selection but for the grid identification: the selection, or none
// with the line that says why (none: a message left without a word).
struct Verdict {
    std::optional<Selection> selection;
    std::string line;
};

Verdict judge(const SelectionRules& b, const grib::PdsPeek& peek, int taken) {
    const common::MessageKeys keys{.parameter = peek.parameter(),
                                   .level_type = peek.level_type(),
                                   .level_value = peek.level_value(),
                                   .time_range = peek.time_range()};
    std::optional<Selection> s = common::select_by_tables({b.tables.levels, b.tables.surface, b.tables.upper}, keys);
    if (!s) return {};
    const bool bitmapped = peek.section_flags() == kGridAndBitmap;

    if (s->surface) {
        if (bitmapped && b.tests.skip_bitmapped && !contains(b.tests.bitmap_kept, peek.parameter())) {
            return {std::nullopt, bitmapped_line(taken, *s, peek)};
        }
        // An average or accumulation over no time at all.
        const int range = peek.time_range();
        if (b.tests.skip_empty_periods && peek.p1() == 0 && peek.p2() == 0 && (range == 3 || range == 4)) {
            return {};
        }
        return {s, {}};
    }

    if (peek.level_type() != kIsobaric) return {};
    // The level line lists only the first rows of the upper table; a
    // variable it does not list has no record to go to.
    const int listed = b.tables.upper_counts[static_cast<std::size_t>(s->level_index - 2)];
    if (s->row > listed) {
        if (contains(b.quiet_skips, s->id)) return {};
        return {std::nullopt, platform::message_line("skip record - Variable not in " + std::string(b.config_file) +
                                                         " at its level:",
                                                     s->id, peek.level_value())};
    }
    if (bitmapped && b.tests.skip_bitmapped) return {std::nullopt, bitmapped_line(taken, *s, peek)};
    return {s, {}};
}

bool other_grid_id(const SelectionRules& b, const grib::PdsPeek& peek) {
    return b.grid_id && peek.grid_id() != *b.grid_id;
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
    if (other_grid_id(b, peek)) {
        // "skip record - Grid is not 2.5 degree lat-lon 255: file F byte
        // offset N: grid identification 255 (input grid 2)".
        const grib::GridDifference differs{.name = "grid identification", .value = peek.grid_id(), .other = *b.grid_id};
        platform::say(platform::message_line(b.wrong_grid_id, peek.grid_id()) + ": " + std::string(place) + ":" +
                      common::differences_text({&differs, 1}, "input grid"));
        return std::nullopt;
    }
    Verdict verdict = judge(b, peek, taken);
    if (!verdict.line.empty()) platform::write_stdout_line(verdict.line);
    return std::move(verdict.selection);
}

bool taken_but_for_grid_id(const SelectionRules& b, const grib::PdsPeek& peek) {
    return other_grid_id(b, peek) && judge(b, peek, 0).selection.has_value();
}

}  // namespace global
