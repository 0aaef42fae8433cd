// The wind rotation pass.
#include "rotate.h"

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "packed/packed.h"
#include "platform/process.h"
#include "platform/units.h"

namespace global {

namespace {

using platform::Stop;

Stop read_error() { return Stop::plain(1).line("Error ROTATE: reading input data"); }

// The label of record n of the data file on unit (its first 50 bytes only).
packed::RecordLabel read_label(platform::DirectFile& file, int n) {
    std::array<std::uint8_t, packed::label_length> text{};
    const std::int64_t offset = static_cast<std::int64_t>(n - 1) * static_cast<std::int64_t>(file.record_length());
    const std::optional<std::size_t> present = file.read_at(offset, text);
    if (!present || *present != text.size()) throw read_error();
    const std::optional<packed::RecordLabel> label =
        packed::read_label(std::string_view(reinterpret_cast<const char*>(text.data()), text.size()));
    if (!label) throw read_error();
    return *label;
}

// Record n decoded whole.
packed::StoredField read_component(int unit, int n) {
    std::optional<packed::StoredField> field = packed::read_field(unit, n);
    if (!field) throw read_error();
    return std::move(*field);
}

bool is_placeholder(const packed::RecordLabel& label) { return label.forecast_hour == -1; }

// Writes a turned component back into its record of the open period.
void write_back(int unit, const packed::StoredField& c, std::span<std::uint8_t> work, int nx, int ny) {
    const packed::RecordLabel& l = c.label;
    packed::pakrec(unit, c.values, work, nx, ny, nx * ny, l.id, l.year, l.month, l.day, l.hour, 0, l.forecast_hour,
                   l.level_index + 1, 0);
}

}  // namespace

void rotate(int unit, int nx, int ny, const projection::Parmap& parmap, const std::vector<bool>& written) {
    platform::DirectFile* file = platform::units().get<platform::DirectFile>(unit);
    if (!file || file->record_length() != static_cast<std::size_t>(nx) * static_cast<std::size_t>(ny) + packed::label_length) {
        throw read_error();
    }
    std::vector<std::uint8_t> work(static_cast<std::size_t>(nx) * static_cast<std::size_t>(ny));
    const int n = static_cast<int>(written.size());
    for (int k = 1; k < n; ++k) {
        if (!written[static_cast<std::size_t>(k - 1)]) continue;
        const packed::RecordLabel first = read_label(*file, k);
        if (first.id.empty() || first.id[0] != 'U') continue;
        // A pair the run did not write whole stays as the file holds it.
        if (!written[static_cast<std::size_t>(k)]) continue;
        const packed::RecordLabel second = read_label(*file, k + 1);
        if (second.id.empty() || second.id[0] != 'V') throw Stop::plain(1).line("Error ROTATE: record pair not U,V");
        ++k;  // the V record belongs to this pair
        if (is_placeholder(first) || is_placeholder(second)) continue;

        packed::StoredField u = read_component(unit, k - 1);
        packed::StoredField v = read_component(unit, k);
        // Each point turned at its own grid position.
        projection::rotate_to_grid(parmap, nx, ny, u.values, v.values);
        write_back(unit, u, work, nx, ny);
        write_back(unit, v, work, nx, ny);
    }
    platform::say("Wind components rotated to grid alignment");
}

}  // namespace global
