// Output-grid set-up: reads the grid configuration file back and registers
// the grid, its levels and variables under the unit of the packed data file.
#include "packed/packed.h"
#include "packed/packed_state.h"

#include <cstdint>
#include <limits>
#include <optional>
#include <string>

#include "platform/fixed_format.h"
#include "platform/process.h"
#include "platform/units.h"

namespace packed {

PakCom& pakcom() {
    static PakCom state;
    return state;
}

PakVal& pakval() {
    static PakVal state;
    return state;
}

int find_grid(int unit) {
    const PakCom& com = pakcom();
    for (int g = com.ng - 1; g >= 0; --g) {
        if (g < max_grids && com.grid[g].unit == unit) return g;
    }
    return -1;
}

namespace {

namespace fmt = platform::fmt;

// Reads the configuration file line by line; every failure names the file
// and the line and ends the run.
class ConfigReader {
public:
    ConfigReader(platform::TextFile& file, const std::string& name) : file_(file), name_(name) {}

    std::string next_line(const char* what) {
        ++line_number_;
        std::optional<std::string> line = file_.read_line();
        if (!line) {
            platform::say("*ERROR* pakset: configuration file ends early:", name_);
            platform::say(" Missing line", line_number_, "(" + std::string(what) + ")");
            platform::numbered_stop(900);
        }
        return *line;
    }

    long long integer(const std::string& line, int first, int last, const char* what) {
        std::optional<long long> v = fmt::read_I(fmt::columns(line, first, last));
        if (!v) unreadable(line, what);
        return *v;
    }

    double real(const std::string& line, int first, int last, const char* what) {
        std::optional<double> v = fmt::read_F(fmt::columns(line, first, last), 0);
        if (!v) unreadable(line, what);
        return *v;
    }

    [[noreturn]] void refuse(const std::string& text) {
        platform::say("*ERROR* pakset:", text);
        platform::say(" Configuration file:", name_, " line", line_number_);
        platform::numbered_stop(900);
    }

private:
    [[noreturn]] void unreadable(const std::string& line, const char* what) {
        platform::say("*ERROR* pakset: unreadable value in configuration file:", name_);
        platform::say(" Line", line_number_, "(" + std::string(what) + "):", line);
        platform::numbered_stop(900);
    }

    platform::TextFile& file_;
    const std::string& name_;
    int line_number_ = 0;
};

const char* const grid_value_names[12] = {"Pole Lat", "Pole Lon",    "Ref Lat",   "Ref Lon",   "Grid Size", "Orientation",
                                          "Cone Angle", "Sync X Pt", "Sync Y Pt", "Sync Lat", "Sync Lon", "Reserved"};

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
        platform::say("*ERROR* pakset: no configuration file name given on standard input");
        platform::numbered_stop(900);
    }
    file_name = trimmed(*typed);
}

void copy_id(VariableId& to, const std::string& text) {
    for (std::size_t c = 0; c < to.size(); ++c) to[c] = c < text.size() ? text[c] : ' ';
}

}  // namespace

void pakset(int unit, std::string& file_name, int start_record, int& nx, int& ny, int& nz) {
    PakCom& com = pakcom();
    com.ng = com.ng + 1;
    if (com.ng > max_grids) {
        platform::say("*ERROR* pakset: ");
        platform::say(" Trying to intialize grid numbr: ", com.ng);
        platform::say(" Exceeding max numbers of grids: ", max_grids);
        platform::numbered_stop(900);
    }

    find_configuration(file_name);
    // Opened read-only: a wrong name never creates an empty file.
    std::unique_ptr<platform::TextFile> file = platform::TextFile::open(file_name, platform::TextFile::Mode::Read);
    if (!file) {
        platform::say("*ERROR* pakset: unable to open data configuration file: ", file_name);
        platform::numbered_stop(900);
    }

    GridRecord& grid = com.grid[com.ng - 1];
    grid = GridRecord{};
    ConfigReader in(*file, file_name);

    const std::string model = in.next_line("model type");
    const std::string model_type = fmt::columns(model, 21, 24);
    for (int c = 0; c < 4; ++c) grid.model_type[c] = model_type[c];

    std::string line = in.next_line("grid number");
    const long long grid_number = in.integer(line, 21, 24, "grid number");
    line = in.next_line("vertical coordinate");
    const long long vertical = in.integer(line, 21, 24, "vertical coordinate");
    for (int i = 0; i < 12; ++i) {
        line = in.next_line(grid_value_names[i]);
        grid.grids[i] = static_cast<float>(in.real(line, 21, 30, grid_value_names[i]));
    }
    line = in.next_line("number of x points");
    const long long gx = in.integer(line, 21, 24, "number of x points");
    if (gx < 1) in.refuse("number of x points below 1: " + std::to_string(gx));
    line = in.next_line("number of y points");
    const long long gy = in.integer(line, 21, 24, "number of y points");
    if (gy < 1) in.refuse("number of y points below 1: " + std::to_string(gy));
    line = in.next_line("number of levels");
    const long long gz = in.integer(line, 21, 24, "number of levels");
    if (gz < 1 || gz > max_levels) {
        in.refuse("number of levels " + std::to_string(gz) + " outside 1 to " + std::to_string(max_levels));
    }
    // A record holds NX*NY+50 bytes and must stay addressable.
    if (gx * gy > std::numeric_limits<int>::max() - 50) {
        in.refuse("grid of " + std::to_string(gx) + " by " + std::to_string(gy) + " points is too large");
    }

    grid.grid_number = static_cast<int>(grid_number);
    grid.vertical_coordinate = static_cast<int>(vertical);
    grid.nx = static_cast<int>(gx);
    grid.ny = static_cast<int>(gy);
    grid.nz = static_cast<int>(gz);

    for (int l = 0; l < grid.nz; ++l) {
        line = in.next_line("level line");
        const double value = in.real(line, 21, 26, "level value");
        const long long nv = in.integer(line, 27, 29, "variable count");
        if (nv < 0 || nv > max_variables) {
            in.refuse("variable count " + std::to_string(nv) + " of level line " + std::to_string(l + 1) +
                      " outside 0 to " + std::to_string(max_variables));
        }
        grid.level_value[l] = static_cast<float>(value);
        grid.variable_count[l] = static_cast<int>(nv);
        for (int k = 0; k < grid.variable_count[l]; ++k) {
            copy_id(grid.identifier[l][k], fmt::columns(line, 31 + 5 * k, 34 + 5 * k));
        }
    }
    file.reset();

    if (grid.nx >= 1000 || grid.ny >= 1000) {
        grid.label_grid = {static_cast<char>(64 + grid.nx / 1000), static_cast<char>(64 + grid.ny / 1000)};
        grid.wide = -1;
    } else {
        const std::string number = fmt::I(grid.grid_number, 2);
        grid.label_grid = {number[0], number[1]};
        grid.wide = 0;
    }

    int lenh = 108;
    for (int l = 0; l < grid.nz; ++l) lenh += 8 + 8 * grid.variable_count[l];
    grid.header_length = lenh;
    grid.nxy = grid.nx * grid.ny;
    if (lenh > max_header_length || grid.nxy < min_points) {
        platform::say("*ERROR* pakset: Extended header exceeds limits...");
        platform::say(" Maximum header length : ", max_header_length);
        platform::say(" Required HEADER length: ", lenh);
        platform::say(" Available (nx*xy)     : ", grid.nxy);
        platform::numbered_stop(900);
    }

    grid.index_records = lenh / grid.nxy + 1;
    grid.header_remainder = lenh % grid.nxy;

    grid.level_offset[0] = grid.index_records;
    for (int l = 1; l < grid.nz; ++l) grid.level_offset[l] = grid.level_offset[l - 1] + grid.variable_count[l - 1];
    grid.records_per_period = grid.level_offset[grid.nz - 1] + grid.variable_count[grid.nz - 1];

    const int start = start_record < 1 ? 1 : start_record;
    if ((start - 1) % grid.records_per_period != 0) {
        platform::say("*ERROR* pakset: position record not even multiple");
        platform::say("  Record numb in argument:", start);
        platform::say("  Records per time period:", grid.records_per_period);
        platform::numbered_stop(900);
    }
    platform::say(" NOTICE pakset:");
    platform::say(" Number of index records = ", grid.index_records);
    platform::say(" Number of records /time = ", grid.records_per_period);

    grid.period_start = start - grid.records_per_period;
    grid.new_period = -1;
    grid.unit = unit;
    nx = grid.nx;
    ny = grid.ny;
    nz = grid.nz;
}

}  // namespace packed
