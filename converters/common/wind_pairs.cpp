// The wind pairs.
#include "wind_pairs.h"

#include "missing_points.h"
#include "output_file.h"
#include "platform/process.h"
#include "run_log.h"
#include "run_status.h"

namespace common {

using platform::Stop;

std::optional<WindComponent> wind_component(std::string_view id) {
    // Each pair's U is tested before its V, and p is the index into kWindPairs.
    for (std::size_t p = 0; p < std::size(kWindPairs); ++p) {
        if (kWindPairs[p].u == id) return WindComponent{p, true};
        if (kWindPairs[p].v == id) return WindComponent{p, false};
    }
    return std::nullopt;
}

std::string_view partner(std::string_view id) {
    const std::optional<WindComponent> c = wind_component(id);
    // An identifier that is no component gets an empty view.
    if (!c) return {};
    return c->is_u ? kWindPairs[c->pair].v : kWindPairs[c->pair].u;
}

bool LoneComponents::write_as_read(std::string_view id, const std::string& level, const std::string& where) {
    const bool left_out = winds_ == Winds::turned;
    // With Winds::turned the status fails on every call, a repeated component included, before the
    // repeat test.
    if (left_out && status_) status_->fail();
    // A component already named by identifier, level and place prints nothing more but gets the
    // same answer.
    if (!named_.emplace(std::string(id), level, where).second) return !left_out;
    const std::string line =
        platform::message_line(left_out ? "*WARNING* wind component without its partner, left out:"
                                        : "*WARNING* wind component without its partner, written unrotated:",
                               id, "level", level);
    // The place is appended only when known.
    const std::string named = where.empty() ? line : line + " " + where;
    say_line(named, log_);
    return !left_out;
}

namespace {

packed::StoredField read_back(const packed::Writer& writer, std::int64_t record) {
    std::optional<packed::StoredField> field = writer.read_field(record);
    // A record that cannot be read back ends the run with a plain stop, status 1, naming the
    // record.
    if (!field) throw Stop::plain(1).line("Error ROTATE: unable to read back record", record);
    return std::move(*field);
}

}  // namespace

std::vector<TurnedPair> turn_written_winds(OutputFile& out, const projection::Parmap& parmap, LoneComponents& lone,
                                           std::span<const bool> beyond_pole) {
    packed::Writer& writer = out.writer();
    const std::int64_t per_period = writer.records_per_period();
    std::vector<TurnedPair> turned;
    // period holds the first record of the period whose header the pending checksums belong to.
    std::int64_t period = 0;
    std::vector<packed::HeaderChecksum> checksums;
    // The checksums gathered so far go into the header of the current period before a record of
    // another period is handled.
    const auto flush = [&] {
        if (!checksums.empty()) writer.rewrite_checksums(period, checksums);
        checksums.clear();
    };

    const std::vector<std::int64_t> records = out.earth_records();
    // The set gives fast membership tests, while the vector keeps the order in which records are
    // visited.
    const std::set<std::int64_t> earth(records.begin(), records.end());
    std::set<std::int64_t> done;
    try {
        for (const std::int64_t record : records) {
            // A partner turned with an earlier record is passed over when its own turn comes.
            if (done.count(record)) continue;
            const packed::HeaderChecksum slot = writer.slot_of(record);
            if (slot.level == 0) continue;
            // position counts from 1 within the level's identifiers.
            const std::string id = writer.ids(slot.level)[static_cast<std::size_t>(slot.position - 1)];
            const std::optional<WindComponent> kind = wind_component(id);
            if (!kind) continue;
            // With 100 records per period, record 250 gives (249 / 100) * 100 + 1 = 201.
            const std::int64_t start = (record - 1) / per_period * per_period + 1;
            if (start != period) {
                flush();
                period = start;
            }
            const std::int64_t other = writer.record_of(slot.level, partner(id), start);
            // A partner that is absent, or that is not written relative to east and north, leaves
            // this component lone.
            if (other == 0 || !earth.count(other)) {
                if (lone.write_as_read(id, platform::message_line(writer.level_value(slot.level)),
                                       out.earth_place(record))) {
                    // A component written as read keeps its record unchanged and is not marked
                    // turned.
                    continue;
                }
                // Left out: the record as a pre-written period holds it.
                const packed::StoredField field = read_back(writer, record);
                checksums.push_back({slot.level, slot.position, writer.rewrite_placeholder(record, field.label)});
                // Marking the left-out component as turned takes it out of the records still to
                // settle.
                out.turned(record);
                continue;
            }
            done.insert(other);
            // u_record and v_record are ordered as U and V whichever of the two was met first.
            const std::int64_t u_record = kind->is_u ? record : other;
            const std::int64_t v_record = kind->is_u ? other : record;
            packed::StoredField u = read_back(writer, u_record);
            packed::StoredField v = read_back(writer, v_record);
            // Placeholders hold no field.
            if (u.label.forecast_hour == -1 || v.label.forecast_hour == -1) continue;
            projection::rotate_to_grid(parmap, writer.nx(), writer.ny(), u.values, v.values);
            // The beyond-pole points are filled only after both components are turned, from
            // already turned neighbours across the whole grid.
            if (!beyond_pole.empty()) {
                const Window grid{1, 1, writer.nx(), writer.ny()};
                fill_missing(u.values, beyond_pole, writer.nx(), grid);
                fill_missing(v.values, beyond_pole, writer.nx(), grid);
            }
            checksums.push_back({slot.level, writer.slot_of(u_record).position, writer.rewrite_field(u_record, u.label, u.values)});
            checksums.push_back({slot.level, writer.slot_of(v_record).position, writer.rewrite_field(v_record, v.label, v.values)});
            out.turned(u_record);
            out.turned(v_record);
            turned.push_back({u_record, v_record, slot.level, u.label.id, v.label.id});
        }
    } catch (...) {
        // The header keeps up with the records rewritten before the one
        // that failed.
        try {
            // An error from this flush is swallowed so that the original exception is the one
            // rethrown.
            flush();
        } catch (...) {
        }
        throw;
    }
    // This writes the checksums of the last period handled.
    flush();
    return turned;
}

}  // namespace common
