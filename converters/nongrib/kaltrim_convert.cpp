// kaltrim: converts one time of latitude-longitude model output, described by
// a GrADS control file and held in a flat binary file of native 4-byte reals,
// into a packed data file: surface pressure on the surface line, and
// temperature, specific humidity and the wind components on the first
// LEVELS model levels (sigma levels listed in the control file, or hybrid
// levels from the A,B coordinate file).
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "common/grid_values.h"
#include "common/output_file.h"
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
};

// Walks the records of the binary file in vars-list order: every variable
// takes one record per level (one when its level count is 0 or 1); records
// of variables not converted and of levels above LEVELS are counted and
// skipped.
std::vector<FieldRecord> plan_fields(const ControlDescription& desc, int levels) {
    std::vector<FieldRecord> plan;
    std::int64_t record = 0;
    for (const ListedVariable& var : desc.variables) {
        const int count = var.records();
        for (int k = 1; k <= count; ++k) {
            ++record;
            if (var.code == 0 || k > levels) continue;
            plan.push_back({record, &kVariables[static_cast<std::size_t>(var.code) - 1], count == 1 ? 1 : k + 1});
        }
    }
    return plan;
}

// Opens the binary data file and refuses it when it is shorter than the
// last record the run will read.
std::unique_ptr<platform::DirectFile> open_binary(const std::string& name, std::size_t record_bytes,
                                                  const std::vector<FieldRecord>& plan) {
    auto file = platform::DirectFile::open(name, record_bytes, platform::DirectFile::Access::Read);
    if (!file) fail(platform::message_line("Unable to open binary data file:", name));
    const std::int64_t size = file->size_bytes();
    for (const FieldRecord& field : plan) {
        const std::int64_t end = field.record * static_cast<std::int64_t>(record_bytes);
        if (end > size)
            fail(platform::message_line("Binary data file too short:", name),
                 platform::message_line("  Record", field.record, "of", field.variable->id, "ends at byte", end,
                                        "but the file holds", size, "bytes"));
    }
    return file;
}

// Reads one record into field with its rows reversed: the first row of the
// record is the northernmost, output row NY.
void read_field(platform::DirectFile& file, const std::string& name, std::int64_t record, int nx, int ny,
                std::vector<std::uint8_t>& buffer, std::vector<float>& field) {
    const auto got = file.read_record(record, buffer);
    if (!got || *got != buffer.size())
        fail(platform::message_line("Unable to read binary data file:", name), platform::message_line("  Record", record));
    const std::size_t row_bytes = static_cast<std::size_t>(nx) * sizeof(float);
    for (int j = 0; j < ny; ++j)
        std::memcpy(&field[static_cast<std::size_t>(ny - 1 - j) * static_cast<std::size_t>(nx)],
                    &buffer[static_cast<std::size_t>(j) * row_bytes], row_bytes);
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
    auto binary = open_binary(settings.binary_file, nxy * sizeof(float), plan);
    const std::vector<LevelLine> levels = level_lines(desc, settings.levels);
    const packed::GridConfig config = grid_config(desc, settings, levels);

    common::OutputFile output(settings.packed_file);
    output.set_up(kConfigName, config);
    output.open_data_file();
    // Every period is pre-written, so a reused file keeps no stale record.
    output.set_init_flag(1);

    std::vector<std::uint8_t> buffer(nxy * sizeof(float));
    std::vector<float> field(nxy);
    const common::FieldTime time{desc.year, desc.month, desc.day, desc.hour, 0, 0};
    for (const FieldRecord& f : plan) {
        read_field(*binary, settings.binary_file, f.record, nx, ny, buffer, field);
        if (f.variable->factor != 1.0f)
            for (float& v : field) v *= f.variable->factor;
        output.write(field, f.variable->id, f.level, time);
    }
    output.close_period();
    output.finish();

    platform::say("Finished time period:", desc.year, desc.month, desc.day, desc.hour);
    return 0;
}

}  // namespace nongrib::kaltrim

