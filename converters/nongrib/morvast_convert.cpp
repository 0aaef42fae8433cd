// morvast: the run. Options, the MEDS file's frame, the inventory pass, the
// terrain and surface pressure, the grid configuration and the conversion
// pass, one time period per time.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "calendar/calendar.h"
#include "common/grid_values.h"
#include "common/options.h"
#include "common/output_file.h"
#include "common/run_status.h"
#include "morvast.h"
#include "packed/config_file.h"
#include "platform/fixed_format.h"
#include "platform/process.h"
#include "platform/units.h"

namespace nongrib::morvast {

namespace fmt = platform::fmt;
using platform::Stop;

// ---- The standard atmosphere and humidity ----

std::optional<float> surface_pressure(float z, int levels) {
    const int nl = std::clamp(levels, 0, static_cast<int>(kStandardHeight.size()));
    int n = 0;  // first standard level, from 1, at or above z
    for (int k = 1; k <= nl && n == 0; ++k)
        if (z <= kStandardHeight[static_cast<std::size_t>(k) - 1]) n = k;
    if (n == 1 || nl < 1) return 1013.0f + (z / 111.0f) * (1000.0f - 1013.0f);
    if (n == 0) return std::nullopt;
    const float p0 = kStandardPressure[static_cast<std::size_t>(n) - 2];
    const float p1 = kStandardPressure[static_cast<std::size_t>(n) - 1];
    const float z0 = kStandardHeight[static_cast<std::size_t>(n) - 2];
    const float z1 = kStandardHeight[static_cast<std::size_t>(n) - 1];
    return p0 + (z - z0) / (z1 - z0) * (p1 - p0);
}

float relative_humidity(float t, float dp) {
    return 100.0f * std::exp(21.4f - 5351.0f / (t - dp)) / std::exp(21.4f - 5351.0f / t);
}

// ---- Options ----

Settings parse_settings(const std::vector<std::string>& args) {
    // The resolution is the number read, rounded to single precision.
    const auto resolution = [](Settings& settings, const common::Value& value) {
        settings.resolution = static_cast<float>(value.number);
    };
    static const common::OptionTable<Settings> table{
        {'i', common::Field::text, &Settings::meds_file},
        {'t', common::Field::text, &Settings::terrain_file},
        {'o', common::Field::text, &Settings::packed_file},
        {'r', common::Field::real, resolution, {.low = 0.0, .high = 360.0, .low_open = true}},
    };
    return table.scan(args);
}

namespace {

void write_usage() {
    for (const char* line : {"Usage: morvast [-options {default}]", " -i[Input MEDS file name {meds.bin}]",
                             " -t[Input MEDS terr name {meds.fix}]", " -o[Output PKD file name {meds.pkd}]",
                             " -r[Resolution MEDS data degs {1.0}]"})
        platform::write_stdout_line(line);
}

// The inventory "meds.txt": its lines gathered while the file is read,
// written with the first field.
using InventoryLines = std::vector<std::string>;

// ---- The MEDS file ----

constexpr std::size_t kHeaderBytes = 20;
constexpr int kMaxSide = 9999;  // NX and NY stand in I4 fields of the grid configuration

// The 20-byte header of a record: nine little-endian 2-byte integers and
// the two-character field code.
struct RecordHeader {
    int row1 = 0, row2 = 0, col1 = 0, col2 = 0;
    int year = 0, day = 0, hour = 0, forecast_hour = 0, level = 0;
    std::string code;

    int nx() const { return col2 - col1 + 1; }
    int ny() const { return row2 - row1 + 1; }
    bool same_window(const RecordHeader& o) const {
        return row1 == o.row1 && row2 == o.row2 && col1 == o.col1 && col2 == o.col2;
    }
    bool surface() const { return level == 0 || level == 9995; }
    bool pressure_level() const { return level >= 1 && level <= 1000; }
};

int little_endian_int16(const std::uint8_t* b) {
    return static_cast<std::int16_t>(static_cast<std::uint16_t>(b[0] | (b[1] << 8)));
}

RecordHeader parse_header(std::span<const std::uint8_t> b) {
    RecordHeader h;
    int* fields[] = {&h.row1, &h.row2, &h.col1, &h.col2, &h.year, &h.day, &h.hour, &h.forecast_hour, &h.level};
    for (std::size_t i = 0; i < 9; ++i) *fields[i] = little_endian_int16(&b[2 * i]);
    h.code.assign(reinterpret_cast<const char*>(&b[18]), 2);
    return h;
}

// A MEDS (or terrain) file of fixed-length records: the header and a field
// of nx*ny 2-byte integers, column index fastest.
class MedsFile {
public:
    MedsFile(const std::string& name, std::size_t record_length) : name_(name), record_length_(record_length) {
        file_ = platform::DirectFile::open(name, record_length, platform::DirectFile::Access::Read);
        if (!file_) throw Stop::plain(1).line("Unable to open MEDS file:", name);
        buffer_.resize(record_length);
    }

    // Records held whole; the bytes of a last record cut short.
    std::int64_t whole_records() const { return file_->size_bytes() / static_cast<std::int64_t>(record_length_); }
    std::int64_t tail_bytes() const { return file_->size_bytes() % static_cast<std::int64_t>(record_length_); }

    // Reads record n, which must be whole.
    const RecordHeader& read(std::int64_t n) {
        const auto got = file_->read_record(n, buffer_);
        if (!got || *got != record_length_)
            throw Stop::plain(1).line("Unable to read MEDS file:", name_).line("  Record:", n);
        header_ = parse_header(buffer_);
        return header_;
    }
    const RecordHeader& header() const { return header_; }
    // The field of the record read last, times a factor.
    std::vector<float> field(float factor) const {
        std::vector<float> values((record_length_ - kHeaderBytes) / 2);
        for (std::size_t i = 0; i < values.size(); ++i)
            values[i] = static_cast<float>(little_endian_int16(&buffer_[kHeaderBytes + 2 * i])) * factor;
        return values;
    }

private:
    std::string name_;
    std::size_t record_length_;
    std::unique_ptr<platform::DirectFile> file_;
    std::vector<std::uint8_t> buffer_;
    RecordHeader header_;
};

// The header of record 1, and the record length it fixes, checked against
// the file.
struct Frame {
    RecordHeader first;
    std::size_t record_length = 0;
};

Frame read_frame(const std::string& name, InventoryLines& log) {
    Frame frame;
    {
        auto head = platform::DirectFile::open(name, kHeaderBytes, platform::DirectFile::Access::Read);
        std::vector<std::uint8_t> bytes(kHeaderBytes);
        const auto got = head ? head->read_record(1, bytes) : std::nullopt;
        if (!got || *got != kHeaderBytes)
            throw Stop::plain(1).line("MEDS file too short for a record header:", name);
        frame.first = parse_header(bytes);
        const std::int64_t size = head->size_bytes();
        const RecordHeader& h = frame.first;
        log.push_back(fmt::Line().A("Start and end rows: ").I(h.row1, 5).I(h.row2, 5));
        log.push_back(fmt::Line().A("Start and end cols: ").I(h.col1, 5).I(h.col2, 5));
        log.push_back(fmt::Line().A("Rec1 date and time: ").I(h.year, 5).I(h.day, 5).I(h.hour, 5));
        const std::int64_t length = 2 * std::int64_t{std::max(h.nx(), 0)} * std::max(h.ny(), 0) + 20;
        if (h.nx() < 1 || h.ny() < 1 || h.nx() > kMaxSide || h.ny() > kMaxSide || length > size) {
            throw Stop::plain(1)
                .line("MEDS file header does not fit the file:", name)
                .line("  Start and end rows, cols:", h.row1, h.row2, h.col1, h.col2)
                .line("  Record length, file size:", length, size);
        }
        frame.record_length = static_cast<std::size_t>(length);
    }
    return frame;
}

// ---- The window on the globe ----

// Latitudes of the window's first and last rows and longitudes of its first
// and last columns at a resolution: row r at (r - 1) * delta - 90, column c
// at (c - 1) * delta.
struct Corners {
    float lat0, lat1, lon0, lon1;
};

Corners corners(const RecordHeader& h, float delta) {
    const float lat0 = static_cast<float>(h.row1 - 1) * delta - 90.0f;
    const float lon0 = static_cast<float>(h.col1 - 1) * delta;
    return {lat0, lat0 + static_cast<float>(h.ny() - 1) * delta, lon0, lon0 + static_cast<float>(h.nx() - 1) * delta};
}

// The window's rows and columns at a resolution must lie on the globe: the
// latitudes from -90 to 90; the first column at 0 to below 360 (where the
// global grid's columns lie), the window running on eastward across 0 E at
// most once round the globe (its first meridian may close it as its last
// column). Checked on the values as the configuration writes them; a window
// off the globe ends the run with one line before anything is written.
void check_window(const RecordHeader& h, float delta) {
    const auto [lat0, lat1, lon0, lon1] = corners(h, delta);
    const auto written = [](float value) { return common::value_as_written(value, 2); };
    const auto refuse = [&](const char* lines, int first, int last, const char* at, float from, float to,
                            const char* globe) {
        throw Stop::plain(1).line(platform::message_line("Resolution of", delta, "degrees puts the window off the globe:",
                                                         lines, first, "to", last, at, written(from), "to",
                                                         written(to)) +
                                  " (" + globe + ")");
    };
    if (written(lat0) < -90.0 || written(lat1) > 90.0)
        refuse("rows", h.row1, h.row2, "at latitudes", lat0, lat1, "latitudes run from -90 to 90");
    if (written(lon0) < 0.0 || written(lon0) >= 360.0 || written(lon1) - written(lon0) > 360.0)
        refuse("columns", h.col1, h.col2, "at longitudes", lon0, lon1,
               "the first column must lie at 0 to below 360, the window at most once round the globe");
}

// ---- Variables ----

enum Var : std::size_t { SHGT, PRSS, T02M, U10M, V10M, HGTS, TEMP, UWND, VWND, WWND, RELH, kVarCount };
constexpr std::array<std::string_view, kVarCount> kIds{"SHGT", "PRSS", "T02M", "U10M", "V10M", "HGTS",
                                                       "TEMP", "UWND", "VWND", "WWND", "RELH"};
constexpr std::array<float, kVarCount> kUnit{1.0f, 1.0f, 0.1f, 0.1f, 0.1f, 1.0f, 0.1f, 0.1f, 0.1f, 0.00001f, 0.1f};
constexpr std::size_t kSurfaceVars = 5;  // SHGT to V10M

// What the inventory pass finds.
struct Inventory {
    std::array<bool, kVarCount> found{};
    std::array<bool, kStandardPressure.size()> level_present{};
    // Highest level (lowest pressure, hPa) of the vertical velocity and of the
    // dew-point depression; 0 when there is none.
    float w_top = 0.0f, dp_top = 0.0f;
    bool terrain_record = false;
    std::vector<float> terrain;
    // The records to convert: whole, of the grid's window, with a real date.
    std::vector<std::int64_t> records;
    bool damaged = false;
};

// Minutes since 1900 of a record's date; nullopt when the date cannot be one
// (day 366 of a year of 365 days among them).
std::optional<int> record_minutes(const RecordHeader& h) {
    const bool year_ok = (h.year >= 0 && h.year <= 100) || (h.year >= 1941 && h.year <= 2099);
    if (!year_ok || h.day < 1 || h.day > 366 || h.hour < 0 || h.hour > 23) return std::nullopt;
    int first = 0, last = 0;
    calendar::tm2min(h.year, 1, 1, 0, 0, first);
    calendar::tm2min(h.year, 12, 31, 0, 0, last);
    if (h.day > (last - first) / 1440 + 1) return std::nullopt;
    return first + (h.day - 1) * 1440 + h.hour * 60;
}

// The field codes of the records converted.
constexpr std::array<std::string_view, 7> kCodes{"ST", "T ", "U ", "V ", "W ", "D ", "DP"};

bool known_code(std::string_view code) { return std::find(kCodes.begin(), kCodes.end(), code) != kCodes.end(); }

// A level that has a line: the surface (0 or 9995) or a standard pressure.
bool known_level(const RecordHeader& h) {
    return h.surface() || std::find(kStandardPressure.begin(), kStandardPressure.end(),
                                    static_cast<float>(h.level)) != kStandardPressure.end();
}

// A field code as it can be printed: a byte that is not a printable
// character shown as "?".
std::string printable(std::string_view code) {
    std::string text(code);
    for (char& c : text)
        if (c < ' ' || c > '~') c = '?';
    return text;
}

// Keeps the smaller of a top and a level (0 is no top yet).
void raise_top(float& top, int level) {
    const float p = static_cast<float>(level);
    if (top == 0.0f || p < top) top = p;
}

Inventory take_inventory(MedsFile& meds, const Frame& frame, const std::string& name, InventoryLines& log) {
    Inventory inv;
    const std::int64_t n_records = meds.whole_records();
    for (std::int64_t n = 1; n <= n_records; ++n) {
        const RecordHeader& h = meds.read(n);
        log.push_back(fmt::Line().I(h.year, 5).I(h.day, 4).I(h.hour, 3).I(h.level, 5).A(h.code, 3));
        if (!h.same_window(frame.first)) {
            platform::say("MEDS record of another window skipped:", n);
            platform::say("  Start and end rows, cols:", h.row1, h.row2, h.col1, h.col2);
            inv.damaged = true;
            continue;
        }
        if (!record_minutes(h)) {
            platform::say("MEDS record with an impossible date skipped:", n);
            platform::say("  Year, day, hour:", h.year, h.day, h.hour);
            inv.damaged = true;
            continue;
        }
        if (!known_code(h.code)) {
            platform::say("MEDS record of an unknown field code skipped:", n);
            platform::say("  Field code: " + printable(h.code));
            inv.damaged = true;
            continue;
        }
        if (!known_level(h)) {
            platform::say("MEDS record of a level that is neither the surface nor a standard pressure skipped:", n);
            platform::say("  Level:", h.level);
            inv.damaged = true;
            continue;
        }
        inv.records.push_back(n);

        if (h.code == "ST") {
            inv.found[SHGT] = inv.found[PRSS] = true;
            inv.terrain_record = true;
            inv.terrain = meds.field(kUnit[SHGT]);
        }
        if (h.surface()) {
            if (h.code == "T ") inv.found[T02M] = true;
            if (h.code == "U ") inv.found[U10M] = true;
            if (h.code == "V ") inv.found[V10M] = true;
        }
        if (h.pressure_level()) {
            if (h.code == "D ") inv.found[HGTS] = true;
            if (h.code == "T ") inv.found[TEMP] = true;
            if (h.code == "U ") inv.found[UWND] = true;
            if (h.code == "V ") inv.found[VWND] = true;
            if (h.code == "W ") {
                inv.found[WWND] = true;
                raise_top(inv.w_top, h.level);
            }
            if (h.code == "DP") {
                inv.found[RELH] = true;
                raise_top(inv.dp_top, h.level);
            }
        }
        for (std::size_t k = 0; k < kStandardPressure.size(); ++k)
            if (static_cast<float>(h.level) == kStandardPressure[k]) inv.level_present[k] = true;
    }
    if (meds.tail_bytes() != 0) {
        platform::say("MEDS file ends inside a record, not converted:", name);
        platform::say("  Record", n_records + 1, "holds", meds.tail_bytes(), "of", frame.record_length, "bytes");
        inv.damaged = true;
    }
    if (inv.records.empty()) throw Stop::plain(1).line("No record to convert in MEDS file:", name);
    return inv;
}

// The terrain height from record 1 of the terrain file, of the same window.
std::vector<float> read_terrain_file(const std::string& name, const Frame& frame) {
    if (!platform::file_exists(name)) throw Stop::plain(1).line("Terrain file not found:", name);
    MedsFile terrain(name, frame.record_length);
    if (terrain.whole_records() < 1) throw Stop::plain(1).line("Terrain file shorter than one record:", name);
    const RecordHeader& t = terrain.read(1);
    const RecordHeader& m = frame.first;
    if (!t.same_window(m)) {
        throw Stop::plain(1)
            .line("Start or columns for terrain do not match data")
            .line("MEDS:", m.col1, m.col2)
            .line("TERR:", t.col1, t.col2)
            .line("MEDS rows:", m.row1, m.row2)
            .line("TERR rows:", t.row1, t.row2);
    }
    return terrain.field(kUnit[SHGT]);
}

// ---- Levels and grid ----

struct LevelLine {
    float value = 0.0f;  // hPa; 0 for the surface line
    float height = 0.0f;  // standard height of the pressure
    std::vector<std::string_view> ids;
    bool lists(std::string_view id) const { return std::find(ids.begin(), ids.end(), id) != ids.end(); }
};

// Every variable is listed where it can be: the surface line holds the
// surface variables found; each pressure line the upper variables found,
// the vertical velocity and the humidity up to their own tops.
std::vector<LevelLine> level_lines(const Inventory& inv) {
    std::vector<LevelLine> lines(1);
    for (std::size_t v = 0; v < kSurfaceVars; ++v)
        if (inv.found[v]) lines[0].ids.push_back(kIds[v]);
    for (std::size_t k = 0; k < kStandardPressure.size(); ++k) {
        if (!inv.level_present[k]) continue;
        LevelLine line{kStandardPressure[k], kStandardHeight[k], {}};
        for (std::size_t v = HGTS; v < kVarCount; ++v) {
            if (!inv.found[v]) continue;
            if (v == WWND && line.value < inv.w_top) continue;
            if (v == RELH && line.value < inv.dp_top) continue;
            line.ids.push_back(kIds[v]);
        }
        lines.push_back(std::move(line));
    }
    return lines;
}

// Decimals of a level value in its 6-column field: four below 10, three
// below 100, two below 1000, one above.
constexpr packed::LevelDecimals kLevelDecimals{packed::kFourToOne, 1};

packed::GridConfig grid_config(const Frame& frame, float delta, const std::vector<LevelLine>& lines) {
    const RecordHeader& h = frame.first;
    const Corners window = corners(h, delta);
    packed::GridConfig c;
    c.model_type = "MEDS";
    c.grid_number = 99;
    c.vertical_coordinate = 2;
    c.grids = common::latlon_values({.first_lat = window.lat0,
                                     .first_lon = window.lon0,
                                     .last_lat = window.lat1,
                                     .last_lon = std::fmod(window.lon1, 360.0f),
                                     .dlat = delta,
                                     .dlon = delta});
    c.grid_decimals = 2;
    c.nx = h.nx();
    c.ny = h.ny();
    c.repeat = 0;
    for (const LevelLine& line : lines)
        c.levels.push_back({line.value, packed::level_decimals(line.value, kLevelDecimals), line.ids});
    for (std::size_t i = 0; i < c.grids.size(); ++i) {
        if (fmt::F(c.grids[i], 10, c.grid_decimals).find('*') != std::string::npos) {
            throw Stop::plain(1)
                .line("Grid value does not fit the grid configuration")
                .line("  " + std::string(packed::config_labels[i + 3]), c.grids[i]);
        }
    }
    return c;
}

std::vector<float> surface_pressure_field(const std::vector<float>& terrain, int nx, int levels) {
    std::vector<float> p(terrain.size());
    for (std::size_t i = 0; i < terrain.size(); ++i) {
        const auto value = surface_pressure(terrain[i], levels);
        if (!value) {
            const int column = static_cast<int>(i % static_cast<std::size_t>(nx)) + 1;
            const int row = static_cast<int>(i / static_cast<std::size_t>(nx)) + 1;
            throw Stop::plain(1)
                .line("No match of terrain height with STD atmosphere:", terrain[i])
                .line("At grid point (i,j):", column, row);
        }
        p[i] = *value;
    }
    return p;
}

// ---- The conversion pass ----

class Conversion {
public:
    Conversion(common::OutputFile& output, const std::vector<LevelLine>& lines, const std::vector<float>& terrain,
               const std::vector<float>& surface_pressure)
        : output_(output), lines_(lines), terrain_(terrain), surface_pressure_(surface_pressure) {}

    // Converts the record read last; a time before the current one ends the
    // run (the output closes the open period).
    void record(const MedsFile& meds) {
        const RecordHeader& h = meds.header();
        const int minutes = *record_minutes(h);
        common::FieldTime time;
        calendar::tm2day(minutes, time.year, time.month, time.day, time.hour, time.minute);
        time.forecast_hour = h.forecast_hour;
        if (!current_ || minutes > *current_) {
            if (current_) {
                end_time();
                output_.close_period();
            }
            start_time(time);
            current_ = minutes;
        } else if (minutes < *current_) {
            end_time();
            throw Stop::plain(1).line("Data not in time sequence:", time.year, time.month, time.day, time.hour);
        }

        const int lev = level_index(h.level);
        if (lev == 0) return;
        const std::string& code = h.code;
        if (code == "ST") {
            put(SHGT, lev, meds.field(kUnit[SHGT]), time);
        } else if (code == "T ") {
            if (lev == 1) {
                put(T02M, lev, meds.field(kUnit[T02M]), time);
            } else {
                std::vector<float>& temperature = temperatures_[lev] = meds.field(kUnit[TEMP]);
                put(TEMP, lev, temperature, time);
                // A depression of this level that came first.
                const auto waiting = depressions_.find(lev);
                if (waiting != depressions_.end()) {
                    const std::vector<float> depression = std::move(waiting->second);
                    depressions_.erase(waiting);
                    humidity(lev, temperature, depression, time);
                }
            }
        } else if (code == "U ") {
            put(lev == 1 ? U10M : UWND, lev, meds.field(kUnit[UWND]), time);
        } else if (code == "V ") {
            put(lev == 1 ? V10M : VWND, lev, meds.field(kUnit[VWND]), time);
        } else if (code == "W ") {
            put(WWND, lev, meds.field(kUnit[WWND]), time);
        } else if (code == "D ") {
            if (lev == 1) {
                platform::say("WARNING: D-value on the surface line skipped");
                return;
            }
            // The standard height of the record's own pressure.
            std::vector<float> height = meds.field(kUnit[HGTS]);
            const float standard = lines_[static_cast<std::size_t>(lev) - 1].height;
            for (float& z : height) z = z + standard;
            put(HGTS, lev, height, time);
        } else if (code == "DP") {
            if (lev == 1) {
                platform::say("WARNING: dew point depression on the surface line skipped");
                return;
            }
            // The temperature of the level at this time, or the depression
            // waits for it until the time ends.
            const auto temperature = temperatures_.find(lev);
            if (temperature != temperatures_.end()) {
                humidity(lev, temperature->second, meds.field(kUnit[RELH]), time);
            } else {
                depressions_[lev] = meds.field(kUnit[RELH]);
            }
        }
    }

    // The end of the current time: a depression whose level had no
    // temperature at this time is named.
    void end_time() {
        for (const auto& [lev, depression] : depressions_) {
            platform::say("WARNING: no temperature for the dew point depression, RELH skipped:",
                          lines_[static_cast<std::size_t>(lev) - 1].value);
        }
        depressions_.clear();
        temperatures_.clear();
    }

private:
    void start_time(const common::FieldTime& time) {
        platform::say("Starting new time:", time.year, time.month, time.day, time.hour);
        put(SHGT, 1, terrain_, time);
        put(PRSS, 1, surface_pressure_, time);
    }

    // Level line of a record's level: a pressure present (from 2), the
    // surface line (1) or none (0).
    int level_index(int level) const {
        for (std::size_t l = 1; l < lines_.size(); ++l)
            if (static_cast<float>(level) == lines_[l].value) return static_cast<int>(l) + 1;
        return level == 0 || level == 9995 ? 1 : 0;
    }

    void put(Var v, int lev, std::span<const float> field, const common::FieldTime& time) {
        const LevelLine& line = lines_[static_cast<std::size_t>(lev) - 1];
        if (!line.lists(kIds[v])) {
            platform::say("WARNING: variable not listed on its level, skipped:", kIds[v], line.value);
            return;
        }
        output_.write(field, kIds[v], lev, time);
    }

    // Relative humidity from the temperature of its own level and time.
    void humidity(int lev, const std::vector<float>& temperature, const std::vector<float>& depression,
                  const common::FieldTime& time) {
        const float level = lines_[static_cast<std::size_t>(lev) - 1].value;
        std::vector<float> rh(depression.size());
        for (std::size_t i = 0; i < rh.size(); ++i) {
            rh[i] = relative_humidity(temperature[i], depression[i]);
            if (!std::isfinite(rh[i])) {
                platform::say("WARNING: relative humidity cannot be computed, RELH skipped:", level);
                platform::say("  Temperature, dew point depression:", temperature[i], depression[i]);
                return;
            }
        }
        put(RELH, lev, rh, time);
    }

    common::OutputFile& output_;
    const std::vector<LevelLine>& lines_;
    const std::vector<float>& terrain_;
    const std::vector<float>& surface_pressure_;
    std::optional<int> current_;
    // Of the current time, by level line: the temperature of each level
    // read, and the dew-point depressions still waiting for theirs.
    std::map<int, std::vector<float>> temperatures_;
    std::map<int, std::vector<float>> depressions_;
};

std::string flags_line(const std::array<bool, kVarCount>& found) {
    fmt::Line line;
    for (std::size_t v = 0; v < kVarCount; ++v) {
        if (v == kSurfaceVars) line.X(12);
        line.A(found[v] ? " T" : " F");
    }
    return line.str();
}

}  // namespace

int convert(const std::vector<std::string>& arguments) {
    const Settings settings = parse_settings(arguments);
    if (!platform::file_exists(settings.meds_file)) {
        write_usage();
        platform::say("File not found:", settings.meds_file);
        return 1;
    }

    InventoryLines log;
    const Frame frame = read_frame(settings.meds_file, log);
    const RecordHeader& first = frame.first;
    const float delta = settings.resolution;
    check_window(first, delta);
    const Corners window = corners(first, delta);
    log.push_back(fmt::Line()
                      .A("MEDS grid dimensions (nx,ny): ")
                      .F(static_cast<float>(first.nx()), 10, 1)
                      .F(static_cast<float>(first.ny()), 10, 1));
    log.push_back(fmt::Line().A("MEDS grid corner point (L,L): ").F(window.lon0, 10, 1).F(window.lat0, 10, 1));
    calendar::tminit();

    // Pass 1: the inventory.
    MedsFile meds(settings.meds_file, frame.record_length);
    Inventory inv = take_inventory(meds, frame, settings.meds_file, log);
    log.push_back(fmt::Line().A("### Top level for vertical vel = ").F(inv.w_top, 8, 1));
    log.push_back(fmt::Line().A("### Top level for dew pnt depr = ").F(inv.dp_top, 8, 1));
    if (inv.w_top != inv.dp_top) platform::say("Moisture and vertical motion end at different levels");
    if (inv.terrain_record) {
        log.push_back("### Found terrain height record in data file");
    } else {
        inv.terrain = read_terrain_file(settings.terrain_file, frame);
        inv.found[SHGT] = inv.found[PRSS] = true;
        log.push_back("### Found terrain height in fixed input file");
    }
    const int found = static_cast<int>(std::count(inv.found.begin(), inv.found.end(), true));
    if (found < static_cast<int>(kVarCount)) {
        platform::say("Input file missing variables!");
        platform::say("ST,Tsfc,Usfc,Vsfc,  D,T,U,V,W,DP");
        platform::write_stdout_line(flags_line(inv.found));
        platform::say("Only found:", found);
    }

    const std::vector<LevelLine> lines = level_lines(inv);
    const int present = static_cast<int>(lines.size()) - 1;
    const std::vector<float> surface_p = surface_pressure_field(inv.terrain, first.nx(), present);
    const packed::GridConfig config = grid_config(frame, delta, lines);

    // An inventory that cannot be written (a full disk) is said and fails
    // the run once the conversion is complete, as a log does.
    bool inventory_written = true;
    common::OutputFile output(settings.packed_file);
    output.set_up("meds.cfg", config);
    output.open_data_file();
    // Each time's first field pre-writes its period.
    output.set_init_flag(1);
    output.with_first_field(
        [log = std::move(log), &inventory_written] { inventory_written = common::write_lines("meds.txt", log); });

    // Pass 2: every record of the inventory.
    Conversion conversion(output, lines, inv.terrain, surface_p);
    for (const std::int64_t n : inv.records) {
        meds.read(n);
        conversion.record(meds);
    }
    conversion.end_time();
    common::RunStatus status;
    if (output.committed()) {
        output.close_period();
        output.finish();
    } else {
        output.discard();
        platform::say("No record was converted from:", settings.meds_file);
        status.fail();
    }

    if (inv.damaged) {
        platform::say("Records that could not be converted were left out of:", settings.packed_file);
        status.fail();
    }
    if (!inventory_written) {
        platform::say("Unable to write the inventory file: meds.txt");
        status.fail();
    }
    return status.end();
}

}  // namespace nongrib::morvast
