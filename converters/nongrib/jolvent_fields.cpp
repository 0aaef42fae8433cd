// jolvent's conversion of one forecast hour (fmtpkd): every field file the
// period needs, read, converted to the packed data conventions and packed.
#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "calendar/calendar.h"
#include "jolvent_run.h"
#include "platform/fixed_format.h"
#include "platform/process.h"
#include "platform/units.h"

namespace nongrib::jolvent {

namespace fmt = platform::fmt;

// ---- The conversion steps ----

namespace {

// The least-squares quadratic through (x, u(x)) for the four staggered
// points x = i-2 .. i+1, evaluated at the mass point x0 = i - 0.5; single
// precision step by step. u is the line counted from 1.
float fitted_mass_value(std::span<const float> line, int i) {
    float sx = 0.0f, sx2 = 0.0f, sx3 = 0.0f, sx4 = 0.0f, sy = 0.0f, sxy = 0.0f, sx2y = 0.0f;
    for (int n = i - 2; n <= i + 1; ++n) {
        const float x = static_cast<float>(n);
        const float y = line[static_cast<std::size_t>(n) - 1];
        sx += x;
        sx2 += x * x;
        sx3 += x * x * x;
        sx4 += x * x * x * x;
        sy += y;
        sxy += x * y;
        sx2y += x * x * y;
    }
    const float a = sx * sx2 / 4.0f - sx3;
    const float b = sx * sy / 4.0f - sxy;
    const float c = sx * sx / 4.0f - sx2;
    const float c2 = (a * b - (sy * sx2 / 4.0f - sx2y) * c) / (a * a - (sx2 * sx2 / 4.0f - sx4) * c);
    const float c1 = b / c - a * c2 / c;
    const float c0 = -(c1 * sx / 4.0f) - c2 * sx2 / 4.0f + sy / 4.0f;
    const float x0 = static_cast<float>(i) - 0.5f;
    return (x0 * c2 + c1) * x0 + c0;
}

}  // namespace

void stagger_to_mass(std::span<float> line) {
    const std::size_t n = line.size();
    if (n < 3) return;  // refused with the grid; nothing to move
    std::vector<float> m(n);
    // The ends, in this order (on a line of 3 the middle point is set twice,
    // both times to the same mean).
    m[0] = line[0];
    m[1] = (line[0] + line[1]) / 2.0f;
    m[n - 1] = line[n - 2];
    m[n - 2] = (line[n - 3] + line[n - 2]) / 2.0f;
    for (std::size_t i = 3; i + 2 <= n; ++i) m[i - 1] = fitted_mass_value(line, static_cast<int>(i));
    std::copy(m.begin(), m.end(), line.begin());
}

std::vector<float> interfaces_to_levels(std::span<const float> interfaces, std::size_t level_points) {
    const std::size_t nz = interfaces.size() / level_points - 1;
    std::vector<float> levels(nz * level_points);
    for (std::size_t k = 0; k < nz; ++k)
        for (std::size_t p = 0; p < level_points; ++p)
            levels[k * level_points + p] =
                (interfaces[k * level_points + p] + interfaces[(k + 1) * level_points + p]) / 2.0f;
    return levels;
}

void potential_to_temperature(std::span<float> theta, std::span<const float> pressure) {
    for (std::size_t p = 0; p < theta.size(); ++p) theta[p] = theta[p] * std::pow(pressure[p] / 1000.0f, 0.286f);
}

// ---- File names ----

std::string FileNames::time_part(Rule rule, int hour) const {
    if (rule == Rule::terrain) return std::string(layout_.terrain_time);
    if (rule == Rule::precipitation) return std::string(layout_.precipitation_time);
    return fmt::I(hour, layout_.hour_digits, layout_.hour_digits) + "0000";
}

std::string FileNames::surface(std::size_t row, int hour) const {
    const std::string time = time_part(kSurfaceRows[row].rule, hour);
    return layout_.surface_file({.field = layout_.surface_fields[row],
                                 .grid = args_.grid,
                                 .nx = grid_.nx,
                                 .ny = grid_.ny,
                                 .base_time = args_.base_time,
                                 .time_part = time});
}

std::string FileNames::upper(std::size_t row, int hour) const {
    const std::string time = time_part(kUpperRows[row].rule, hour);
    const float top = grid_.sigma.front();
    const float bottom = grid_.sigma.back();
    // The vertical velocity lies on the layer interfaces: its file is named
    // by the outer ones.
    const bool interfaces = kUpperRows[row].rule == Rule::w_wind;
    return layout_.upper_file(
        {.field = layout_.upper_fields[row],
         .grid = args_.grid,
         .nx = grid_.nx,
         .ny = grid_.ny,
         .base_time = args_.base_time,
         .time_part = time,
         .top = static_cast<int>(interfaces ? top + grid_.dsigma.front() / 2.0f : top),
         .bottom = static_cast<int>(interfaces ? bottom - grid_.dsigma.back() / 2.0f : bottom)});
}

// ---- One forecast hour ----

namespace {

// Factors of the rows whose table factor is replaced.
constexpr float kStressFactor = 0.7071068f;

float big_endian_real(const std::uint8_t* b) {
    const std::uint32_t bits = (std::uint32_t{b[0]} << 24) | (std::uint32_t{b[1]} << 16) |
                               (std::uint32_t{b[2]} << 8) | std::uint32_t{b[3]};
    return std::bit_cast<float>(bits);
}

void scale(std::span<float> values, float factor) {
    if (factor == 1.0f) return;
    for (float& v : values) v *= factor;
}

}  // namespace

HourConverter::HourConverter(const Layout& layout, const RunArguments& args, const RunGrid& grid,
                             common::OutputFile& output)
    : layout_(layout), args_(args), grid_(grid), output_(output), names_(layout, args, grid) {}

namespace {

// Record lengths as they read: "480", "480 and 480", "480, 480, 480 and ...".
std::string record_lengths(const std::vector<std::size_t>& lengths) {
    constexpr std::size_t kNamed = 4;
    std::string text;
    for (std::size_t n = 0; n < lengths.size() && n < kNamed; ++n) {
        if (n > 0) text += n + 1 == lengths.size() ? " and " : ", ";
        text += std::to_string(lengths[n]);
    }
    if (lengths.size() > kNamed) text += " and " + std::to_string(lengths.size() - kNamed) + " more";
    return text;
}

// What a sequential file holds: its records' lengths and the bytes after
// the last whole record.
std::string sequential_contents(const std::string& path, std::uintmax_t size) {
    std::vector<std::size_t> lengths;
    std::uintmax_t used = 0;
    if (auto file = platform::SequentialFile::open(path, platform::SequentialFile::Mode::Read)) {
        while (auto record = file->read_record()) {
            lengths.push_back(record->size());
            used += record->size() + 8;
        }
    }
    const std::uintmax_t rest = size - std::min(used, size);
    if (lengths.empty()) return std::to_string(size) + " bytes, no complete record";
    std::string text = lengths.size() == 1 ? "one record of " : std::to_string(lengths.size()) + " records of ";
    text += record_lengths(lengths) + " bytes";
    if (lengths.size() == 1 && lengths.front() % sizeof(float) == 0)
        text += " (" + std::to_string(lengths.front() / sizeof(float)) + " values)";
    if (rest > 0) text += ", then " + std::to_string(rest) + " bytes that are no complete record";
    return text;
}

}  // namespace

std::optional<std::vector<float>> HourConverter::read(const std::string& name, std::size_t levels) {
    const std::string path = names_.path(name);
    const std::size_t values = grid_.points() * levels;
    const std::size_t bytes = values * sizeof(float);
    const bool sequential = layout_.storage == FieldStorage::sequential_native;
    // The whole file is one record of the header's grid: in the previous
    // layout framed by its length before and after.
    const std::uintmax_t expected = sequential ? bytes + 8 : bytes;
    std::error_code error;
    const std::uintmax_t size = std::filesystem::file_size(path, error);
    std::vector<std::uint8_t> data(bytes);
    bool whole = false;
    if (!error) {
        if (sequential) {
            auto file = platform::SequentialFile::open(path, platform::SequentialFile::Mode::Read);
            if (!file) {
                platform::say("ERROR: fmtpkd - opening file:", name);
                damaged_ = true;
                return std::nullopt;
            }
            platform::say("Started processing:", name);
            if (size == expected) {
                if (auto record = file->read_record(); record && record->size() == bytes) {
                    data = std::move(*record);
                    whole = true;
                }
            }
        } else {
            auto file = platform::DirectFile::open(path, bytes, platform::DirectFile::Access::Read);
            if (!file) {
                platform::say("ERROR: fmtpkd - opening file:", name);
                damaged_ = true;
                return std::nullopt;
            }
            platform::say("Started processing:", name);
            whole = size == expected && file->read_record(1, data).value_or(0) == bytes;
        }
    }
    if (!whole) {
        // A file of another grid, or cut short, would put every value after
        // its first difference in another place.
        const std::string grid = std::to_string(grid_.nx) + " by " + std::to_string(grid_.ny) + " points";
        const std::string shape = levels == 1 ? grid : std::to_string(levels) + " levels of " + grid;
        const std::string holds = error        ? "no length that can be read"
                                  : sequential ? sequential_contents(path, size)
                                               : std::to_string(size) + " bytes";
        platform::say("ERROR: fmtpkd - file length does not match the header's grid, file left out:", name);
        platform::say("  The file holds:", holds);
        platform::say("  The header implies:", sequential ? "one record of " + std::to_string(bytes) + " bytes"
                                                          : std::to_string(bytes) + " bytes",
                      "(" + std::to_string(values) + " values: " + shape + ")");
        damaged_ = true;
        return std::nullopt;
    }
    std::vector<float> field(values);
    if (sequential) {
        std::memcpy(field.data(), data.data(), bytes);
    } else {
        for (std::size_t i = 0; i < values; ++i) field[i] = big_endian_real(&data[i * 4]);
    }
    return field;
}

bool HourConverter::pack(std::span<const float> field, std::string_view id, int level,
                         const common::FieldTime& time, const std::string& name) {
    // A value that is no number cannot be packed: the file is damaged.
    if (!std::all_of(field.begin(), field.end(), [](float v) { return std::isfinite(v); })) {
        platform::say("ERROR: fmtpkd - values that are not numbers, field left out:", id, "from", name);
        damaged_ = true;
        return false;
    }
    output_.write(field, id, level, time);
    return true;
}

void HourConverter::convert(int hour) {
    // Every record of the hour carries the valid time, minute 0 and the hour.
    int year = args_.year % 100, month = args_.month, day = args_.day, valid_hour = args_.hour;
    calendar::tmplus(year, month, day, valid_hour, hour);
    const common::FieldTime time{year, month, day, valid_hour, 0, hour};

    bool pressure_written = false;
    for (std::size_t row = 0; row < kSurfaceRows.size(); ++row) surface_row(row, hour, time, pressure_written);
    for (std::size_t row = 0; row < kUpperRows.size(); ++row) upper_row(row, hour, time, pressure_written);
}

void HourConverter::surface_row(std::size_t row, int hour, const common::FieldTime& time, bool& pressure_written) {
    const Row& r = kSurfaceRows[row];
    const std::string name = names_.surface(row, hour);
    if (!platform::file_exists(names_.path(name))) {
        // A missing surface pressure is derived from the lowest level.
        if (r.rule != Rule::pressure) platform::say("WARNING: fmtpkd - file not found:", name);
        return;
    }
    auto field = read(name, 1);
    if (!field) return;
    if (r.rule == Rule::precipitation) {
        // The 12-hour accumulation scaled to the hour.
        scale(*field, static_cast<float>(hour) / 12.0f);
    } else if (r.rule == Rule::stress) {
        scale(*field, kStressFactor);
    }
    if (pack(*field, r.id, 1, time, name) && r.rule == Rule::pressure) pressure_written = true;
}

void HourConverter::upper_row(std::size_t row, int hour, const common::FieldTime& time, bool pressure_written) {
    const Row& r = kUpperRows[row];
    const std::string name = names_.upper(row, hour);
    if (!platform::file_exists(names_.path(name))) {
        platform::say("WARNING: fmtpkd - file not found:", name);
        return;
    }
    const std::size_t points = grid_.points();
    const std::size_t nz = static_cast<std::size_t>(grid_.nz);
    const std::size_t levels = r.rule == Rule::w_wind ? nz + 1 : nz;
    // Read (and its length checked) even where it cannot be converted.
    auto field = read(name, levels);
    if (!field) return;
    if (r.rule == Rule::theta) {
        // Temperature needs the pressure of its points: without any, it would be 0 K.
        if (!pressure_hour_) {
            platform::say("WARNING: fmtpkd - no pressure field read yet, temperature skipped:", name);
            return;
        }
        if (*pressure_hour_ != hour)
            platform::say("WARNING: fmtpkd - temperature uses the pressure of hour:", *pressure_hour_);
    }
    if (r.rule == Rule::w_wind) *field = interfaces_to_levels(*field, points);

    const std::size_t nx = static_cast<std::size_t>(grid_.nx);
    const std::size_t ny = static_cast<std::size_t>(grid_.ny);
    std::vector<float> column(ny);
    for (std::size_t k = 0; k < nz; ++k) {
        const std::span<float> level(field->data() + k * points, points);
        switch (r.rule) {
            case Rule::u_wind:
                for (std::size_t j = 0; j < ny; ++j) stagger_to_mass(level.subspan(j * nx, nx));
                break;
            case Rule::v_wind:
                for (std::size_t i = 0; i < nx; ++i) {
                    for (std::size_t j = 0; j < ny; ++j) column[j] = level[j * nx + i];
                    stagger_to_mass(column);
                    for (std::size_t j = 0; j < ny; ++j) level[j * nx + i] = column[j];
                }
                break;
            case Rule::theta:
                potential_to_temperature(level, std::span<const float>(pressure_).subspan(k * points, points));
                break;
            default:
                break;
        }
        // The lowest level (k = nz) on level line 2, the top on line nz+1.
        pack(level, r.id, static_cast<int>(nz - k) + 1, time, name);
    }

    if (r.rule == Rule::pressure) {
        if (!pressure_written) {
            // Surface pressure from the lowest level: its pressure in hPa
            // plus its height in metres divided by 10, summed on a copy, so
            // the temperature is turned with the pressure as read.
            std::vector<float> surface(field->begin() + static_cast<std::ptrdiff_t>((nz - 1) * points),
                                       field->begin() + static_cast<std::ptrdiff_t>(nz * points));
            const float add = grid_.sigma.back() / 10.0f;
            for (float& v : surface) v = v + add;
            pack(surface, kSurfaceRows[0].id, 1, time, name);
        }
        pressure_ = std::move(*field);
        pressure_hour_ = hour;
    }
}

}  // namespace nongrib::jolvent
