// Record labels and record writing.
#include "packed/records.h"

#include <algorithm>
#include <cstring>

#include "packed/packed.h"
#include "platform/fixed_format.h"
#include "platform/units.h"

namespace packed {

namespace fmt = platform::fmt;

std::string make_label(const std::array<char, 2>& label_grid, int year, int month, int day, int hour,
                       int forecast_hour, int level_index, const VariableId& id, int exponent, float precision,
                       float first_value) {
    fmt::Line line;
    line.I(year, 2).I(month, 2).I(day, 2).I(hour, 2).I(forecast_hour, 2).I(level_index, 2);
    line.A(std::string_view(label_grid.data(), 2), 2);
    line.A(std::string_view(id.data(), 4), 4).I(exponent, 4).E(precision, 14, 7).E(first_value, 14, 7);
    return line.str();
}

VariableId as_id(std::string_view id) {
    VariableId out{' ', ' ', ' ', ' '};
    for (std::size_t c = 0; c < out.size() && c < id.size(); ++c) out[c] = id[c];
    return out;
}

bool RecordWriter::write(std::int64_t record, const std::string& label, std::span<const std::uint8_t> data) {
    // The label in its 50 bytes (zero-filled when shorter); the data part
    // goes to the file as it is, completed with zero bytes by the file.
    std::array<std::uint8_t, label_length> head{};
    std::memcpy(head.data(), label.data(), std::min<std::size_t>(label.size(), label_length));
    const std::size_t room = file_.record_length() > label_length ? file_.record_length() - label_length : 0;
    return file_.write_record(record, head, data.first(std::min(room, data.size())));
}

}  // namespace packed
