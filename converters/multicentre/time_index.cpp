// The messages of an input file by their first octets.
#include "time_index.h"

#include <algorithm>

#include "platform/process.h"

namespace multicentre {

namespace {

constexpr int kEdition = 1;
constexpr int kProductDefinitionLength = 28;  // the octets every product definition has

// Whether the reference time can be a date, as the decoder tells it: month
// 1 to 12, day within its month (the century decides February 29), hour 0
// to 23, minute 0 to 59.
bool is_a_date(const grib::Kpds& kpds) {
    const int month = kpds(9), day = kpds(10), hour = kpds(11), minute = kpds(12);
    if (month < 1 || month > 12 || hour > 23 || minute > 59 || day < 1) return false;
    static constexpr int days[12] = {31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    if (day > days[month - 1]) return false;
    if (month == 2 && day == 29) {
        const int year = kpds(21) > 0 ? (kpds(21) - 1) * 100 + kpds(8) : kpds(8);
        return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
    }
    return true;
}

}  // namespace

std::optional<grib::Kpds> peek_kpds(const grib::PdsPeek& peek) {
    // Message octet n + 8 is product definition octet n.
    const auto pds = [&](int n) { return peek.octet(n + 8); };
    const int length = pds(1) * 65536 + pds(2) * 256 + pds(3);
    if (peek.octet(8) != kEdition || length < kProductDefinitionLength) return std::nullopt;
    grib::Kpds kpds{};
    kpds(1) = pds(5);
    kpds(4) = pds(8);
    kpds(5) = pds(9);
    kpds(6) = pds(10);
    kpds(7) = pds(11) * 256 + pds(12);
    kpds(8) = pds(13);
    kpds(9) = pds(14);
    kpds(10) = pds(15);
    kpds(11) = pds(16);
    kpds(12) = pds(17);
    kpds(13) = pds(18);
    kpds(16) = pds(21);
    // Time-range indicator 10 carries one period in octets 19-20; periods in
    // units of 3, 6 and 12 hours are counted in hours.
    int p1 = pds(19), p2 = pds(20);
    if (kpds(16) == 10) p1 = p2 = pds(19) * 256 + pds(20);
    int hours_per_unit = 1;
    switch (kpds(13)) {
        case 10: hours_per_unit = 3; break;
        case 11: hours_per_unit = 6; break;
        case 12: hours_per_unit = 12; break;
        default: break;
    }
    kpds(14) = p1 * hours_per_unit;
    kpds(15) = p2 * hours_per_unit;
    kpds(21) = pds(25);
    if (!is_a_date(kpds)) return std::nullopt;
    return kpds;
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
