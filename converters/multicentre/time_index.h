// The messages of an input file as their first octets show them: where each
// stands and when it is valid, found without reading any message whole.
// Before the analysis the run learns from it whether the primary file's
// messages come in time order; before the periods, whether the wanted
// messages of each dated file do, and where a file that does not keeps the
// messages of each valid time.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "grib/record_scan.h"
#include "metdata.h"
#include "selection.h"

namespace multicentre {

// A message of an input file.
struct IndexedMessage {
    std::int64_t offset = 0;
    // The product definition elements its first octets hold, as the decoder
    // reads them: centre (1), section flags (4), parameter (5), level type
    // and value (6, 7), reference time (8 to 12), time unit (13), periods
    // (14, 15), time range (16), century (21). nullopt when they give no
    // date (not GRIB edition 1, a reference time that is not a date, or a
    // time that cannot be dated: grib::read_time).
    std::optional<grib::Kpds> kpds;
    MessageDate date;  // its valid time, when kpds holds a date
};

// Every message the scan finds in the file, in file order (the scan steps
// from one message to the next by its length and reads none whole); the
// scan is left at the start of the file.
std::vector<IndexedMessage> index_messages(grib::GribScanner& scan);

// Whether the valid times of the dated messages never decrease in file
// order.
bool in_time_order(std::span<const IndexedMessage> messages);

// The valid time (whole, minutes from 1900: MessageDate) from which the analysis leaves the
// messages of a primary file: among the file's valid times from the
// earliest, the first whose step from the time before it is less than half
// its distance from the earliest (the fourth time for steady steps);
// nullopt when there is none. Found over the valid times of the whole
// file, so the same messages give the same time in any order.
std::optional<std::int64_t> analysis_end(std::span<const IndexedMessage> messages);

// A file whose wanted messages do not come in time order, taken by valid
// time: each period takes the messages of its time wherever they stand in
// the file.
struct TimeTable {
    struct Entry {
        std::int64_t offset = 0;
        // nullopt: the first octets give no date; the message is read with
        // the first period that visits the file, which names it.
        std::optional<MessageDate> date;
        Id id = kBlankId;
        int level_value = 0;
        bool done = false;  // visited, or said to be skipped
        // A message of a table variable that "CFG_PKD" has no record for:
        // counted among those left out when its period comes. It is not
        // read.
        std::optional<LeftOut> left_out;
        // A message of a centre whose tables are not the run's: named when
        // its period comes. It is not read.
        std::optional<OtherTables> other_tables;

        // Named, not read.
        bool passed_over() const { return left_out || other_tables; }
    };
    std::vector<Entry> entries;  // in file order

    // The entry of the earliest valid time not yet done among those to be
    // read (the first in the file among those of that time); nullptr when
    // every dated one is done.
    const Entry* earliest() const;
    bool all_done() const;
};

// The wanted messages of a dated file (the analysis's tables select them),
// those of a table variable that "CFG_PKD" has no record for and those of a
// centre whose tables are not the run's, or nullopt when
// the wanted messages' valid times never decrease in file order: such a
// file is read from one period to the next as it stands.
std::optional<TimeTable> time_table(std::span<const IndexedMessage> messages, const Analysis& analysis);

}  // namespace multicentre
