// The packed writer of one output grid: the grid set-up made from a grid
// configuration (what pakset makes of the file), the packed data file the
// records go to, the time period being filled and the label values of the
// field packed last. A run owns one writer per output grid and calls it
// directly; pakset, pakrec and pakndx (packed.h) are thin entry points that
// keep writers by unit number for the calls that name a unit.
//
//   packed::Writer writer = packed::Writer::from_lines(config_lines(config), "CFG_NAM");
//   writer.attach(data_file);                     // records of nxy() + 50 bytes
//   std::int64_t record = writer.write(field, work, "TEMP", time, level, init_flag);
//   writer.close_period();                        // its index records
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "packed/packed.h"
#include "platform/process.h"

namespace platform {
class DirectFile;
}

namespace packed {

struct GridRecord;

// The date and forecast hour a field is written with.
struct FieldTime {
    FieldTime() = default;
    FieldTime(int year_, int month_, int day_, int hour_, int minute_, int forecast_hour_,
              std::optional<std::int64_t> whole_ = std::nullopt)
        : year(year_), month(month_), day(day_), hour(hour_), minute(minute_), forecast_hour(forecast_hour_),
          whole(whole_) {}

    int year = 0;  // two digits
    int month = 0, day = 0, hour = 0, minute = 0;
    int forecast_hour = 0;
    // The whole valid time (century and minute included, in minutes from 1
    // January 1900 00:00) where the input gives one: a run that has it
    // keeps fields of another whole time out of a period, which the writer
    // dates by year of the century, month, day and hour alone.
    std::optional<std::int64_t> whole;
};

// A field the writer will not put into the period: its values cannot be
// packed (not finite, differences beyond the packing exponent), its date is
// not the period's, or its identifier or level is not on the grid. It is the
// numbered stop 900 with the writer's lines, thrown as its own type so that
// a run can leave that one field out, say so and go on. Nothing of the
// field, and nothing of the period it would have opened, is written.
class FieldRefused : public platform::Stop {
public:
    FieldRefused() : Stop(Kind::numbered, 900) {}
};

class Writer {
public:
    // The set-up of a grid from the lines of its configuration file, read as
    // pakset reads the file named `name` (its numbered stops 900 and its
    // notices); the first period starts at start_record.
    static Writer from_lines(std::span<const std::string> lines, const std::string& name, int start_record = 1);
    // pakset's set-up from a file: the given name, else "METDATA.CFG", else a
    // name read from standard input (file_name is updated to the one used).
    static Writer from_file(std::string& file_name, int start_record = 1);

    Writer(Writer&&) noexcept;
    Writer& operator=(Writer&&) noexcept;
    ~Writer();

    int nx() const;
    int ny() const;
    int nz() const;
    int nxy() const;
    int index_records() const;
    int records_per_period() const;
    // Identifiers per level line, the surface line first.
    std::vector<int> variable_counts() const;
    // The identifiers of level line `level` (from 1), as the file holds them.
    std::vector<std::string> ids(int level) const;
    // The value of level line `level` (from 1).
    float level_value(int level) const;

    // The packed data file the records go to (direct access, records of
    // nxy() + 50 bytes); not owned. Every write needs one.
    void attach(platform::DirectFile* file);

    // Whether an existing packed data file was written for this very grid
    // set-up, so that reusing it in place leaves no record of another layout
    // behind: whole records of this length, the first period's index records
    // carrying this grid's header (model type, grid values, sizes, vertical
    // coordinate, header length, level values, variable counts and
    // identifiers; forecast hour, minutes and checksums aside) and its label
    // this grid's number or grid letters.
    bool fits(platform::DirectFile& file) const;

    // pakrec: packs a field (nxy() values, row by row from the south-west
    // corner) into work and writes it into its record of the current period;
    // returns that record (0 for the identifier "NULL", which only opens the
    // period). The first field after the set-up or a close opens the next
    // period with its date, and init_flag 1 then pre-writes every record of
    // it. Everything about the field is checked before anything is written
    // or the period is opened: a field refused (FieldRefused) changes
    // nothing. Numbered stop 900 when a record cannot be written.
    std::int64_t write(std::span<const float> field, std::span<std::uint8_t> work, std::string_view id,
                       const FieldTime& time, int level, int init_flag);

    // pakndx: closes the current period by writing its index records.
    void close_period();
    // Whether a period was opened by a field and not closed since.
    bool period_open() const;
    // The first record of the period the next field goes to: the current
    // one while it is open, else the one after it.
    std::int64_t next_field_period() const;
    // First record of the current (or last closed) period, and its last;
    // 0 before any period was opened.
    int period_start() const;
    int period_last_record() const;
    // The record of id on level line `level` (from 1) in the current period;
    // 0 when the line holds no such identifier.
    std::int64_t record_of(int level, std::string_view id) const;
    // The same in the period that starts at record period_start.
    std::int64_t record_of(int level, std::string_view id, std::int64_t period_start) const;
    // The level line (from 1) and the position on it (from 1) of a record
    // within its period; level 0 for an index record.
    HeaderChecksum slot_of(std::int64_t record) const;

    // datini: pre-writes one period from record 1 with placeholders (see
    // packed.h), the first records of the surface line named by surface_ids.
    void prewrite_period(int grid_number, const FieldTime& time, std::span<const std::string_view> surface_ids = {});

    // A data record read back and decoded whole; nullopt when it is not in
    // the file whole or its label does not read.
    std::optional<StoredField> read_field(std::int64_t record) const;
    // Packs values into data record `record` in place, under the date,
    // level, grid and identifier of label; returns the checksum the
    // period's header must carry (rewrite_checksums).
    int rewrite_field(std::int64_t record, const RecordLabel& label, std::span<const float> values);
    // Puts a placeholder back into data record `record` in place of the
    // field it held: the record as a pre-written period holds it (forecast
    // hour -1, packing values 0, blanks ending in a carriage return) under
    // the date, level index and identifier of label and this grid's number
    // or letters. Returns the checksum the period's header must carry for
    // it (rewrite_checksums): 0, as in a pre-written period.
    int rewrite_placeholder(std::int64_t record, const RecordLabel& label);
    // Puts checksums into the header of the period that starts at
    // period_start.
    void rewrite_checksums(std::int64_t period_start, std::span<const HeaderChecksum> checksums);

    // Label values and checksum of the field packed last.
    const PakVal& last_field() const;

    // The set-up itself, for the library's own entry points.
    const GridRecord& setup() const;

    struct State;

private:
    friend class PackedOutput;
    explicit Writer(std::unique_ptr<State> state);
    // pakini: the placeholders of the period that starts at record start.
    void prewrite(int start, const std::array<int, 5>& date);
    std::unique_ptr<State> state_;
};

}  // namespace packed
