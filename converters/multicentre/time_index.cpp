// The messages of an input file by their first octets.
#include "time_index.h"

#include <algorithm>

#include "platform/process.h"

namespace multicentre {

namespace {

constexpr int kEdition = 1;
constexpr int kProductDefinitionLength = 28;  // the octets every product definition has

}  // namespace

std::optional<grib::Kpds> peek_kpds(const grib::PdsPeek& peek) {
    // Message octet n + 8 is product definition octet n.
    const int length = peek.octet(9) * 65536 + peek.octet(10) * 256 + peek.octet(11);
    if (peek.octet(8) != kEdition || length < kProductDefinitionLength) return std::nullopt;
    return grib::read_product_definition(std::span(peek.octets).subspan(8, kProductDefinitionLength));
}

std::vector<IndexedMessage> index_messages(grib::GribScanner& scan) {
    std::vector<IndexedMessage> messages;
    scan.seek(0);
    while (std::optional<grib::PdsPeek> peek = scan.next()) {
        IndexedMessage& m = messages.emplace_back();
        m.offset = scan.offset();
        m.kpds = peek_kpds(*peek);
        if (!m.kpds) continue;
        try {
            m.date = date_message(*m.kpds);
        } catch (const platform::Stop&) {
            // A date the calendar cannot place: left for the decoder and
            // the calendar to name when the message is read.
            m.kpds.reset();
        }
    }
    scan.seek(0);
    return messages;
}

bool in_time_order(std::span<const IndexedMessage> messages) {
    std::optional<int> latest;
    for (const IndexedMessage& m : messages) {
        if (!m.kpds) continue;
        if (latest && m.date.minutes < *latest) return false;
        latest = m.date.minutes;
    }
    return true;
}

const TimeTable::Entry* TimeTable::earliest() const {
    const Entry* first = nullptr;
    for (const Entry& e : entries) {
        if (e.done || !e.date) continue;
        if (!first || e.date->minutes < first->date->minutes) first = &e;
    }
    return first;
}

bool TimeTable::all_done() const {
    return std::all_of(entries.begin(), entries.end(), [](const Entry& e) { return e.done; });
}

std::optional<TimeTable> time_table(std::span<const IndexedMessage> messages, const Analysis& analysis,
                                    std::vector<std::string>& skipped) {
    TimeTable table;
    std::vector<std::string> lines;
    bool ordered = true;
    std::optional<int> latest;
    for (const IndexedMessage& m : messages) {
        if (!m.kpds) {
            table.entries.push_back({m.offset, std::nullopt, kBlankId, 0, false});
            continue;
        }
        const Selection selection = select_message(analysis, *m.kpds);
        if (!selection.skipped.empty()) lines.push_back(selection.skipped);
        if (!selection.selected) continue;
        if (latest && m.date.minutes < *latest) ordered = false;
        latest = std::max(latest.value_or(m.date.minutes), m.date.minutes);
        table.entries.push_back({m.offset, m.date, selection.selected->id, (*m.kpds)(7), false});
    }
    if (ordered) return std::nullopt;
    skipped.insert(skipped.end(), lines.begin(), lines.end());
    return table;
}

}  // namespace multicentre
