// dastrin's post-run wind rotation.
#include "rotate.h"

#include <algorithm>
#include <string>

#include "message_log.h"
#include "packed/packed.h"
#include "packed/packed_state.h"
#include "platform/process.h"

namespace multicentre {

namespace {

using platform::Stop;

// One data slot of a period: its level line and position (from 1), its
// identifier and its record counted from the period's first record.
struct Slot {
    // The offset added to a period's first record number gives the record that holds this slot in
    // that period.
    int level = 0;
    int position = 0;
    std::string id;
    int offset = 0;
};

// Walks the level lines in order and, within each line, its variables. For example, a line with
// level_offset 5 and three variables gives offsets 5, 6 and 7, at positions 1 to 3.
std::vector<Slot> period_slots(const packed::GridRecord& grid) {
    std::vector<Slot> slots;
    for (int l = 0; l < grid.nz; ++l) {
        const auto line = static_cast<std::size_t>(l);
        for (int k = 0; k < grid.variable_count[line]; ++k) {
            const packed::VariableId& id = grid.identifier[line][static_cast<std::size_t>(k)];
            slots.push_back({l + 1, k + 1, std::string(id.data(), id.size()), grid.level_offset[line] + k});
        }
    }
    return slots;
}

// Records are numbered from 1. A number below 1, or past the end of records, counts as none, so a
// U slot in the last record has no V of this run after it.
RecordState state_at(const std::vector<RecordState>& records, std::int64_t record) {
    return record >= 1 && static_cast<std::size_t>(record) <= records.size()
               ? records[static_cast<std::size_t>(record - 1)]
               : RecordState::none;
}

// A record that read_field cannot return ends the run with a plain stop (status 1), logged with
// the record number.
packed::StoredField read_or_stop(int unit, std::int64_t record) {
    std::optional<packed::StoredField> field = packed::read_field(unit, record);
    if (!field) throw logged(Stop::plain(1).line("Error ROTATE: unable to read back record", record));
    return std::move(*field);
}

}  // namespace

// True as soon as any record of this run holds an earth-relative component.
bool needs_rotation(const std::vector<RecordState>& records) {
    return std::find(records.begin(), records.end(), RecordState::earth) != records.end();
}

void rotate(int unit, const projection::Parmap& parmap, const std::vector<RecordState>& records) {
    log("SUBROUTINE rotate ...");
    // Without a grid set up on the unit there is nothing to size the fields by, so the run stops
    // with status 1.
    const packed::GridRecord* grid = packed::output().grid(unit);
    if (!grid) throw logged(Stop::plain(1).line("Error ROTATE: no grid set up on unit", unit));
    log("Allocating rotation variables: ", grid->nx, grid->ny);
    const std::vector<Slot> slots = period_slots(*grid);
    const int per_period = grid->records_per_period;
    const auto last = static_cast<std::int64_t>(records.size());

    // Each U component to turn, and the slot after it; every pair is
    // checked before any record changes.
    struct Pair {
        std::int64_t start;  // the period's first record
        std::size_t u;       // index into slots
    };
    std::vector<Pair> pairs;
    // Periods start at record 1 and step by records_per_period. With 10 records per period and 25
    // records, the starts are 1, 11 and 21.
    for (std::int64_t start = 1; start <= last; start += per_period) {
        for (std::size_t s = 0; s < slots.size(); ++s) {
            const std::int64_t record = start + slots[s].offset;
            // Only U slots whose record this run wrote relative to east and north are collected.
            if (slots[s].id[0] != 'U' || state_at(records, record) != RecordState::earth) continue;
            // Only the slot is tested here, not its record's state. A U in the last slot, or one
            // followed by a non-V slot, stops the run during collection, before any record is
            // rewritten.
            if (s + 1 == slots.size() || slots[s + 1].id[0] != 'V') {
                throw logged(Stop::numbered(105).line("Error ROTATE: record pair not U,V"));
            }
            pairs.push_back({start, s});
        }
    }

    std::vector<packed::HeaderChecksum> checksums;
    // Rewrites the index checksums of the period starting at start from those gathered, then
    // clears them. When nothing was gathered, nothing is written.
    const auto finish_period = [&](std::int64_t start) {
        if (!checksums.empty()) packed::rewrite_checksums(unit, start, checksums);
        checksums.clear();
    };
    // Starts begin at 1, so the first pair always calls finish_period(0). That call writes
    // nothing, because no checksums have been gathered yet.
    std::int64_t period = 0;
    for (const Pair& pair : pairs) {
        if (pair.start != period) {
            finish_period(period);
            period = pair.start;
        }
        const Slot& us = slots[pair.u];
        const Slot& vs = slots[pair.u + 1];
        const std::int64_t k = pair.start + us.offset;
        // The V record is only checked here. A U whose V was not written this run is logged and
        // skipped, and no checksum is gathered for it.
        if (state_at(records, k + 1) != RecordState::earth) {
            log("Rotate: no V component of this run after record", k, us.id, "level", us.level - 1,
                "; left unrotated");
            continue;
        }
        packed::StoredField u = read_or_stop(unit, k);
        packed::StoredField v = read_or_stop(unit, k + 1);
        // Placeholders hold no field.
        if (u.label.forecast_hour == -1 || v.label.forecast_hour == -1) continue;
        // Both components are turned in place on their value arrays, so u.values and v.values now
        // hold the grid-relative wind.
        projection::rotate_to_grid(parmap, grid->nx, grid->ny, u.values, v.values);
        // Each rewrite yields the checksum that goes to the index entry at this slot's level line
        // and position.
        checksums.push_back({us.level, us.position, packed::rewrite_field(unit, k, u.label, u.values)});
        checksums.push_back({vs.level, vs.position, packed::rewrite_field(unit, k + 1, v.label, v.values)});
        log("Rotate: ", k + 1, us.level - 1, us.id, " ", vs.id);
    }
    finish_period(period);
    log("Rotate terminated after records: ", last);
    log_rule(56);
}

}  // namespace multicentre
