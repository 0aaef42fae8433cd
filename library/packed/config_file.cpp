// The grid configuration file: writer and reader.
#include "packed/config_file.h"

#include <limits>
#include <memory>
#include <optional>
#include <vector>

#include "packed/packed.h"
#include "packed/packed_state.h"
#include "platform/fixed_format.h"
#include "platform/process.h"
#include "platform/units.h"

namespace packed {

namespace fmt = platform::fmt;
using platform::Stop;

// Labels of the 18 fixed lines in the order config_lines writes them; check_config_fields also
// uses a line's index here to name the line whose value overflows.
const std::array<std::string_view, 18> config_labels{
    "Model Type:", "Grid Numb:",  "Vert Coord:", "Pole Lat:",  "Pole Lon:",  "Ref Lat:",
    "Ref Lon:",    "Grid Size:",  "Orientation:", "Cone Angle:", "Sync X Pt:", "Sync Y Pt:",
    "Sync Lat:",   "Sync Lon:",   "Reserved:",   "Numb X pt:", "Numb Y pt:", "Numb Levels:"};

namespace {

// Columns 1-20 of a line: blanks, or the label left-justified.
std::string head(const GridConfig& c, std::string_view label) {
    // A label longer than 20 characters is cut to 20 by the resize, and an unlabelled head is 20
    // blanks, so every value starts in column 21.
    std::string text = c.labelled ? std::string(label) : std::string();
    text.resize(20, ' ');
    return text;
}

}  // namespace

// The fixed lines must be pushed in the order of config_labels: each call of the line lambda takes
// the next label. That is model type, grid number and vertical coordinate, the 12 grid values,
// then NX, NY and NZ, which is 18 calls in all.
std::vector<std::string> config_lines(const GridConfig& c) {
    std::vector<std::string> lines;
    int n = 0;
    auto line = [&]() { return fmt::Line().A(head(c, config_labels[static_cast<std::size_t>(n++)])); };
    lines.push_back(line().A(c.model_type, 4).str());
    lines.push_back(line().I(c.grid_number, 4).str());
    lines.push_back(line().I(c.vertical_coordinate, 4).str());
    for (float v : c.grids) lines.push_back(line().F(v, 10, c.grid_decimals).str());
    lines.push_back(line().I(c.nx, 4).str());
    lines.push_back(line().I(c.ny, 4).str());
    lines.push_back(line().I(static_cast<long long>(c.levels.size()), 4).str());
    for (std::size_t l = 0; l < c.levels.size(); ++l) {
        const ConfigLevel& level = c.levels[l];
        // With a two-wide integer field, level 0 gets a label like "Level  0:", matching the
        // labels the header describes.
        const std::string label = "Level " + fmt::I(static_cast<long long>(l), 2) + ":";
        fmt::Line text;
        text.A(head(c, label)).F(level.value, 6, level.decimals).I(static_cast<long long>(level.ids.size()), 3);
        int on_line = 0;
        for (std::string_view id : level.ids) {
            // Once a line holds repeat identifiers it is pushed and a new line without a head is
            // started. For example, repeat 32 and 40 identifiers give two lines, with 32 and 8.
            // With repeat 0 all identifiers share one line. A level with no identifiers still gets
            // its one line.
            if (on_line == c.repeat && c.repeat > 0) {
                lines.push_back(text.str());
                text = fmt::Line();
                on_line = 0;
            }
            text.X(1).A(id, 4);
            ++on_line;
        }
        lines.push_back(text.str());
    }
    return lines;
}

bool write_config_file(const std::string& path, const GridConfig& config) {
    auto file = platform::TextFile::open(path, platform::TextFile::Mode::Write);
    if (!file) return false;
    bool ok = true;
    // The write is evaluated before `&& ok`, so every line is still written after an earlier
    // failure. The close below also happens either way.
    for (const std::string& line : config_lines(config)) ok = file->write_line(line) && ok;
    return file->close() && ok;
}

namespace {

// Reads the configuration file line by line; every failure names the file
// and the line.
class ConfigReader {
public:
    ConfigReader(std::span<const std::string> lines, const std::string& name) : lines_(lines), name_(name) {}

    // The line number is advanced before the check, so the error names the 1-based number of the
    // line that is missing.
    std::string next_line(const char* what) {
        ++line_number_;
        if (static_cast<std::size_t>(line_number_) > lines_.size()) {
            throw Stop::numbered(900)
                .line("*ERROR* pakset: configuration file ends early:", name_)
                .line(" Missing line", line_number_, "(" + std::string(what) + ")");
        }
        return lines_[static_cast<std::size_t>(line_number_ - 1)];
    }

    // unreadable never returns, so *v is only reached when the columns held an integer.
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

    // Reports the line most recently taken by next_line, so it should be called right after
    // reading the offending line.
    [[noreturn]] void refuse(const std::string& text) {
        throw Stop::numbered(900)
            .line("*ERROR* pakset:", text)
            .line(" Configuration file:", name_, " line", line_number_);
    }

private:
    [[noreturn]] void unreadable(const std::string& line, const char* what) {
        throw Stop::numbered(900)
            .line("*ERROR* pakset: unreadable value in configuration file:", name_)
            .line(" Line", line_number_, "(" + std::string(what) + "):", line);
    }

    std::span<const std::string> lines_;
    // A reference: the name passed in must outlive the reader, as read_config_lines' path does.
    const std::string& name_;
    int line_number_ = 0;
};

// Message names of the 12 grid value lines, in the order of config_labels 3 to 14.
const char* const grid_value_names[12] = {"Pole Lat", "Pole Lon",    "Ref Lat",   "Ref Lon",   "Grid Size", "Orientation",
                                          "Cone Angle", "Sync X Pt", "Sync Y Pt", "Sync Lat", "Sync Lon", "Reserved"};

// Identifiers shorter than the slot are padded with blanks, and longer ones are cut to the slot's
// size.
void copy_id(VariableId& to, const std::string& text) {
    for (std::size_t c = 0; c < to.size(); ++c) to[c] = c < text.size() ? text[c] : ' ';
}

}  // namespace

// The whole file is read into memory before any parsing, so read_config_lines works on a span of
// lines.
void read_config_file(const std::string& path, GridRecord& grid) {
    // Opened read-only: a wrong name never creates an empty file.
    std::unique_ptr<platform::TextFile> file = platform::TextFile::open(path, platform::TextFile::Mode::Read);
    if (!file) throw Stop::numbered(900).line("*ERROR* pakset: unable to open data configuration file: ", path);
    std::vector<std::string> lines;
    while (std::optional<std::string> line = file->read_line()) lines.push_back(std::move(*line));
    read_config_lines(lines, path, grid);
}

// Converts the fixed-size record into strings and vectors, with one Level per each of the nz
// levels and that level's variable_count identifiers.
ConfigRead read_config(const std::string& path) {
    GridRecord grid;
    read_config_file(path, grid);
    ConfigRead c;
    c.model_type = std::string(grid.model_type.data(), grid.model_type.size());
    c.grid_number = grid.grid_number;
    c.vertical_coordinate = grid.vertical_coordinate;
    c.grids = grid.grids;
    c.nx = grid.nx;
    c.ny = grid.ny;
    for (int l = 0; l < grid.nz; ++l) {
        ConfigRead::Level& level = c.levels.emplace_back();
        level.value = grid.level_value[l];
        for (int k = 0; k < grid.variable_count[l]; ++k) {
            level.ids.emplace_back(grid.identifier[l][k].data(), grid.identifier[l][k].size());
        }
    }
    return c;
}

void read_config_lines(std::span<const std::string> lines, const std::string& path, GridRecord& grid) {
    ConfigReader in(lines, path);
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
    // Each count is refused as soon as it is read, and nx, ny and nz are stored only after every
    // check below has passed.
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
        // Mirrors the writer's level format: F6 value in columns 21 to 26, I3 count in 27 to 29,
        // then each identifier in 5 columns (a blank, then A4). So identifier k spans 31+5k to
        // 34+5k, for example 31 to 34, then 36 to 39.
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
}

std::vector<int> variable_counts(const GridConfig& config) {
    std::vector<int> counts;
    counts.reserve(config.levels.size());
    for (const ConfigLevel& level : config.levels) counts.push_back(static_cast<int>(level.ids.size()));
    return counts;
}

// Regenerates the exact lines that would be written and looks for '*' from index 20, which is
// column 21, so labels are never searched. Index n gives the kind of line: 3 to 14 are grid
// values, 18 and up are level lines, and the rest are the integer lines.
void check_config_fields(const GridConfig& config) {
    const std::vector<std::string> lines = config_lines(config);
    for (std::size_t n = 0; n < lines.size(); ++n) {
        // Columns 21 on hold the values; asterisks there mean a value too
        // wide for its field.
        if (lines[n].find('*', 20) == std::string::npos) continue;
        std::string what = n < config_labels.size() ? std::string(config_labels[n]) : "Level line";
        std::string value;
        if (n >= 3 && n < 15) {
            value = platform::message_line(config.grids[n - 3]);
        } else if (n >= 18) {
            // The level line whose value overflows.
            std::size_t line = 18;
            // Walks level starts. Each level takes one line per repeat identifiers, and at least
            // one line. For example, 40 identifiers with repeat 32 take (39/32)+1 = 2 lines. An
            // overflow on a continuation line keeps the name "Level line" with no value.
            for (std::size_t l = 0; l < config.levels.size(); ++l) {
                if (line == n) {
                    what = "Level " + std::to_string(l) + ":";
                    value = platform::message_line(config.levels[l].value);
                }
                const std::size_t ids = config.levels[l].ids.size();
                line += config.repeat > 0 && ids > 0 ? (ids - 1) / static_cast<std::size_t>(config.repeat) + 1 : 1;
            }
        } else {
            const long long integers[18] = {0, config.grid_number, config.vertical_coordinate, 0, 0, 0, 0, 0, 0,
                                            0, 0, 0, 0, 0, 0, config.nx, config.ny,
                                            static_cast<long long>(config.levels.size())};
            value = std::to_string(integers[n]);
        }
        // Only the first offending line is reported.
        throw Stop::plain(1).line("Grid configuration value does not fit its field:", what, value);
    }
}

// Takes the first step whose bound exceeds the value, so the steps must run in rising order. For
// example, 500 with kFewerForLarger passes 1, 10 and 100 and stops at 1000, giving 2 decimals,
// while 2000 falls through to 1. Shrinking stops at 0 decimals even if the field still overflows.
int level_decimals(double value, const LevelDecimals& rule) {
    int decimals = rule.otherwise;
    for (const DecimalStep& step : rule.steps) {
        if (value < step.below) {
            decimals = step.decimals;
            break;
        }
    }
    if (rule.shrink_to_fit) {
        while (decimals > 0 && fmt::F(value, 6, decimals).find('*') != std::string::npos) --decimals;
    }
    return decimals;
}

// The point count is formed in long long so that a large NX times NY cannot overflow int before
// the check.
void check_header_fits(const GridConfig& config) {
    check_header_fits(header_length(variable_counts(config)),
                      static_cast<long long>(config.nx) * static_cast<long long>(config.ny));
}

}  // namespace packed
