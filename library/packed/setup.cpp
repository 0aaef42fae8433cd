// Output-grid set-up: a writer's grid, levels and variables from the lines
// of a grid configuration file, pakset's registry of writers by unit, and
// the layout of a time period that follows from a grid.
#include "packed/packed.h"
#include "packed/packed_state.h"

#include <optional>
#include <string>
#include <vector>

#include "packed/config_file.h"
#include "platform/fixed_format.h"
#include "platform/process.h"
#include "platform/units.h"

namespace packed {

namespace {

namespace fmt = platform::fmt;
using platform::Stop;

std::string trimmed(const std::string& s) {
    const auto first = s.find_first_not_of(" \t\r");
    if (first == std::string::npos) return {};
    const auto last = s.find_last_not_of(" \t\r");
    return s.substr(first, last - first + 1);
}

// The configuration file to read: the given name, else "METDATA.CFG", else
// a name typed on standard input.
void find_configuration(std::string& file_name) {
    if (platform::file_exists(file_name)) return;
    file_name = "METDATA.CFG";
    if (platform::file_exists(file_name)) return;
    platform::say("Unable to find data configuration file: ", file_name);
    platform::say("Re-enter the file name ...");
    std::optional<std::string> typed = platform::read_stdin_line();
    if (!typed || trimmed(*typed).empty()) {
        throw Stop::numbered(900).line("*ERROR* pakset: no configuration file name given on standard input");
    }
    file_name = trimmed(*typed);
}

// What pakset derives from a grid read from its file: the label's grid
// field, the header length, the index records and the record offsets of a
// period, and the position of the first period.
void lay_out(GridRecord& grid, int start_record) {
    if (grid.nx >= 1000 || grid.ny >= 1000) {
        grid.label_grid = {static_cast<char>(64 + grid.nx / 1000), static_cast<char>(64 + grid.ny / 1000)};
        grid.wide = -1;
    } else {
        const std::string number = fmt::I(grid.grid_number, 2);
        grid.label_grid = {number[0], number[1]};
        grid.wide = 0;
    }

    const long long lenh =
        header_length(std::span<const int>(grid.variable_count.data(), static_cast<std::size_t>(grid.nz)));
    grid.header_length = static_cast<int>(lenh);
    grid.nxy = grid.nx * grid.ny;
    check_header_fits(lenh, grid.nxy);

    grid.index_records = static_cast<int>(index_records(lenh, grid.nxy));
    grid.header_remainder = static_cast<int>(lenh % grid.nxy);

    grid.level_offset[0] = grid.index_records;
    for (int l = 1; l < grid.nz; ++l) grid.level_offset[l] = grid.level_offset[l - 1] + grid.variable_count[l - 1];
    grid.records_per_period = grid.level_offset[grid.nz - 1] + grid.variable_count[grid.nz - 1];

    const int start = start_record < 1 ? 1 : start_record;
    if ((start - 1) % grid.records_per_period != 0) {
        throw Stop::numbered(900)
            .line("*ERROR* pakset: position record not even multiple")
            .line("  Record numb in argument:", start)
            .line("  Records per time period:", grid.records_per_period);
    }
    platform::say(" NOTICE pakset:");
    platform::say(" Number of index records = ", grid.index_records);
    platform::say(" Number of records /time = ", grid.records_per_period);

    grid.period_start = start - grid.records_per_period;
    grid.new_period = -1;
}

}  // namespace

Writer Writer::from_lines(std::span<const std::string> lines, const std::string& name, int start_record) {
    auto state = std::make_unique<State>();
    read_config_lines(lines, name, state->grid);
    lay_out(state->grid, start_record);
    return Writer(std::move(state));
}

Writer Writer::from_file(std::string& file_name, int start_record) {
    find_configuration(file_name);
    auto state = std::make_unique<State>();
    read_config_file(file_name, state->grid);
    lay_out(state->grid, start_record);
    return Writer(std::move(state));
}

int PackedOutput::find(int unit) const {
    for (int g = static_cast<int>(writers_.size()) - 1; g >= 0; --g) {
        if (writers_[static_cast<std::size_t>(g)].first == unit) return g;
    }
    return -1;
}

Writer& PackedOutput::set_up(int unit, std::string& file_name, int start_record) {
    ng_ = ng_ + 1;
    if (ng_ > max_grids) {
        throw Stop::numbered(900)
            .line("*ERROR* pakset: ")
            .line(" Trying to intialize grid numbr: ", ng_)
            .line(" Exceeding max numbers of grids: ", max_grids);
    }
    Writer writer = Writer::from_file(file_name, start_record);
    writer.state_->grid.unit = unit;
    writer.state_->forecast_hour_warned = forecast_hour_warned_;
    writers_.emplace_back(unit, std::move(writer));
    return writers_.back().second;
}

Writer* PackedOutput::writer(int unit) {
    const int g = find(unit);
    if (g < 0) return nullptr;
    Writer& w = writers_[static_cast<std::size_t>(g)].second;
    w.attach(platform::units().get<platform::DirectFile>(unit));
    return &w;
}

const GridRecord* PackedOutput::grid(int unit) const {
    const int g = find(unit);
    return g < 0 ? nullptr : &writers_[static_cast<std::size_t>(g)].second.setup();
}

std::vector<const GridRecord*> PackedOutput::grids() const {
    std::vector<const GridRecord*> out;
    for (const auto& [unit, writer] : writers_) out.push_back(&writer.setup());
    return out;
}

void PackedOutput::reset() {
    writers_.clear();
    ng_ = 0;
    forecast_hour_warned_ = std::make_shared<bool>(false);
    pakval_ = {};
}

void reset_run_state() { output().reset(); }

void pakset(int unit, std::string& file_name, int start_record, int& nx, int& ny, int& nz) {
    const Writer& writer = output().set_up(unit, file_name, start_record);
    nx = writer.nx();
    ny = writer.ny();
    nz = writer.nz();
}

long long header_length(std::span<const int> variable_counts) {
    long long length = 108;
    for (int count : variable_counts) length += 8 + 8LL * count;
    return length;
}

void check_header_fits(long long header_length, long long nxy) {
    if (header_length > max_header_length || nxy < min_points) {
        throw Stop::numbered(900)
            .line("*ERROR* pakset: Extended header exceeds limits...")
            .line(" Maximum header length : ", max_header_length)
            .line(" Required HEADER length: ", header_length)
            .line(" Available (nx*xy)     : ", nxy);
    }
}

long long index_records(long long header_length, long long nxy) { return nxy > 0 ? header_length / nxy + 1 : 1; }

long long records_per_period(std::span<const int> variable_counts, long long nxy) {
    long long records = index_records(header_length(variable_counts), nxy);
    for (int count : variable_counts) records += count;
    return records;
}

bool data_file_fits_grid(platform::DirectFile& file, int nx, int ny) {
    const std::int64_t record_length = static_cast<std::int64_t>(file.record_length());
    const std::int64_t size = file.size_bytes();
    if (record_length <= 0 || size < record_length || size % record_length != 0) return false;
    // Record 1 opens the first period: its data part starts with the index
    // header, whose columns 94-99 hold NX and NY (I3 each).
    constexpr std::size_t size_columns = 93;  // header columns before NX
    std::vector<std::uint8_t> record(file.record_length());
    const std::optional<std::size_t> got = file.read_record(1, record);
    if (!got || *got != record.size() || record.size() < label_length + size_columns + 6) return false;
    const std::string_view text(reinterpret_cast<const char*>(record.data()), record.size());
    const std::optional<long long> header_nx = fmt::read_I(text.substr(label_length + size_columns, 3));
    const std::optional<long long> header_ny = fmt::read_I(text.substr(label_length + size_columns + 3, 3));
    if (!header_nx || !header_ny) return false;
    // Label columns 13-14 hold the grid number (I2) or, in a file of a grid
    // of 1000 or more points a side, the thousands of NX and NY as letters
    // ('@' for none, 'A' for one, ...); the header then holds NX and NY
    // modulo 1000.
    const char first = text[12], second = text[13];
    const bool wide = first >= '@' && second >= '@';
    const long long file_nx = *header_nx + (wide ? 1000LL * (first - '@') : 0);
    const long long file_ny = *header_ny + (wide ? 1000LL * (second - '@') : 0);
    return file_nx == nx && file_ny == ny;
}

}  // namespace packed
