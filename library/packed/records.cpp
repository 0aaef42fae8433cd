// Record labels and record writing.
#include "packed/records.h"

#include <algorithm>
#include <charconv>
#include <cstring>

#include "packed/packed.h"
#include "platform/fixed_format.h"
#include "platform/process.h"
#include "platform/units.h"

namespace packed {

namespace fmt = platform::fmt;

// The widths add up to 6*2 + 2 + 4 + 4 + 14 + 14 = 50 columns, exactly label_length, so read_label
// finds each field in the columns written here.
std::string make_label(const std::array<char, 2>& label_grid, int year, int month, int day, int hour,
                       int forecast_hour, int level_index, const VariableId& id, int exponent, float precision,
                       float first_value) {
    fmt::Line line;
    line.I(year, 2).I(month, 2).I(day, 2).I(hour, 2).I(forecast_hour, 2).I(level_index, 2);
    // label_grid goes in as its two stored characters, whether they are grid letters or the grid
    // number already written I2.
    line.A(std::string_view(label_grid.data(), 2), 2);
    line.A(std::string_view(id.data(), 4), 4).I(exponent, 4).E(precision, 14, 7).E(first_value, 14, 7);
    return line.str();
}

std::string placeholder_label(const std::array<char, 2>& label_grid, int year, int month, int day, int hour,
                              int level_index, const VariableId& id) {
    // Forecast hour -1 in columns 9-10 and zero packing values mark the record as a placeholder;
    // the rest is an ordinary label.
    return make_label(label_grid, year, month, day, hour, -1, level_index, id, 0, 0.0f, 0.0f);
}

std::vector<std::uint8_t> placeholder_data(int nxy) {
    // At least one byte, so back() exists even for nxy below 1; for nxy = 3 the data part is two
    // blanks and the byte 13.
    std::vector<std::uint8_t> data(static_cast<std::size_t>(std::max(nxy, 1)), static_cast<std::uint8_t>(' '));
    data.back() = 13;
    return data;
}

namespace {

// An Ew.d field as the nearest single-precision real (blanks ignored, a
// blank field 0).
std::optional<float> read_real(std::string_view field) {
    // Blanks are dropped wherever they stand, so a right-justified E14.7 field reads, and an
    // all-blank one reads as 0.
    std::string text;
    for (char c : field) {
        if (c != ' ') text += c;
    }
    if (text.empty()) return 0.0f;
    // std::from_chars takes a leading minus but not a plus, so a plus is stepped over here.
    const std::size_t start = text[0] == '+' ? 1 : 0;
    float value = 0.0f;
    const char* first = text.data() + start;
    const char* last = text.data() + text.size();
    const auto [end, error] = std::from_chars(first, last, value);
    // The whole text must be consumed: trailing characters or a value out of float range give
    // nullopt.
    if (error != std::errc() || end != last) return std::nullopt;
    return value;
}

}  // namespace

std::optional<RecordLabel> read_label(std::string_view label) {
    if (label.size() < static_cast<std::size_t>(label_length)) return std::nullopt;
    RecordLabel r;
    bool ok = true;
    // A failed field clears ok but reading goes on; the label is refused at the end when any
    // numeric field failed.
    auto integer = [&](int first, int last) {
        const std::optional<long long> v = fmt::read_I(fmt::columns(label, first, last));
        ok = ok && v.has_value();
        return v ? static_cast<int>(*v) : 0;
    };
    auto real = [&](int first, int last) {
        const std::optional<float> v = read_real(fmt::columns(label, first, last));
        ok = ok && v.has_value();
        return v.value_or(0.0f);
    };
    r.year = integer(1, 2);
    r.month = integer(3, 4);
    r.day = integer(5, 6);
    r.hour = integer(7, 8);
    r.forecast_hour = integer(9, 10);
    r.level_index = integer(11, 12);
    // The grid and identifier columns are copied as text, with no check on their characters.
    r.grid = std::string(label.substr(12, 2));
    r.id = std::string(label.substr(14, 4));
    r.exponent = integer(19, 22);
    r.precision = real(23, 36);
    r.first_value = real(37, 50);
    if (!ok) return std::nullopt;
    return r;
}

// Example: "U" becomes "U" and three blanks, and "TEMPX" becomes "TEMP"; no byte is left zero, as
// an empty slot of the grid record would be.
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
    // room is what a record holds after the label, 0 when the record is no longer than the label;
    // longer data is cut, e.g. records of 150 bytes take at most 100 data bytes.
    const std::size_t room = file_.record_length() > label_length ? file_.record_length() - label_length : 0;
    return file_.write_record(record, head, data.first(std::min(room, data.size())));
}

platform::DirectFile& grid_data_file(const char* routine, const GridRecord& grid, platform::DirectFile* file) {
    using platform::Stop;
    if (!file) {
        throw Stop::numbered(900).line(std::string("*ERROR* ") + routine + ": no packed data file open on unit",
                                       grid.unit);
    }
    // A length other than nxy + 50 would shift every record's position and its split between label
    // and data, so the file is refused before any write.
    if (file->record_length() != static_cast<std::size_t>(grid.nxy) + label_length) {
        throw Stop::numbered(900)
            .line(std::string("*ERROR* ") + routine + ": packed data file record length does not match the grid")
            .line(" Record length of the file:", file->record_length())
            .line(" Required (nx*ny+50)      :", grid.nxy + label_length);
    }
    return *file;
}

void write_or_stop(const char* routine, RecordWriter& writer, platform::DirectFile& file, std::int64_t record,
                   const std::string& label, std::span<const std::uint8_t> data) {
    // A failed write raises OutputFailure, numbered 900, naming the record and the file's path.
    if (!writer.write(record, label, data)) {
        throw platform::OutputFailure::numbered(900).line(std::string("*ERROR* ") + routine +
                                                              ": unable to write record", record, "of", file.path());
    }
}

void pack_or_stop(const char* routine, std::span<const float> field, std::span<std::uint8_t> work,
                  const GridRecord& grid, const VariableId& id, int level, PakVal& out) {
    // The identifier is shown as its four characters; level serves the message only.
    const std::string_view name(id.data(), 4);
    FieldRefused refused;
    // Every status is handled: ok returns with out filled and each refusal throws, so the function
    // never ends without one or the other.
    switch (pack_field(field, work, grid.nx, grid.ny, out)) {
        case PackStatus::ok:
            return;
        case PackStatus::not_finite:
            refused.line(std::string("*ERROR* ") + routine + ": field holds a value that is not a finite number")
                .line(" Variable: ", name, " At level: ", level);
            throw refused;
        case PackStatus::exponent_range:
            refused.line(std::string("*ERROR* ") + routine + ": field differences exceed the range of the packing exponent")
                .line(" Variable: ", name, " At level: ", level);
            throw refused;
    }
}

}  // namespace packed
