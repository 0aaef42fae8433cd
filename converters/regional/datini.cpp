// The period pre-writer of a new packed data file.
#include "datini.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "packed/packed_state.h"
#include "platform/fixed_format.h"
#include "platform/process.h"
#include "platform/units.h"

namespace regional {

namespace {

namespace fmt = platform::fmt;

// Each record is this label followed by the nxy data bytes; the label's fields written in put
// below add up to 2*7 + 4 + 4 + 14 + 14 = 50 columns.
constexpr std::size_t kLabelLength = 50;

// Says the message with the datini prefix, then stops the run with status 1; it never returns, so
// callers need no path after it.
[[noreturn]] void refuse(const std::string& what) {
    platform::say("*ERROR* datini: " + what);
    platform::plain_stop(1);
}

// Index records of a period: the grid's own count when pakset set one up on
// the unit for this record size, else the same rule from the variable counts.
int index_records(int unit, int nxy, std::span<const int> counts) {
    // The grid's own count is used only when its point count matches this record size.
    const int g = packed::find_grid(unit);
    if (g >= 0 && packed::pakcom().grid[static_cast<std::size_t>(g)].nxy == nxy) {
        return packed::pakcom().grid[static_cast<std::size_t>(g)].index_records;
    }
    // Otherwise there are 108 header bytes plus 8 and 8 per variable for each level, rounded up by
    // integer division plus one. For example, counts {2, 3} with nxy 100 give 108 + 24 + 32 = 164
    // and 164 / 100 + 1 = 2 records.
    long long header_length = 108;
    for (int count : counts) header_length += 8 + 8LL * count;
    return static_cast<int>(header_length / nxy + 1);
}

}  // namespace

// Checks its arguments, then writes every record of one period from record 1: the index records,
// then one record per variable of each level.
void datini(int unit, std::span<std::uint8_t> cvar, int nxy, int nz, std::span<const int> nvar, int grid_number,
            int year, int month, int day, int hour, std::span<const std::string_view> surface_ids) {
    if (nxy < 1) refuse("grid of " + std::to_string(nxy) + " points");
    if (cvar.size() < static_cast<std::size_t>(nxy)) {
        refuse("work array of " + std::to_string(cvar.size()) + " bytes for " + std::to_string(nxy) + " points");
    }
    if (nz < 1 || static_cast<std::size_t>(nz) > nvar.size()) {
        refuse("level count " + std::to_string(nz) + " outside 1 to " + std::to_string(nvar.size()));
    }
    const std::span<const int> counts = nvar.first(static_cast<std::size_t>(nz));
    if (std::any_of(counts.begin(), counts.end(), [](int count) { return count < 0; })) {
        refuse("negative variable count");
    }
    platform::DirectFile* file = platform::units().get<platform::DirectFile>(unit);
    const std::size_t record_length = static_cast<std::size_t>(nxy) + kLabelLength;
    if (!file || file->record_length() != record_length) {
        refuse("no packed data file of " + std::to_string(record_length) + "-byte records open on unit " +
               std::to_string(unit));
    }

    const std::span<std::uint8_t> blanks = cvar.first(static_cast<std::size_t>(nxy));
    // The data part is all blanks, its last byte 13; it is copied once, and only the label changes
    // between records.
    std::fill(blanks.begin(), blanks.end(), static_cast<std::uint8_t>(' '));
    blanks.back() = 13;

    std::vector<std::uint8_t> record(record_length);
    std::copy(blanks.begin(), blanks.end(), record.begin() + kLabelLength);
    std::int64_t number = 1;
    auto put = [&](int level_index, std::string_view id) {
        const std::string label = fmt::Line()
                                      .I(year, 2)
                                      .I(month, 2)
                                      .I(day, 2)
                                      .I(hour, 2)
                                      .I(-1, 2)
                                      .I(level_index, 2)
                                      .I(grid_number, 2)
                                      .A(id, 4)
                                      .I(0, 4)
                                      .E(0.0, 14, 7)
                                      .E(0.0, 14, 7)
                                      .str();
        // A label longer than 50 characters is cut at 50.
        std::memcpy(record.data(), label.data(), std::min(label.size(), kLabelLength));
        if (!file->write_record(number, record)) {
            refuse("unable to write record " + std::to_string(number) + " of " + file->path());
        }
        ++number;
    };

    // The index records must come first, since number counts the records written so far.
    const int slots = index_records(unit, nxy, counts);
    for (int i = 0; i < slots; ++i) put(0, "NULL");
    for (int l = 0; l < nz; ++l) {
        for (int k = 0; k < counts[static_cast<std::size_t>(l)]; ++k) {
            // Only level 0 takes ids, in order; variables beyond the ids given are NULL, and ids
            // beyond the count are unused.
            const bool named = l == 0 && static_cast<std::size_t>(k) < surface_ids.size();
            put(l, named ? surface_ids[static_cast<std::size_t>(k)] : std::string_view("NULL"));
        }
    }
}

}  // namespace regional
