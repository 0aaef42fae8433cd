// The record writer: packs each field into its record of the current time
// period, pre-writes a new period on request, and closes a period by writing
// its index records with the extended header.
#include "packed/packed.h"
#include "packed/packed_state.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "platform/fixed_format.h"
#include "platform/process.h"
#include "platform/units.h"

namespace packed {

namespace {

namespace fmt = platform::fmt;

constexpr int label_length = 50;

// One record (label and data part) assembled before it is written; kept for
// the whole run so that writing a field allocates nothing once the buffer
// has grown to the record length.
std::vector<std::uint8_t>& record_buffer(int nxy) {
    static std::vector<std::uint8_t> buffer;
    const std::size_t length = static_cast<std::size_t>(nxy) + label_length;
    if (buffer.size() != length) buffer.resize(length);
    return buffer;
}

std::string id_text(const VariableId& id) {
    std::string text(id.begin(), id.end());
    std::replace(text.begin(), text.end(), '\0', ' ');
    return text;
}

// The identifier as the 4-character field of the file: cut to 4 characters,
// a shorter one padded with blanks on the right.
VariableId as_id(std::string_view id) {
    VariableId out{' ', ' ', ' ', ' '};
    for (std::size_t c = 0; c < out.size() && c < id.size(); ++c) out[c] = id[c];
    return out;
}

// A record label in the layout the grid's wide flag selects: seven I2 fields
// (the grid number written I2 in the seventh) or six I2 fields and the grid
// letters, then the identifier, exponent, precision and first value.
std::string make_label(const GridRecord& grid, int year, int month, int day, int hour, int forecast_hour,
                       int level_index, const VariableId& id, int exponent, float precision, float first_value) {
    fmt::Line line;
    line.I(year, 2).I(month, 2).I(day, 2).I(hour, 2).I(forecast_hour, 2).I(level_index, 2);
    line.A(std::string_view(grid.label_grid.data(), 2), 2);
    line.A(std::string_view(id.data(), 4), 4).I(exponent, 4).E(precision, 14, 7).E(first_value, 14, 7);
    return line.str();
}

// The packed data file on the grid's unit, opened by the caller with the
// grid's record length.
platform::DirectFile& data_file(const char* routine, const GridRecord& grid) {
    platform::DirectFile* file = platform::units().get<platform::DirectFile>(grid.unit);
    if (!file) {
        platform::say(std::string("*ERROR* ") + routine + ": no packed data file open on unit", grid.unit);
        platform::numbered_stop(900);
    }
    if (file->record_length() != static_cast<std::size_t>(grid.nxy) + label_length) {
        platform::say(std::string("*ERROR* ") + routine + ": packed data file record length does not match the grid");
        platform::say(" Record length of the file:", file->record_length());
        platform::say(" Required (nx*ny+50)      :", grid.nxy + label_length);
        platform::numbered_stop(900);
    }
    return *file;
}

// Writes one record: the label, then the data part (completed with zero
// bytes when shorter than NXY).
void write_record(const char* routine, platform::DirectFile& file, const GridRecord& grid, int record,
                  const std::string& label, std::span<const std::uint8_t> data) {
    std::vector<std::uint8_t>& buffer = record_buffer(grid.nxy);
    std::memcpy(buffer.data(), label.data(), std::min<std::size_t>(label.size(), label_length));
    if (!data.empty()) std::memcpy(buffer.data() + label_length, data.data(), data.size());
    std::fill(buffer.begin() + label_length + static_cast<std::ptrdiff_t>(data.size()), buffer.end(), 0);
    if (!file.write_record(record, buffer)) {
        platform::say(std::string("*ERROR* ") + routine + ": unable to write record", record, "of", file.path());
        platform::numbered_stop(900);
    }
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

}  // namespace

void pakrec(int unit, std::span<const float> field, std::span<std::uint8_t> work, int nx, int ny, int nxy,
            std::string_view id, int year, int month, int day, int hour, int minute, int forecast_hour,
            int level, int init_flag) {
    const int g = find_grid(unit);
    if (g < 0) {
        platform::say("*ERROR* pakrec: Requesting uninitialized unit");
        platform::say(" Require initial call to PAKSET for unit: ", unit);
        platform::numbered_stop(900);
    }
    GridRecord& grid = pakcom().grid[g];

    if (nx != grid.nx || ny != grid.ny || nxy != grid.nxy) {
        platform::say("*ERROR* pakrec: file dimensions do not match");
        platform::say("Initialization: ", grid.nx, grid.ny, grid.nxy);
        platform::say("Argument list : ", nx, ny, nxy);
        platform::numbered_stop(900);
    }
    if (work.size() < static_cast<std::size_t>(grid.nxy)) {
        platform::say("*ERROR* pakrec: work array smaller than nx*ny");
        platform::say(" Work array size: ", work.size());
        platform::say(" Required (nx*ny): ", grid.nxy);
        platform::numbered_stop(900);
    }

    const int label_forecast_hour = std::min(forecast_hour, 99);

    if (grid.new_period) {
        grid.period_start = grid.period_start + grid.records_per_period;
        PakCom& com = pakcom();
        if (forecast_hour > 999 && !com.forecast_hour_warned) {
            platform::say("*WARNING* pakrec: extended forecast hour exceeds 3 digits");
            platform::say("forecast hour: ", forecast_hour);
            platform::say("value set to 999");
            com.forecast_hour_warned = true;
        }
        grid.header_forecast_hour = std::min(forecast_hour, 999);
        grid.period_date = {year, month, day, hour, minute};
        grid.label_forecast_hour = label_forecast_hour;
        grid.new_period = 0;
        grid.period_opened = true;
        // The header of the new period lists only the fields written in it.
        for (auto& level_sums : grid.checksum) level_sums.fill(0);
        if (init_flag == 1) pakini(g, work, grid.nxy);
    } else if (year != grid.period_date[0] || month != grid.period_date[1] || day != grid.period_date[2] ||
               hour != grid.period_date[3]) {
        platform::say("*ERROR* pakrec - at index: ", grid.period_start);
        platform::say("  Argument list times    : ", year, month, day, hour);
        platform::say("  Do not match initial   : ", grid.period_date[0], grid.period_date[1], grid.period_date[2],
                      grid.period_date[3]);
        platform::numbered_stop(900);
    }

    const VariableId vid = as_id(id);
    if (std::string_view(vid.data(), 4) == "NULL") return;

    if (level < 1 || level > grid.nz) {
        platform::say("*ERROR* pakrec  : Level indicator out of range");
        platform::say("  Argument level: ", level);
        platform::say("  Valid Range   : 1 to ", grid.nz);
        platform::numbered_stop(900);
    }
    const int l = level - 1;

    int k = 0;  // position on the level line, from 1; the last match wins
    for (int v = 0; v < grid.variable_count[l]; ++v) {
        if (grid.identifier[l][v] == vid) k = v + 1;
    }
    if (k == 0) {
        std::string slots;
        for (int v = 0; v < max_variables; ++v) {
            if (v > 0) slots += ' ';
            slots += id_text(grid.identifier[l][v]);
        }
        platform::say("*ERROR* pakrec: Variable not in CFG file");
        platform::say(" Argument list variable: ", std::string_view(vid.data(), 4));
        platform::say(" At level: ", level);
        platform::say(" File list: ", slots);
        platform::numbered_stop(900);
    }

    if (field.size() < static_cast<std::size_t>(grid.nxy)) {
        platform::say("*ERROR* pakrec: field array smaller than nx*ny");
        platform::say(" Field array size: ", field.size());
        platform::say(" Required (nx*ny): ", grid.nxy);
        platform::numbered_stop(900);
    }
    PakVal& result = pakval();
    switch (pack_field(field, work, grid.nx, grid.ny, result)) {
        case PackStatus::ok:
            break;
        case PackStatus::not_finite:
            platform::say("*ERROR* pakrec: field holds a value that is not a finite number");
            platform::say(" Variable: ", std::string_view(vid.data(), 4), " At level: ", level);
            platform::numbered_stop(900);
        case PackStatus::exponent_range:
            platform::say("*ERROR* pakrec: field differences exceed the range of the packing exponent");
            platform::say(" Variable: ", std::string_view(vid.data(), 4), " At level: ", level);
            platform::numbered_stop(900);
    }
    grid.checksum[l][k - 1] = result.checksum;

    const std::string label = make_label(grid, year, month, day, hour, label_forecast_hour, level - 1, vid,
                                         result.exponent, result.precision, result.first_value);

    const long long record = static_cast<long long>(grid.period_start) + grid.level_offset[l] + k - 1;
    if (record <= 1) {
        platform::say("*ERROR* pakrec: output record <=1");
        platform::say("  Index record: ", grid.period_start);
        platform::say("  Level offset: ", grid.level_offset[l]);
        platform::say("  Varbl offset: ", k);
        platform::numbered_stop(900);
    }
    platform::DirectFile& file = data_file("pakrec", grid);
    write_record("pakrec", file, grid, static_cast<int>(record), label, work.first(static_cast<std::size_t>(grid.nxy)));
}

int period_last_record(int unit) {
    const int g = find_grid(unit);
    if (g < 0) return 0;
    const GridRecord& grid = pakcom().grid[g];
    return grid.period_opened ? grid.period_start + grid.records_per_period - 1 : 0;
}

void pakini(int grid_index, std::span<std::uint8_t> work, int nxy) {
    const GridRecord& grid = pakcom().grid[grid_index];
    if (grid.period_start < 1) {
        platform::say("*ERROR* pakini: index record <1 = ", grid.period_start);
        platform::numbered_stop(900);
    }
    platform::say(" NOTICE pakini: start initialization rec = ", grid.period_start);
    platform::DirectFile& file = data_file("pakini", grid);

    const std::span<std::uint8_t> placeholder = work.first(static_cast<std::size_t>(nxy));
    std::fill(placeholder.begin(), placeholder.end(), static_cast<std::uint8_t>(' '));
    placeholder.back() = 13;

    const auto& d = grid.period_date;
    int record = grid.period_start;
    const VariableId index_id{'I', 'N', 'D', 'X'};
    const std::string index_label = make_label(grid, d[0], d[1], d[2], d[3], -1, 0, index_id, 0, 0.0f, 0.0f);
    for (int i = 0; i < grid.index_records; ++i) write_record("pakini", file, grid, record++, index_label, placeholder);
    for (int l = 0; l < grid.nz; ++l) {
        for (int k = 0; k < grid.variable_count[l]; ++k) {
            const std::string label =
                make_label(grid, d[0], d[1], d[2], d[3], -1, l, grid.identifier[l][k], 0, 0.0f, 0.0f);
            write_record("pakini", file, grid, record++, label, placeholder);
        }
    }
    platform::say(" NOTICE pakini:   end initialization rec = ", record - 1);
}

void pakndx(int unit) {
    const int g = find_grid(unit);
    if (g < 0) {
        platform::say("*ERROR* pakndx: Requesting uninitialized unit (call pakset)");
        platform::numbered_stop(900);
    }
    GridRecord& grid = pakcom().grid[g];
    const auto& d = grid.period_date;
    const VariableId index_id{'I', 'N', 'D', 'X'};
    const std::string label =
        make_label(grid, d[0], d[1], d[2], d[3], grid.label_forecast_hour, 0, index_id, 0, 0.0f, 0.0f);
    const std::string header = extended_header(grid);

    if (grid.period_start < 1 || !grid.period_opened) {
        platform::say("*ERROR* pakndx: no prior calls to pakrec");
        platform::numbered_stop(900);
    }
    platform::DirectFile& file = data_file("pakndx", grid);

    const auto* text = reinterpret_cast<const std::uint8_t*>(header.data());
    const std::size_t slice = static_cast<std::size_t>(grid.nxy);
    for (int i = 0; i < grid.index_records; ++i) {
        const std::size_t first = static_cast<std::size_t>(i) * slice;
        const std::size_t count = first >= header.size() ? 0 : std::min(slice, header.size() - first);
        const std::span<const std::uint8_t> part =
            count == 0 ? std::span<const std::uint8_t>() : std::span<const std::uint8_t>(text + first, count);
        write_record("pakndx", file, grid, grid.period_start + i, label, part);
    }
    // The checksums stay until the next period opens, so closing the same
    // period again rewrites the same header.
    grid.new_period = -1;
}

}  // namespace packed
