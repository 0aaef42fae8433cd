// The record writer: packs each field into its record of the current time
// period, pre-writes a new period on request, and closes a period by writing
// its index records with the extended header.
#include "packed/packed.h"
#include "packed/packed_state.h"

#include <algorithm>
#include <string>
#include <vector>

#include "packed/records.h"
#include "platform/fixed_format.h"
#include "platform/process.h"
#include "platform/units.h"

namespace packed {

namespace {

namespace fmt = platform::fmt;

using platform::Stop;

// Turns the four identifier bytes into text with each NUL as a blank, so an unused or short slot
// reads as spaces in error messages and in ids().
std::string id_text(const VariableId& id) {
    std::string text(id.begin(), id.end());
    std::replace(text.begin(), text.end(), '\0', ' ');
    return text;
}

// Form of a grid-definition value in its 7 header columns.
std::string grid_value_text(float v) {
    // The number of decimals is chosen by magnitude so that the value fills its 7 header columns:
    // 123.456 takes F7.3 as "123.456" and 5.5 takes F7.5 as "5.50000". Negative values get one
    // decimal fewer than positive ones of the same size, which leaves a column for the sign.
    // Values at or below -1000 fall through to E7.1.
    if (v >= 1000.0f) return fmt::F(v, 7, 2);
    if (v >= 100.0f) return fmt::F(v, 7, 3);
    if (v >= 10.0f) return fmt::F(v, 7, 4);
    if (v >= 1.0f) return fmt::F(v, 7, 5);
    if (v >= 0.0f) return fmt::F(v, 7, 6);
    if (v > -1.0f) return fmt::F(v, 7, 5);
    if (v > -10.0f) return fmt::F(v, 7, 4);
    if (v > -100.0f) return fmt::F(v, 7, 3);
    if (v > -1000.0f) return fmt::F(v, 7, 2);
    return fmt::E(v, 7, 1);
}

// Form of a level value in its 6 header columns.
std::string level_value_text(float v) {
    // Decimals shrink as the value grows so the level fits 6 columns: 850 takes F6.2 as "850.00",
    // and 1013.2 takes F6.1 as "1013.2". Negative values fall through to F6.5.
    if (v >= 10000.0f) return fmt::F(v, 6, 0);
    if (v >= 1000.0f) return fmt::F(v, 6, 1);
    if (v >= 100.0f) return fmt::F(v, 6, 2);
    if (v >= 10.0f) return fmt::F(v, 6, 3);
    if (v >= 1.0f) return fmt::F(v, 6, 4);
    return fmt::F(v, 6, 5);
}

}  // namespace

// Field order here must agree with header_length() in setup.cpp, which counts 108 fixed bytes plus
// 8 per level and 8 per identifier. Each level part is 6 columns of value and 2 of count. Each
// identifier part is 4 of identifier, 3 of checksum and 1 blank.
std::string extended_header(const GridRecord& grid) {
    fmt::Line h;
    h.A(std::string_view(grid.model_type.data(), 4), 4);
    h.I(grid.header_forecast_hour, 3).I(grid.period_date[4], 2);
    for (float v : grid.grids) h.A(grid_value_text(v));
    // A wide grid keeps only the units below 1000 here, because lay_out put the thousands into the
    // label letters. For example, nx 1250 becomes 250 in the header and 'A' (64 + 1) in the label.
    const int nx = grid.wide ? grid.nx % 1000 : grid.nx;
    const int ny = grid.wide ? grid.ny % 1000 : grid.ny;
    h.I(nx, 3).I(ny, 3).I(grid.nz, 3).I(grid.vertical_coordinate, 2).I(grid.header_length, 4);
    for (int l = 0; l < grid.nz; ++l) {
        h.A(level_value_text(grid.level_value[l])).I(grid.variable_count[l], 2);
        for (int k = 0; k < grid.variable_count[l]; ++k) {
            h.A(std::string_view(grid.identifier[l][k].data(), 4), 4).I(grid.checksum[l][k], 3).X(1);
        }
    }
    return h.str();
}

namespace {

// The identifier on the labels of index records, both in pakini placeholders and in the records
// close_period writes.
constexpr VariableId index_id{'I', 'N', 'D', 'X'};

}  // namespace

// A function-local static, so the process has one registry of writers by unit, built on first use.
// PackedOutput::reset empties it between runs.
PackedOutput& output() {
    static PackedOutput state;
    return state;
}

// These four are defined here rather than in the header because State is only declared there, and
// unique_ptr needs the complete type to move or destroy it.
Writer::Writer(std::unique_ptr<State> state) : state_(std::move(state)) {}
Writer::Writer(Writer&&) noexcept = default;
Writer& Writer::operator=(Writer&&) noexcept = default;
Writer::~Writer() = default;

int Writer::nx() const { return state_->grid.nx; }
int Writer::ny() const { return state_->grid.ny; }
int Writer::nz() const { return state_->grid.nz; }
int Writer::nxy() const { return state_->grid.nxy; }
int Writer::index_records() const { return state_->grid.index_records; }
int Writer::records_per_period() const { return state_->grid.records_per_period; }
const GridRecord& Writer::setup() const { return state_->grid; }
const PakVal& Writer::last_field() const { return state_->last; }
// The file is not owned. PackedOutput::writer re-attaches whatever DirectFile the unit table holds
// at each lookup, so a unit reopened between calls is picked up.
void Writer::attach(platform::DirectFile* file) { state_->file = file; }

// Only the first nz entries of the fixed-size count array belong to the grid; the rest are
// ignored.
std::vector<int> Writer::variable_counts() const {
    const GridRecord& g = state_->grid;
    return {g.variable_count.begin(), g.variable_count.begin() + g.nz};
}

std::vector<std::string> Writer::ids(int level) const {
    const GridRecord& g = state_->grid;
    std::vector<std::string> out;
    // An out-of-range level yields an empty list rather than a stop.
    if (level < 1 || level > g.nz) return out;
    for (int k = 0; k < g.variable_count[level - 1]; ++k) out.push_back(id_text(g.identifier[level - 1][k]));
    return out;
}

// close_period sets new_period to -1 but leaves period_opened true, so this reads false after a
// close even though period_start still names the closed period.
bool Writer::period_open() const { return state_->grid.period_opened && state_->grid.new_period == 0; }
// Right after set-up with start 1 and 20 records per period, lay_out leaves period_start at 1 - 20
// = -19 and new_period at -1, so the next field goes to -19 + 20 = 1.
std::int64_t Writer::next_field_period() const {
    const GridRecord& g = state_->grid;
    return g.new_period == 0 ? g.period_start : std::int64_t{g.period_start} + g.records_per_period;
}

// Before the first field, period_start holds the negative value lay_out set (start minus records
// per period); 0 is reported instead.
int Writer::period_start() const { return state_->grid.period_opened ? state_->grid.period_start : 0; }
int Writer::period_last_record() const { return state_->grid.period_last_record(); }

std::int64_t Writer::record_of(int level, std::string_view id) const {
    return record_of(level, id, state_->grid.period_start);
}

// Example: 2 index records and counts {3,4} give level offsets {2,5}. With the period at record 1,
// the third identifier of level 2 is 1 + 5 + 3 - 1 = 8. Records 1–2 are index records, 3–5 hold
// level 1 and 6–9 hold level 2.
std::int64_t Writer::record_of(int level, std::string_view id, std::int64_t period_start) const {
    const GridRecord& g = state_->grid;
    if (level < 1 || level > g.nz) return 0;
    const int k = g.position(level - 1, as_id(id));
    if (k == 0) return 0;
    return period_start + g.level_offset[level - 1] + k - 1;
}

float Writer::level_value(int level) const {
    const GridRecord& g = state_->grid;
    return level >= 1 && level <= g.nz ? g.level_value[level - 1] : 0.0f;
}

// The offset within the period is found by scanning levels from the top for the first offset at or
// above that level's start. With the layout above (9 per period), record 17 gives offset (17 - 1)
// % 9 = 7 ≥ 5, so level 2, position 3. Offsets below the first level's start are index records and
// return the empty slot. The third member is returned as 0.
HeaderChecksum Writer::slot_of(std::int64_t record) const {
    const GridRecord& g = state_->grid;
    if (g.records_per_period < 1 || record < 1) return {};
    const auto offset = static_cast<int>((record - 1) % g.records_per_period);
    for (int l = g.nz - 1; l >= 0; --l) {
        if (offset >= g.level_offset[l]) {
            if (offset - g.level_offset[l] >= g.variable_count[l]) return {};
            return {l + 1, offset - g.level_offset[l] + 1, 0};
        }
    }
    return {};  // an index record
}

std::int64_t Writer::write(std::span<const float> field, std::span<std::uint8_t> work, std::string_view id,
                           const FieldTime& t, int level, int init_flag) {
    GridRecord& grid = state_->grid;
    // The work array receives the packed data part, so it must hold nxy bytes. This is checked
    // before anything else and stops rather than refusing the field.
    if (work.size() < static_cast<std::size_t>(grid.nxy)) {
        throw Stop::numbered(900)
            .line("*ERROR* pakrec: work array smaller than nx*ny")
            .line(" Work array size: ", work.size())
            .line(" Required (nx*ny): ", grid.nxy);
    }

    // Everything about the field is checked first: a field refused leaves
    // the period and the file as they were.
    const bool opens = grid.new_period != 0;
    // Only year, month, day and hour are compared, so fields with other minutes or forecast hours
    // join an open period. The first field of a period is not checked because it sets the date.
    if (!opens && (t.year != grid.period_date[0] || t.month != grid.period_date[1] ||
                   t.day != grid.period_date[2] || t.hour != grid.period_date[3])) {
        FieldRefused refused;
        refused.line("*ERROR* pakrec - at index: ", grid.period_start)
            .line("  Argument list times    : ", t.year, t.month, t.day, t.hour)
            .line("  Do not match initial   : ", grid.period_date[0], grid.period_date[1], grid.period_date[2],
                  grid.period_date[3]);
        throw refused;
    }

    const VariableId vid = as_id(id);
    // "NULL" skips the level, identifier and packing checks and writes no record. It only opens a
    // period when one is due, then returns 0.
    const bool null_id = std::string_view(vid.data(), 4) == "NULL";
    int k = 0;
    if (!null_id) {
        if (level < 1 || level > grid.nz) {
            FieldRefused refused;
            refused.line("*ERROR* pakrec  : Level indicator out of range")
                .line("  Argument level: ", level)
                .line("  Valid Range   : 1 to ", grid.nz);
            throw refused;
        }
        k = grid.position(level - 1, vid);  // position on the level line, from 1
        if (k == 0) {
            // The message lists every slot of the level line, empty ones as blanks, so the caller
            // can see what the configuration holds.
            std::string slots;
            for (int v = 0; v < max_variables; ++v) {
                if (v > 0) slots += ' ';
                slots += id_text(grid.identifier[level - 1][v]);
            }
            FieldRefused refused;
            refused.line("*ERROR* pakrec: Variable not in CFG file")
                .line(" Argument list variable: ", std::string_view(vid.data(), 4))
                .line(" At level: ", level)
                .line(" File list: ", slots);
            throw refused;
        }
        // A short field array is a plain numbered stop, not FieldRefused, so a run cannot skip it
        // and go on.
        if (field.size() < static_cast<std::size_t>(grid.nxy)) {
            throw Stop::numbered(900)
                .line("*ERROR* pakrec: field array smaller than nx*ny")
                .line(" Field array size: ", field.size())
                .line(" Required (nx*ny): ", grid.nxy);
        }
        PakVal packed;
        pack_or_stop("pakrec", field, work, grid, vid, level, packed);
        // last is replaced only after packing succeeded, so a refused field leaves the previous
        // label values in place.
        state_->last = packed;
    }

    // The label has two digits for the forecast hour and the header has three. A forecast hour of
    // 120 is written as 99 in labels and 120 in the header, and 1500 as 99 and 999.
    const int label_forecast_hour = std::min(t.forecast_hour, 99);
    if (opens) {
        // The new period follows the previous one directly. For the first field, period_start =
        // start - records_per_period makes this the start_record given at set-up.
        const int next_start = grid.period_start + grid.records_per_period;
        // The flag is shared by all writers PackedOutput sets up, so the warning appears once per
        // run. reset() gives a fresh flag.
        if (t.forecast_hour > 999 && !*state_->forecast_hour_warned) {
            platform::say("*WARNING* pakrec: extended forecast hour exceeds 3 digits");
            platform::say("forecast hour: ", t.forecast_hour);
            platform::say("value set to 999");
            *state_->forecast_hour_warned = true;
        }
        // Pre-writing uses next_start before period_start moves. Any init_flag other than 1 leaves
        // whatever the file already holds in records this period does not write.
        if (init_flag == 1) prewrite(next_start, {t.year, t.month, t.day, t.hour, t.minute});
        grid.period_start = next_start;
        grid.header_forecast_hour = std::min(t.forecast_hour, 999);
        grid.period_date = {t.year, t.month, t.day, t.hour, t.minute};
        grid.label_forecast_hour = label_forecast_hour;
        grid.new_period = 0;
        grid.period_opened = true;
        // The header of the new period lists only the fields written in it.
        for (auto& level_sums : grid.checksum) level_sums.fill(0);
    }
    if (null_id) return 0;

    const int l = level - 1;
    const PakVal& packed = state_->last;
    const std::string label = make_label(grid.label_grid, t.year, t.month, t.day, t.hour, label_forecast_hour, l,
                                         vid, packed.exponent, packed.precision, packed.first_value);
    // Same arithmetic as record_of: the period start, plus the level's offset past the index
    // records, plus the position from 1, minus 1.
    const long long record = static_cast<long long>(grid.period_start) + grid.level_offset[l] + k - 1;
    if (record <= 1) {
        throw Stop::numbered(900)
            .line("*ERROR* pakrec: output record <=1")
            .line("  Index record: ", grid.period_start)
            .line("  Level offset: ", grid.level_offset[l])
            .line("  Varbl offset: ", k);
    }
    platform::DirectFile& file = grid_data_file("pakrec", grid, state_->file);
    RecordWriter writer(file);
    // Only the first nxy bytes of work go out, whatever the array's size.
    write_or_stop("pakrec", writer, file, record, label, work.first(static_cast<std::size_t>(grid.nxy)));
    // The checksum is kept for the period's header, which close_period writes.
    grid.checksum[l][k - 1] = packed.checksum;
    return record;
}

// The period is laid out as index_records index placeholders, then one placeholder per identifier,
// level by level: records_per_period records in all. For example, start 21 with 9 per period
// reports an end of 29.
void Writer::prewrite(int start, const std::array<int, 5>& date) {
    GridRecord& grid = state_->grid;
    if (start < 1) {
        throw Stop::numbered(900).line("*ERROR* pakini: index record <1 = ", start);
    }
    platform::say(" NOTICE pakini: start initialization rec = ", start);
    platform::DirectFile& file = grid_data_file("pakini", grid, state_->file);
    RecordWriter writer(file);

    // The placeholder data is rebuilt for the current nxy and kept in the writer's state.
    std::vector<std::uint8_t>& placeholder = state_->placeholder;
    placeholder = placeholder_data(grid.nxy);

    const auto& d = date;
    std::int64_t record = start;
    const std::string index_label = placeholder_label(grid.label_grid, d[0], d[1], d[2], d[3], 0, index_id);
    for (int i = 0; i < grid.index_records; ++i) write_or_stop("pakini", writer, file, record++, index_label, placeholder);
    for (int l = 0; l < grid.nz; ++l) {
        for (int k = 0; k < grid.variable_count[l]; ++k) {
            const std::string label =
                placeholder_label(grid.label_grid, d[0], d[1], d[2], d[3], l, grid.identifier[l][k]);
            write_or_stop("pakini", writer, file, record++, label, placeholder);
        }
    }
    platform::say(" NOTICE pakini:   end initialization rec = ", record - 1);
}

void Writer::close_period() {
    GridRecord& grid = state_->grid;
    const auto& d = grid.period_date;
    // The label and header are built before the checks, from the period's date and the label
    // forecast hour, at level index 0 with identifier INDX.
    const std::string label =
        make_label(grid.label_grid, d[0], d[1], d[2], d[3], grid.label_forecast_hour, 0, index_id, 0, 0.0f, 0.0f);
    const std::string header = extended_header(grid);

    if (grid.period_start < 1 || !grid.period_opened) {
        throw Stop::numbered(900).line("*ERROR* pakndx: no prior calls to pakrec");
    }
    platform::DirectFile& file = grid_data_file("pakndx", grid, state_->file);
    RecordWriter writer(file);

    // The header is cut into nxy-byte slices, one per index record, with the last slice partial.
    // With a 140-byte header and nxy 100 there are 2 index records holding 100 and 40 bytes. A
    // 200-byte header gives 200/100 + 1 = 3 records, and the third gets an empty span.
    const auto* text = reinterpret_cast<const std::uint8_t*>(header.data());
    const std::size_t slice = static_cast<std::size_t>(grid.nxy);
    for (int i = 0; i < grid.index_records; ++i) {
        const std::size_t first = static_cast<std::size_t>(i) * slice;
        const std::size_t count = first >= header.size() ? 0 : std::min(slice, header.size() - first);
        const std::span<const std::uint8_t> part =
            count == 0 ? std::span<const std::uint8_t>() : std::span<const std::uint8_t>(text + first, count);
        write_or_stop("pakndx", writer, file, grid.period_start + i, label, part);
    }
    // The checksums stay until the next period opens, so closing the same
    // period again rewrites the same header.
    grid.new_period = -1;
}

// Looking a writer up also re-attaches the unit's current data file. An unknown unit is a numbered
// stop naming the calling routine.
Writer& writer_of(const char* routine, int unit) {
    Writer* writer = output().writer(unit);
    if (!writer) {
        throw Stop::numbered(900)
            .line(std::string("*ERROR* ") + routine + ": Requesting uninitialized unit")
            .line(" Require initial call to PAKSET for unit: ", unit);
    }
    return *writer;
}

void pakrec(int unit, std::span<const float> field, std::span<std::uint8_t> work, int nx, int ny, int nxy,
            std::string_view id, int year, int month, int day, int hour, int minute, int forecast_hour,
            int level, int init_flag) {
    Writer& writer = writer_of("pakrec", unit);
    // The caller's dimensions must match the set-up exactly, nxy included, before anything is
    // checked or written.
    if (nx != writer.nx() || ny != writer.ny() || nxy != writer.nxy()) {
        throw Stop::numbered(900)
            .line("*ERROR* pakrec: file dimensions do not match")
            .line("Initialization: ", writer.nx(), writer.ny(), writer.nxy())
            .line("Argument list : ", nx, ny, nxy);
    }
    writer.write(field, work, id, {year, month, day, hour, minute, forecast_hour}, level, init_flag);
    // The registry's copy of the last field's label values changes only after a successful write.
    output().last_field() = writer.last_field();
}

void pakndx(int unit) {
    Writer* writer = output().writer(unit);
    if (!writer) throw Stop::numbered(900).line("*ERROR* pakndx: Requesting uninitialized unit (call pakset)");
    writer->close_period();
}

// An unknown unit gives 0 instead of a stop.
int period_last_record(int unit) {
    const GridRecord* grid = output().grid(unit);
    return grid ? grid->period_last_record() : 0;
}

namespace {

// Writes the placeholders of one period from record 1: `index` records
// "NULL" at level index 0, then counts[l] records per level line, the first
// of the surface line named by surface_ids. A plain stop naming datini when
// a record cannot be written.
void prewrite_from_first_record(platform::DirectFile& file, int nxy, long long index,
                                std::span<const int> counts, int grid_number, const FieldTime& t,
                                std::span<const std::string_view> surface_ids) {
    const std::vector<std::uint8_t> blanks = placeholder_data(nxy);

    // The grid number is written I2 whatever the grid's size.
    const std::string number = fmt::I(grid_number, 2);
    const std::array<char, 2> label_grid{number[0], number[1]};

    RecordWriter writer(file);
    std::int64_t record = 1;
    // Each call writes one placeholder at the current record and moves to the next. A failed write
    // throws a plain output failure rather than numbered stop 900.
    auto put = [&](int level_index, std::string_view id) {
        // The identifier as an A4 field (a shorter one right-justified).
        const std::string field = fmt::A(id, 4);
        const VariableId vid{field[0], field[1], field[2], field[3]};
        const std::string label = placeholder_label(label_grid, t.year, t.month, t.day, t.hour, level_index, vid);
        if (!writer.write(record, label, blanks)) {
            throw platform::OutputFailure::plain(1).line("*ERROR* datini: unable to write record " +
                                                         std::to_string(record) + " of " + file.path());
        }
        ++record;
    };
    // Index placeholders are named "NULL" at level index 0 here, where pakini's prewrite names
    // them INDX.
    for (long long i = 0; i < index; ++i) put(0, "NULL");
    for (std::size_t l = 0; l < counts.size(); ++l) {
        for (int k = 0; k < counts[l]; ++k) {
            // Only the surface line takes names, in order. With surface_ids {"PRSS","T02M"} and a
            // surface count of 4, its first two records are named and the other two are "NULL";
            // other lines are all "NULL".
            const bool named = l == 0 && static_cast<std::size_t>(k) < surface_ids.size();
            put(static_cast<int>(l), named ? surface_ids[static_cast<std::size_t>(k)] : std::string_view("NULL"));
        }
    }
}

}  // namespace

// Always writes from record 1, whatever period the writer is in, using this grid's index-record
// count and variable counts.
void Writer::prewrite_period(int grid_number, const FieldTime& time, std::span<const std::string_view> surface_ids) {
    const GridRecord& grid = state_->grid;
    platform::DirectFile& file = grid_data_file("datini", grid, state_->file);
    prewrite_from_first_record(file, grid.nxy, grid.index_records, variable_counts(), grid_number, time, surface_ids);
}

void datini(int unit, std::span<std::uint8_t> cvar, int nxy, int nz, std::span<const int> nvar, int grid_number,
            int year, int month, int day, int hour, std::span<const std::string_view> surface_ids) {
    auto refuse = [](const std::string& what) { return Stop::plain(1).line("*ERROR* datini: " + what); };
    // Every argument is checked before the file is touched, each failure being a plain stop 1
    // naming datini.
    if (nxy < 1) throw refuse("grid of " + std::to_string(nxy) + " points");
    if (cvar.size() < static_cast<std::size_t>(nxy)) {
        throw refuse("work array of " + std::to_string(cvar.size()) + " bytes for " + std::to_string(nxy) +
                     " points");
    }
    if (nz < 1 || static_cast<std::size_t>(nz) > nvar.size()) {
        throw refuse("level count " + std::to_string(nz) + " outside 1 to " + std::to_string(nvar.size()));
    }
    const std::span<const int> counts = nvar.first(static_cast<std::size_t>(nz));
    if (std::any_of(counts.begin(), counts.end(), [](int count) { return count < 0; })) {
        throw refuse("negative variable count");
    }
    platform::DirectFile* file = platform::units().get<platform::DirectFile>(unit);
    // A packed record is the nxy data bytes plus the label, so an open file with any other record
    // length is refused.
    const std::size_t record_length = static_cast<std::size_t>(nxy) + label_length;
    if (!file || file->record_length() != record_length) {
        throw refuse("no packed data file of " + std::to_string(record_length) + "-byte records open on unit " +
                     std::to_string(unit));
    }
    // The caller's work array holds a placeholder's data part afterwards.
    const std::span<std::uint8_t> blanks = cvar.first(static_cast<std::size_t>(nxy));
    // Blanks ending in a carriage return (13) match the placeholder data the other placeholder
    // writers use.
    std::fill(blanks.begin(), blanks.end(), static_cast<std::uint8_t>(' '));
    blanks.back() = 13;

    // The grid's own index-record count when pakset set one up on the unit
    // for this record size, else the same rule from the variable counts.
    const GridRecord* grid = output().grid(unit);
    // Without a matching set-up, the count follows the same rule. Counts {3,4} give a header of
    // 108 + (8+24) + (8+32) = 180 bytes, so with nxy 100 there are 180/100 + 1 = 2 index records.
    const long long slots =
        grid && grid->nxy == nxy ? grid->index_records : index_records(header_length(counts), nxy);
    prewrite_from_first_record(*file, nxy, slots, counts, grid_number, {year, month, day, hour, 0, 0}, surface_ids);
}

}  // namespace packed
