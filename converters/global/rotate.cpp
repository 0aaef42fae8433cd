// The wind rotation pass.
#include "rotate.h"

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

// One record read back and unpacked.
struct Component {
    packed::RecordLabel label;
    std::vector<float> values;
};

class RecordReader {
public:
    RecordReader(int unit, int nx, int ny)
        : file_(platform::units().get<platform::DirectFile>(unit)),
          nx_(nx),
          ny_(ny),
          record_(static_cast<std::size_t>(nx) * static_cast<std::size_t>(ny) + packed::label_length) {
        if (!file_ || file_->record_length() != record_.size()) throw read_error();
    }

    // The label of record n.
    packed::RecordLabel label(int n) {
        read(n);
        return label_;
    }

    // Record n decoded whole (its label values, no checksum).
    Component component(int n) {
        read(n);
        Component c{label_, std::vector<float>(record_.size() - packed::label_length)};
        int checksum = -1;
        packed::pakinp(c.values, std::span<const std::uint8_t>(record_).subspan(packed::label_length), nx_, ny_, 1, 1,
                       nx_, ny_, label_.precision, label_.exponent, label_.first_value, checksum);
        return c;
    }

private:
    static Stop read_error() { return Stop::plain(1).line("Error ROTATE: reading input data"); }

    void read(int n) {
        const std::optional<std::size_t> present = file_->read_record(n, record_);
        if (!present || *present != record_.size()) throw read_error();
        const auto* text = reinterpret_cast<const char*>(record_.data());
        const std::optional<packed::RecordLabel> label =
            packed::read_label(std::string_view(text, packed::label_length));
        if (!label) throw read_error();
        label_ = *label;
    }

    platform::DirectFile* file_;
    int nx_, ny_;
    std::vector<std::uint8_t> record_;
    packed::RecordLabel label_;
};

bool is_placeholder(const packed::RecordLabel& label) { return label.forecast_hour == -1; }

// Writes a turned component back into its record of the open period.
void write_back(int unit, const Component& c, std::span<std::uint8_t> work, int nx, int ny) {
    const packed::RecordLabel& l = c.label;
    packed::pakrec(unit, c.values, work, nx, ny, nx * ny, l.id, l.year, l.month, l.day, l.hour, 0, l.forecast_hour,
                   l.level_index + 1, 0);
}

}  // namespace

void rotate(int unit, int nx, int ny, const projection::Parmap& parmap, const std::vector<bool>& written) {
    RecordReader reader(unit, nx, ny);
    std::vector<std::uint8_t> work(static_cast<std::size_t>(nx) * static_cast<std::size_t>(ny));
    const int n = static_cast<int>(written.size());
    for (int k = 1; k < n; ++k) {
        if (!written[static_cast<std::size_t>(k - 1)]) continue;
        const packed::RecordLabel first = reader.label(k);
        if (first.id.empty() || first.id[0] != 'U') continue;
        // A pair the run did not write whole stays as the file holds it.
        if (!written[static_cast<std::size_t>(k)]) continue;
        const packed::RecordLabel second = reader.label(k + 1);
        if (second.id.empty() || second.id[0] != 'V') throw Stop::plain(1).line("Error ROTATE: record pair not U,V");
        ++k;  // the V record belongs to this pair
        if (is_placeholder(first) || is_placeholder(second)) continue;

        Component u = reader.component(k - 1);
        Component v = reader.component(k);
        // Rows outer, columns inner; each point at its own grid position.
        for (int j = 1; j <= ny; ++j) {
            for (int i = 1; i <= nx; ++i) {
                const std::size_t p = static_cast<std::size_t>(j - 1) * static_cast<std::size_t>(nx) +
                                      static_cast<std::size_t>(i - 1);
                float ug = 0.0f;
                float vg = 0.0f;
                projection::cc2gxy(parmap, static_cast<float>(i), static_cast<float>(j), u.values[p], v.values[p], ug,
                                   vg);
                u.values[p] = ug;
                v.values[p] = vg;
            }
        }
        write_back(unit, u, work, nx, ny);
        write_back(unit, v, work, nx, ny);
    }
    platform::say("Wind components rotated to grid alignment");
}

}  // namespace global
