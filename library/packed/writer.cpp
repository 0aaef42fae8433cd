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

std::string id_text(const VariableId& id) {
    std::string text(id.begin(), id.end());
    std::replace(text.begin(), text.end(), '\0', ' ');
    return text;
}

// Form of a grid-definition value in its 7 header columns.
std::string grid_value_text(float v) {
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
    if (v >= 10000.0f) return fmt::F(v, 6, 0);
    if (v >= 1000.0f) return fmt::F(v, 6, 1);
    if (v >= 100.0f) return fmt::F(v, 6, 2);
    if (v >= 10.0f) return fmt::F(v, 6, 3);
    if (v >= 1.0f) return fmt::F(v, 6, 4);
    return fmt::F(v, 6, 5);
}

std::string extended_header(const GridRecord& grid) {
    fmt::Line h;
    h.A(std::string_view(grid.model_type.data(), 4), 4);
    h.I(grid.header_forecast_hour, 3).I(grid.period_date[4], 2);
    for (float v : grid.grids) h.A(grid_value_text(v));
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

constexpr VariableId index_id{'I', 'N', 'D', 'X'};

}  // namespace

PackedOutput& output() {
    static PackedOutput state;
    return state;
}

void PackedOutput::write(int unit, std::span<const float> field, std::span<std::uint8_t> work, int nx, int ny,
                         int nxy, std::string_view id, int year, int month, int day, int hour, int minute,
                         int forecast_hour, int level, int init_flag) {
    const int g = find(unit);
    if (g < 0) {
        throw Stop::numbered(900)
            .line("*ERROR* pakrec: Requesting uninitialized unit")
            .line(" Require initial call to PAKSET for unit: ", unit);
    }
    GridRecord& grid = grid_[static_cast<std::size_t>(g)];

    if (nx != grid.nx || ny != grid.ny || nxy != grid.nxy) {
        throw Stop::numbered(900)
            .line("*ERROR* pakrec: file dimensions do not match")
            .line("Initialization: ", grid.nx, grid.ny, grid.nxy)
            .line("Argument list : ", nx, ny, nxy);
    }
    if (work.size() < static_cast<std::size_t>(grid.nxy)) {
        throw Stop::numbered(900)
            .line("*ERROR* pakrec: work array smaller than nx*ny")
            .line(" Work array size: ", work.size())
            .line(" Required (nx*ny): ", grid.nxy);
    }

    const int label_forecast_hour = std::min(forecast_hour, 99);

    if (grid.new_period) {
        grid.period_start = grid.period_start + grid.records_per_period;
        if (forecast_hour > 999 && !forecast_hour_warned_) {
            platform::say("*WARNING* pakrec: extended forecast hour exceeds 3 digits");
            platform::say("forecast hour: ", forecast_hour);
            platform::say("value set to 999");
            forecast_hour_warned_ = true;
        }
        grid.header_forecast_hour = std::min(forecast_hour, 999);
        grid.period_date = {year, month, day, hour, minute};
        grid.label_forecast_hour = label_forecast_hour;
        grid.new_period = 0;
        grid.period_opened = true;
        // The header of the new period lists only the fields written in it.
        for (auto& level_sums : grid.checksum) level_sums.fill(0);
        if (init_flag == 1) prewrite(grid, work);
    } else if (year != grid.period_date[0] || month != grid.period_date[1] || day != grid.period_date[2] ||
               hour != grid.period_date[3]) {
        throw Stop::numbered(900)
            .line("*ERROR* pakrec - at index: ", grid.period_start)
            .line("  Argument list times    : ", year, month, day, hour)
            .line("  Do not match initial   : ", grid.period_date[0], grid.period_date[1], grid.period_date[2],
                  grid.period_date[3]);
    }

    const VariableId vid = as_id(id);
    if (std::string_view(vid.data(), 4) == "NULL") return;

    if (level < 1 || level > grid.nz) {
        throw Stop::numbered(900)
            .line("*ERROR* pakrec  : Level indicator out of range")
            .line("  Argument level: ", level)
            .line("  Valid Range   : 1 to ", grid.nz);
    }
    const int l = level - 1;

    const int k = grid.position(l, vid);  // position on the level line, from 1
    if (k == 0) {
        std::string slots;
        for (int v = 0; v < max_variables; ++v) {
            if (v > 0) slots += ' ';
            slots += id_text(grid.identifier[l][v]);
        }
        throw Stop::numbered(900)
            .line("*ERROR* pakrec: Variable not in CFG file")
            .line(" Argument list variable: ", std::string_view(vid.data(), 4))
            .line(" At level: ", level)
            .line(" File list: ", slots);
    }

    if (field.size() < static_cast<std::size_t>(grid.nxy)) {
        throw Stop::numbered(900)
            .line("*ERROR* pakrec: field array smaller than nx*ny")
            .line(" Field array size: ", field.size())
            .line(" Required (nx*ny): ", grid.nxy);
    }
    pack_or_stop("pakrec", field, work, grid, vid, level, pakval_);
    grid.checksum[l][k - 1] = pakval_.checksum;

    const std::string label = make_label(grid.label_grid, year, month, day, hour, label_forecast_hour, level - 1,
                                         vid, pakval_.exponent, pakval_.precision, pakval_.first_value);

    const long long record = static_cast<long long>(grid.period_start) + grid.level_offset[l] + k - 1;
    if (record <= 1) {
        throw Stop::numbered(900)
            .line("*ERROR* pakrec: output record <=1")
            .line("  Index record: ", grid.period_start)
            .line("  Level offset: ", grid.level_offset[l])
            .line("  Varbl offset: ", k);
    }
    platform::DirectFile& file = grid_data_file("pakrec", grid);
    RecordWriter writer(file);
    write_or_stop("pakrec", writer, file, record, label, work.first(static_cast<std::size_t>(grid.nxy)));
}

void PackedOutput::prewrite(const GridRecord& grid, std::span<std::uint8_t> work) {
    if (grid.period_start < 1) {
        throw Stop::numbered(900).line("*ERROR* pakini: index record <1 = ", grid.period_start);
    }
    platform::say(" NOTICE pakini: start initialization rec = ", grid.period_start);
    platform::DirectFile& file = grid_data_file("pakini", grid);
    RecordWriter writer(file);

    const std::span<std::uint8_t> placeholder = work.first(static_cast<std::size_t>(grid.nxy));
    std::fill(placeholder.begin(), placeholder.end(), static_cast<std::uint8_t>(' '));
    placeholder.back() = 13;

    const auto& d = grid.period_date;
    std::int64_t record = grid.period_start;
    const std::string index_label = make_label(grid.label_grid, d[0], d[1], d[2], d[3], -1, 0, index_id, 0, 0.0f, 0.0f);
    for (int i = 0; i < grid.index_records; ++i) write_or_stop("pakini", writer, file, record++, index_label, placeholder);
    for (int l = 0; l < grid.nz; ++l) {
        for (int k = 0; k < grid.variable_count[l]; ++k) {
            const std::string label =
                make_label(grid.label_grid, d[0], d[1], d[2], d[3], -1, l, grid.identifier[l][k], 0, 0.0f, 0.0f);
            write_or_stop("pakini", writer, file, record++, label, placeholder);
        }
    }
    platform::say(" NOTICE pakini:   end initialization rec = ", record - 1);
}

void PackedOutput::close_period(int unit) {
    const int g = find(unit);
    if (g < 0) throw Stop::numbered(900).line("*ERROR* pakndx: Requesting uninitialized unit (call pakset)");
    GridRecord& grid = grid_[static_cast<std::size_t>(g)];
    const auto& d = grid.period_date;
    const std::string label =
        make_label(grid.label_grid, d[0], d[1], d[2], d[3], grid.label_forecast_hour, 0, index_id, 0, 0.0f, 0.0f);
    const std::string header = extended_header(grid);

    if (grid.period_start < 1 || !grid.period_opened) {
        throw Stop::numbered(900).line("*ERROR* pakndx: no prior calls to pakrec");
    }
    platform::DirectFile& file = grid_data_file("pakndx", grid);
    RecordWriter writer(file);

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

void pakrec(int unit, std::span<const float> field, std::span<std::uint8_t> work, int nx, int ny, int nxy,
            std::string_view id, int year, int month, int day, int hour, int minute, int forecast_hour,
            int level, int init_flag) {
    output().write(unit, field, work, nx, ny, nxy, id, year, month, day, hour, minute, forecast_hour, level,
                   init_flag);
}

void pakndx(int unit) { output().close_period(unit); }

int period_last_record(int unit) {
    const GridRecord* grid = output().grid(unit);
    return grid ? grid->period_last_record() : 0;
}

void datini(int unit, std::span<std::uint8_t> cvar, int nxy, int nz, std::span<const int> nvar, int grid_number,
            int year, int month, int day, int hour, std::span<const std::string_view> surface_ids) {
    auto refuse = [](const std::string& what) { return Stop::plain(1).line("*ERROR* datini: " + what); };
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
    const std::size_t record_length = static_cast<std::size_t>(nxy) + label_length;
    if (!file || file->record_length() != record_length) {
        throw refuse("no packed data file of " + std::to_string(record_length) + "-byte records open on unit " +
                     std::to_string(unit));
    }

    const std::span<std::uint8_t> blanks = cvar.first(static_cast<std::size_t>(nxy));
    std::fill(blanks.begin(), blanks.end(), static_cast<std::uint8_t>(' '));
    blanks.back() = 13;

    // The grid number is written I2 whatever the grid's size.
    const std::string number = fmt::I(grid_number, 2);
    const std::array<char, 2> label_grid{number[0], number[1]};

    RecordWriter writer(*file);
    std::int64_t record = 1;
    auto put = [&](int level_index, std::string_view id) {
        // The identifier as an A4 field (a shorter one right-justified).
        const std::string field = fmt::A(id, 4);
        const VariableId vid{field[0], field[1], field[2], field[3]};
        const std::string label = make_label(label_grid, year, month, day, hour, -1, level_index, vid, 0, 0.0f, 0.0f);
        if (!writer.write(record, label, blanks)) {
            throw refuse("unable to write record " + std::to_string(record) + " of " + file->path());
        }
        ++record;
    };

    // The grid's own index-record count when pakset set one up on the unit
    // for this record size, else the same rule from the variable counts.
    const GridRecord* grid = output().grid(unit);
    const long long slots =
        grid && grid->nxy == nxy ? grid->index_records : index_records(header_length(counts), nxy);
    for (long long i = 0; i < slots; ++i) put(0, "NULL");
    for (int l = 0; l < nz; ++l) {
        for (int k = 0; k < counts[static_cast<std::size_t>(l)]; ++k) {
            const bool named = l == 0 && static_cast<std::size_t>(k) < surface_ids.size();
            put(l, named ? surface_ids[static_cast<std::size_t>(k)] : std::string_view("NULL"));
        }
    }
}

}  // namespace packed
