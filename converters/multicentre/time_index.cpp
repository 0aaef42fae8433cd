// The messages of an input file by their first octets.
#include "time_index.h"

#include <algorithm>

#include "platform/process.h"

namespace multicentre {

// Scans from the start and adds one entry per message, even one without a product definition. It
// rewinds afterwards, so the caller's own pass begins at offset 0.
std::vector<IndexedMessage> index_messages(grib::GribScanner& scan) {
    std::vector<IndexedMessage> messages;
    scan.seek(0);
    while (std::optional<grib::PdsPeek> peek = scan.next()) {
        IndexedMessage& m = messages.emplace_back();
        m.offset = scan.offset();
        m.kpds = peek->product_definition();
        // The entry is kept with no kpds, and every later function here passes over it.
        if (!m.kpds) continue;
        // date_message ends the run with a Stop for an undatable time. Catching it and clearing
        // kpds turns the message into an undecoded entry instead.
        try {
            m.date = date_message(*m.kpds);
        } catch (const platform::Stop&) {
            // A time that cannot be dated: left for the record loop to name
            // when the message is read.
            m.kpds.reset();
        }
    }
    scan.seek(0);
    return messages;
}

// Equal times are allowed, and undecoded entries are skipped. The order is broken only by a time
// earlier than the latest seen.
bool in_time_order(std::span<const IndexedMessage> messages) {
    std::optional<std::int64_t> latest;
    for (const IndexedMessage& m : messages) {
        if (!m.kpds) continue;
        if (latest && m.date.minutes < *latest) return false;
        latest = m.date.minutes;
    }
    return true;
}

// Takes the distinct valid times in order and returns the first one that follows its predecessor
// by less than half its distance from the first time. For times 0, 360 and 400, the gap 40 gives
// 80 < 400, so 400 is returned. Evenly spaced times return nothing.
std::optional<std::int64_t> analysis_end(std::span<const IndexedMessage> messages) {
    std::vector<std::int64_t> times;
    for (const IndexedMessage& m : messages) {
        if (m.kpds) times.push_back(m.date.minutes);
    }
    std::sort(times.begin(), times.end());
    times.erase(std::unique(times.begin(), times.end()), times.end());
    if (times.empty()) return std::nullopt;
    const std::int64_t first = times.front();
    std::int64_t latest = first;
    for (const std::int64_t t : times) {
        if (2 * (t - latest) < t - first) return t;
        latest = t;
    }
    return std::nullopt;
}

// Skips done, undated and passed-over entries. On equal times the first in entry order wins,
// because the comparison is strict.
const TimeTable::Entry* TimeTable::earliest() const {
    const Entry* first = nullptr;
    for (const Entry& e : entries) {
        if (e.done || !e.date || e.passed_over()) continue;
        if (!first || e.date->minutes < first->date->minutes) first = &e;
    }
    return first;
}

// True for an empty table.
bool TimeTable::all_done() const {
    return std::all_of(entries.begin(), entries.end(), [](const Entry& e) { return e.done; });
}

std::optional<TimeTable> time_table(std::span<const IndexedMessage> messages, const Analysis& analysis) {
    TimeTable table;
    bool ordered = true;
    std::optional<std::int64_t> latest;
    for (const IndexedMessage& m : messages) {
        // An undecoded message still gets an entry, without a date or identifier.
        if (!m.kpds) {
            table.entries.push_back({m.offset, std::nullopt, kBlankId, 0, false, std::nullopt, std::nullopt});
            continue;
        }
        const Selection selection = select_message(analysis, *m.kpds);
        if (selection.left_out || selection.other_tables) {
            table.entries.push_back(
                {m.offset, m.date, kBlankId, (*m.kpds)(7), false, selection.left_out, selection.other_tables});
        }
        if (!selection.selected) continue;
        // Order is judged on selected messages alone; latest keeps the greatest time seen so far.
        if (latest && m.date.minutes < *latest) ordered = false;
        latest = std::max(latest.value_or(m.date.minutes), m.date.minutes);
        table.entries.push_back(
            {m.offset, m.date, selection.selected->id, (*m.kpds)(7), false, std::nullopt, std::nullopt});
    }
    // A table is returned only when the selected messages are out of time order.
    if (ordered) return std::nullopt;
    return table;
}

}  // namespace multicentre
