// kaltrim: converts one time of latitude-longitude model output, described by
// a GrADS control file and held in a flat binary file of 4-byte reals (in
// the byte order, row order, level order and framing the control file
// gives), into a packed data file: surface pressure on the surface line, and
// temperature, specific humidity and the wind components on the first
// LEVELS model levels (sigma levels listed in the control file, or hybrid
// levels from the A,B coordinate file).
#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "common/grid_values.h"
#include "common/missing_points.h"
#include "common/output_file.h"
#include "common/record_loop.h"
#include "kaltrim_input.h"
#include "packed/config_file.h"
#include "packed/packed.h"
#include "platform/fixed_format.h"
#include "platform/process.h"
#include "platform/units.h"

namespace nongrib::kaltrim {
namespace {

namespace fmt = platform::fmt;

constexpr int kGridNumber = 99;
const std::string kConfigName = "gdas.cfg";

// One level line of the grid configuration: its value and identifiers.
struct LevelLine {
    float value = 0.0f;
    std::vector<std::string_view> ids;
};

// The surface line holds the variables with one record (level count 0 or 1),
// every upper level line the variables with more (table order on each line).
// A variable with fewer levels than LEVELS is listed on every level line
// all the same; its slots above its last level keep their placeholders. A
// variable the control file does not list appears nowhere, as it would only
// leave placeholders.
std::vector<LevelLine> level_lines(const ControlDescription& desc, int levels) {
    std::vector<LevelLine> lines(static_cast<std::size_t>(levels) + 1);
    lines[0].value = 1.0f;
    for (int k = 1; k <= levels; ++k) lines[static_cast<std::size_t>(k)].value = desc.level_values[k - 1];
    for (std::size_t code = 1; code <= kVariables.size(); ++code) {
        const auto var = std::find_if(desc.variables.begin(), desc.variables.end(),
                                      [&](const ListedVariable& v) { return v.code == static_cast<int>(code); });
        if (var == desc.variables.end()) continue;
        const std::string_view id = kVariables[code - 1].id;
        if (var->level_count <= 1) {
            lines[0].ids.push_back(id);
        } else {
            for (int k = 1; k <= levels; ++k)
                lines[static_cast<std::size_t>(k)].ids.push_back(id);
        }
    }
    return lines;
}

// Decimals of a level value in its 6-column field: four below 10, three
// below 100, two above.
constexpr packed::LevelDecimals kLevelDecimals{packed::kFourToTwo, 2};

// The grid configuration: latitude-longitude grid values in F10.2, every
// level value in its F6 form.
packed::GridConfig grid_config(const ControlDescription& desc, const Settings& settings,
                               const std::vector<LevelLine>& levels) {
    const Axis& x = desc.x;
    const Axis& y = desc.y;
    packed::GridConfig c;
    c.model_type = settings.model;
    c.grid_number = kGridNumber;
    c.vertical_coordinate = desc.vertical_coordinate;
    // Single precision step by step, as the grid values are 4-byte reals.
    c.grids = common::latlon_values({.first_lat = y.first,
                                     .first_lon = x.first,
                                     .last_lat = y.first + static_cast<float>(y.count - 1) * y.step,
                                     .last_lon = x.first + static_cast<float>(x.count - 1) * x.step,
                                     .dlat = y.step,
                                     .dlon = x.step});
    c.grid_decimals = 2;
    c.nx = x.count;
    c.ny = y.count;
    c.repeat = 0;
    for (const LevelLine& level : levels) {
        const int decimals = packed::level_decimals(level.value, kLevelDecimals);
        // A value its field cannot hold would make the configuration unreadable.
        if (fmt::F(level.value, 6, decimals).find('*') != std::string::npos)
            fail(platform::message_line("Level value does not fit the grid configuration:", level.value));
        c.levels.push_back({level.value, decimals, level.ids});
    }
    return c;
}

// One field to convert: its record in the binary file and where it goes.
struct FieldRecord {
    std::int64_t record = 0;
    const VariableEntry* variable = nullptr;
    int level = 1;  // level line, 1 = surface

    // "TEMP at level 3": the identifier and the level index of its label.
    std::string name() const { return std::string(variable->id) + " at level " + std::to_string(level - 1); }
};

// Walks the records of the binary file in vars-list order: every variable
// takes one record per level (one when its level count is 0 or 1), its
// lowest level first, or its top level first with zrev; records of
// variables not converted and of levels above LEVELS are counted and
// skipped.
std::vector<FieldRecord> plan_fields(const ControlDescription& desc, int levels) {
    std::vector<FieldRecord> plan;
    std::int64_t first = 1;  // the variable's first record
    for (const ListedVariable& var : desc.variables) {
        const int count = var.records();
        if (var.code != 0) {
            const VariableEntry* variable = &kVariables[static_cast<std::size_t>(var.code) - 1];
            if (count == 1) {
                plan.push_back({first, variable, 1});
            } else {
                for (int k = 1; k <= std::min(count, levels); ++k) {
                    const int in_file = desc.layout.levels_top_first ? count - k + 1 : k;
                    plan.push_back({first + in_file - 1, variable, k + 1});
                }
            }
        }
        first += count;
    }
    return plan;
}

// A 4-byte word of the binary file in its byte order.
std::uint32_t word_at(std::span<const std::uint8_t> bytes, bool swap) {
    std::uint32_t word = 0;
    std::memcpy(&word, bytes.data(), sizeof word);
    return swap ? __builtin_bswap32(word) : word;
}

// The binary data file and where each record lies in it.
class BinaryFile {
public:
    BinaryFile(const std::string& name, const DataLayout& layout, int nx, int ny)
        : name_(name), layout_(layout), nx_(nx), ny_(ny),
          value_bytes_(static_cast<std::int64_t>(nx) * ny * static_cast<std::int64_t>(sizeof(float))),
          buffer_(static_cast<std::size_t>(value_bytes_)) {
        file_ = platform::DirectFile::open(name, buffer_.size(), platform::DirectFile::Access::Read);
        if (!file_) fail(platform::message_line("Unable to open binary data file:", name));
    }

    // Refuses the file when it is shorter than the last record the run
    // reads, or, written sequentially, when a length around the time header
    // or a record read does not frame what the control file says.
    void check(const std::vector<FieldRecord>& plan) const {
        const std::int64_t size = file_->size_bytes();
        for (const FieldRecord& field : plan) {
            const auto offset = layout_.values_offset(field.record, value_bytes_);
            // A record's trailer matters only where its closing length follows it.
            const std::int64_t trail = layout_.sequential ? layout_.xy_trailer + 4 : 0;
            if (!offset || *offset > size - value_bytes_ - trail)
                fail(platform::message_line("Binary data file too short:", name_),
                     platform::message_line("  Record", field.record, "of", field.variable->id, "ends at byte",
                                            offset ? std::to_string(*offset + value_bytes_ + trail) : "beyond 2^63",
                                            "but the file holds", size, "bytes"));
            if (layout_.sequential) {
                const std::int64_t length = layout_.framed_length(value_bytes_);
                check_marker(*offset - layout_.xy_header - 4, length);
                check_marker(*offset + value_bytes_ + layout_.xy_trailer, length);
            }
        }
        if (layout_.sequential && layout_.time_header > 0 && !plan.empty()) {
            check_marker(layout_.file_header, layout_.time_header);
            check_marker(layout_.file_header + 4 + layout_.time_header, layout_.time_header);
        }
    }

    // Reads one record into field (row by row from the south-west corner):
    // with yrev the first row of the record is the northernmost, output row
    // NY; each value in the file's byte order.
    void read(const FieldRecord& f, std::vector<float>& field) {
        const std::int64_t offset = *layout_.values_offset(f.record, value_bytes_);
        const auto got = file_->read_at(offset, buffer_);
        if (!got || *got != buffer_.size())
            fail(platform::message_line("Unable to read binary data file:", name_),
                 platform::message_line("  Record", f.record, "byte offset", offset));
        const std::size_t row = static_cast<std::size_t>(nx_);
        for (int j = 0; j < ny_; ++j) {
            const int out = layout_.rows_north_first ? ny_ - 1 - j : j;
            float* to = &field[static_cast<std::size_t>(out) * row];
            const std::uint8_t* from = &buffer_[static_cast<std::size_t>(j) * row * sizeof(float)];
            if (!layout_.swap_bytes) {
                std::memcpy(to, from, row * sizeof(float));
                continue;
            }
            for (std::size_t i = 0; i < row; ++i) {
                const std::uint32_t word = word_at({from + i * sizeof(float), sizeof(float)}, true);
                std::memcpy(&to[i], &word, sizeof word);
            }
        }
    }

    std::int64_t offset_of(const FieldRecord& f) const { return *layout_.values_offset(f.record, value_bytes_); }

private:
    void check_marker(std::int64_t at, std::int64_t length) const {
        std::array<std::uint8_t, 4> bytes{};
        const auto got = file_->read_at(at, bytes);
        const bool read = got && *got == bytes.size();
        const std::uint32_t marker = read ? word_at(bytes, layout_.swap_bytes) : 0;
        if (!read || marker != length)
            fail(platform::message_line("Binary data file is not framed as the control file says (options sequential):",
                                        name_),
                 platform::message_line("  Record length at byte offset", at,
                                        read ? "is " + std::to_string(marker) : "not in the file", "where",
                                        length, "bytes are framed"));
    }

    std::string name_;
    DataLayout layout_;
    int nx_, ny_;
    std::int64_t value_bytes_;
    std::vector<std::uint8_t> buffer_;
    std::unique_ptr<platform::DirectFile> file_;
};

// Whether the rows of the grid go all the way round the earth, so that a
// missing point may take a valid one across the first and last columns.
bool columns_wrap(const Axis& x) {
    constexpr double slack = 0.01;  // of a grid step
    return x.count * static_cast<double>(x.step) >= 360.0 - slack * x.step;
}

// Marks the points whose value is the undef value missing and fills each of
// them from the nearest valid point, with the warning line that names the
// field and the count. False when no valid point is left: the field is
// left out.
bool fill_undefined(std::vector<float>& field, std::span<bool> missing, double undef, const Axis& x, int ny,
                    const std::string& name) {
    bool any = false;
    for (std::size_t n = 0; n < field.size(); ++n) {
        missing[n] = is_undefined(field[n], undef);
        any = any || missing[n];
    }
    if (!any) return true;
    const common::FillResult fill =
        common::fill_missing(field, missing, x.count, {1, 1, x.count, ny, columns_wrap(x)});
    common::BitmapCounts counts;
    counts.missing = fill.missing;
    counts.points = fill.points;
    counts.skipped = !fill.any_valid();
    platform::write_stdout_line(common::bitmap_warning(name, counts, "undefined values"));
    return fill.any_valid();
}

}  // namespace

int convert(const std::vector<std::string>& args) {
    const Settings settings = parse_settings(args);

    const bool have_control = platform::file_exists(settings.control_file);
    const bool have_binary = platform::file_exists(settings.binary_file);
    if (!have_control || !have_binary) {
        write_usage();
        if (!have_control) platform::say("File not found:", settings.control_file);
        if (!have_binary) platform::say("File not found:", settings.binary_file);
        return 1;
    }

    const ControlDescription desc = read_control_file(settings);
    const int nx = desc.x.count;
    const int ny = desc.y.count;
    const std::size_t nxy = static_cast<std::size_t>(nx) * static_cast<std::size_t>(ny);

    // Everything is checked before the first file is written.
    const std::vector<FieldRecord> plan = plan_fields(desc, settings.levels);
    BinaryFile binary(settings.binary_file, desc.layout, nx, ny);
    binary.check(plan);
    const std::vector<LevelLine> levels = level_lines(desc, settings.levels);
    const packed::GridConfig config = grid_config(desc, settings, levels);

    common::OutputFile output(settings.packed_file);
    output.set_up(kConfigName, config);
    output.open_data_file();
    // Every period is pre-written, so a reused file keeps no stale record.
    output.set_init_flag(1);

    std::vector<float> field(nxy);
    const auto missing = std::make_unique<bool[]>(nxy);
    const common::FieldTime time{desc.year, desc.month, desc.day, desc.hour, desc.minute, 0};
    bool failed = false;
    for (const FieldRecord& f : plan) {
        binary.read(f, field);
        if (desc.undef && !fill_undefined(field, {missing.get(), nxy}, *desc.undef, desc.x, ny, f.name())) continue;
        if (f.variable->factor != 1.0f)
            for (float& v : field) v *= f.variable->factor;
        try {
            output.write(field, f.variable->id, f.level, time);
        } catch (const packed::FieldRefused& refused) {
            // A value that cannot be packed: the field is left out, the rest
            // converted.
            for (const std::string& line : refused.lines()) platform::write_stdout_line(line);
            platform::say("Record skipped:", common::message_place(settings.binary_file, binary.offset_of(f)),
                          f.name());
            failed = true;
        }
    }
    if (output.fields_written() == 0) {
        output.discard();
        platform::say("No field was converted from the binary data file:", settings.binary_file);
        return 1;
    }
    output.close_period();
    output.finish();

    platform::say("Finished time period:", desc.year, desc.month, desc.day, desc.hour);
    return failed ? 1 : 0;
}

}  // namespace nongrib::kaltrim

