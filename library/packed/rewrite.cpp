// Reading written records back: a record decoded whole, packed again in
// place, the new checksums put into its period's header; and whether an
// existing data file was written for a writer's grid.
#include <algorithm>
#include <array>
#include <string>
#include <vector>

#include "packed/packed.h"
#include "packed/packed_state.h"
#include "packed/records.h"
#include "platform/fixed_format.h"
#include "platform/process.h"
#include "platform/units.h"

namespace packed {

namespace {

using platform::Stop;

// Header columns before the slots of level line `level` (from 1).
std::size_t level_start(const GridRecord& grid, int level) {
    std::size_t at = 108;
    for (int l = 0; l + 1 < level; ++l) at += 8 + 8 * static_cast<std::size_t>(grid.variable_count[l]);
    return at;
}

}  // namespace

// Returns nullopt rather than stopping when no file is open, its record length is not nx*ny + 50,
// the record is short or missing, or the label does not read.
std::optional<StoredField> Writer::read_field(std::int64_t record) const {
    const GridRecord& grid = state_->grid;
    platform::DirectFile* file = state_->file;
    if (!file || file->record_length() != static_cast<std::size_t>(grid.nxy) + label_length) return std::nullopt;
    std::vector<std::uint8_t> bytes(file->record_length());
    const std::optional<std::size_t> present = file->read_record(record, bytes);
    if (!present || *present != bytes.size()) return std::nullopt;
    const std::optional<RecordLabel> label =
        read_label(std::string_view(reinterpret_cast<const char*>(bytes.data()), label_length));
    if (!label) return std::nullopt;
    StoredField field{*label, std::vector<float>(static_cast<std::size_t>(grid.nxy))};
    int checksum = -1;
    // The data part after the 50-byte label is decoded whole, the window being the full grid from
    // point (1, 1); a checksum of -1, not 0, asks pakinp for none.
    pakinp(field.values, std::span<const std::uint8_t>(bytes).subspan(label_length), grid.nx, grid.ny, 1, 1,
           grid.nx, grid.ny, label->precision, label->exponent, label->first_value, checksum);
    return field;
}

int Writer::rewrite_field(std::int64_t record, const RecordLabel& label, std::span<const float> values) {
    const GridRecord& grid = state_->grid;
    // values is checked against nx*ny before packing, since the packing reads nx*ny elements.
    if (values.size() < static_cast<std::size_t>(grid.nxy)) {
        throw Stop::numbered(900)
            .line("*ERROR* rewrite_field: field array smaller than nx*ny")
            .line(" Field array size: ", values.size())
            .line(" Required (nx*ny): ", grid.nxy);
    }
    const VariableId id = as_id(label.id);
    std::vector<std::uint8_t> work(static_cast<std::size_t>(grid.nxy));
    PakVal packed;
    // The field is packed before the file is touched, so a refused field leaves the record as it
    // was; level_index + 1 gives the level line from 1 for the message.
    pack_or_stop("rewrite_field", values, work, grid, id, label.level_index + 1, packed);
    // The grid columns come from the label read back, blank-padded when shorter than two
    // characters, so the record keeps its own grid letters or number.
    const std::array<char, 2> label_grid{label.grid.size() > 0 ? label.grid[0] : ' ',
                                         label.grid.size() > 1 ? label.grid[1] : ' '};
    const std::string text = make_label(label_grid, label.year, label.month, label.day, label.hour,
                                        label.forecast_hour, label.level_index, id, packed.exponent,
                                        packed.precision, packed.first_value);
    platform::DirectFile& file = grid_data_file("rewrite_field", grid, state_->file);
    RecordWriter writer(file);
    write_or_stop("rewrite_field", writer, file, record, text, work);
    // The period's header is not touched here; the caller passes the returned checksum to
    // rewrite_checksums.
    state_->last = packed;
    return packed.checksum;
}

int Writer::rewrite_placeholder(std::int64_t record, const RecordLabel& label) {
    const GridRecord& grid = state_->grid;
    // Unlike rewrite_field, the label takes the grid's own label_grid, with forecast hour -1 and
    // zero packing values.
    const std::string text = placeholder_label(grid.label_grid, label.year, label.month, label.day, label.hour,
                                               label.level_index, as_id(label.id));
    platform::DirectFile& file = grid_data_file("rewrite_placeholder", grid, state_->file);
    RecordWriter writer(file);
    write_or_stop("rewrite_placeholder", writer, file, record, text, placeholder_data(grid.nxy));
    // 0 is the checksum a placeholder's slot carries in the header.
    return 0;
}

void Writer::rewrite_checksums(std::int64_t period_start, std::span<const HeaderChecksum> checksums) {
    GridRecord& grid = state_->grid;
    platform::DirectFile& file = grid_data_file("rewrite_checksums", grid, state_->file);
    const auto nxy = static_cast<std::size_t>(grid.nxy);
    const auto refuse = [&](const std::string& why) {
        return Stop::numbered(900)
            .line("*ERROR* rewrite_checksums: " + why)
            .line(" Period starting at record: ", period_start);
    };

    // The index records: their labels, and the header they carry.
    std::vector<std::string> labels;
    std::string header;
    std::vector<std::uint8_t> bytes(file.record_length());
    // The index records' data parts join into one string; e.g. nxy = 100 and header_length 250
    // give three records, 300 characters, cut to 250 below.
    for (int i = 0; i < grid.index_records; ++i) {
        const std::optional<std::size_t> present = file.read_record(period_start + i, bytes);
        if (!present || *present != bytes.size()) throw refuse("index record not in the file whole");
        const auto* text = reinterpret_cast<const char*>(bytes.data());
        labels.emplace_back(text, label_length);
        header.append(text + label_length, nxy);
    }
    header.resize(static_cast<std::size_t>(grid.header_length));
    // Columns 105-108 of the header carry its length written I4; any other value means these are
    // not this grid's index records.
    const std::optional<long long> length = platform::fmt::read_I(platform::fmt::columns(header, 105, 108));
    if (!length || *length != grid.header_length) throw refuse("index records do not carry this grid's header");

    // Every slot is checked and set in the string before any record is written, so a refused slot
    // leaves the file unchanged.
    for (const HeaderChecksum& c : checksums) {
        if (c.level < 1 || c.level > grid.nz || c.position < 1 || c.position > grid.variable_count[c.level - 1]) {
            throw refuse("no slot " + std::to_string(c.position) + " on level line " + std::to_string(c.level));
        }
        // Each level line spends its first 8 columns on itself, and slot k follows at 8*(k-1);
        // with counts {3, 2}, level 2 position 2 is at 156: identifier 156-159, checksum 160-162.
        const std::size_t at = level_start(grid, c.level) + 8 + 8 * static_cast<std::size_t>(c.position - 1);
        const VariableId& id = grid.identifier[c.level - 1][c.position - 1];
        // The identifier at the slot must match the grid's, which catches a header laid out for
        // other variable counts.
        if (header.compare(at, 4, id.data(), 4) != 0) {
            throw refuse("header slot " + std::to_string(c.position) + " of level line " + std::to_string(c.level) +
                         " does not name " + std::string(id.data(), 4));
        }
        // The checksum fills the three columns after the identifier, written I3 (0..255 fits).
        header.replace(at + 4, 3, platform::fmt::I(c.checksum, 3));
        // The period open now keeps the new checksum when it is closed.
        if (period_start == grid.period_start) grid.checksum[c.level - 1][c.position - 1] = c.checksum;
    }

    // Back in place, sliced as pakndx slices it.
    RecordWriter writer(file);
    const auto* text = reinterpret_cast<const std::uint8_t*>(header.data());
    for (int i = 0; i < grid.index_records; ++i) {
        const std::size_t first = static_cast<std::size_t>(i) * nxy;
        // Record i takes header characters from i*nxy, at most nxy; the last slice is shorter and
        // the writer completes it with zero bytes, while each label goes back unchanged.
        const std::size_t count = first >= header.size() ? 0 : std::min(nxy, header.size() - first);
        const std::span<const std::uint8_t> part =
            count == 0 ? std::span<const std::uint8_t>() : std::span<const std::uint8_t>(text + first, count);
        write_or_stop("rewrite_checksums", writer, file, period_start + i, labels[static_cast<std::size_t>(i)], part);
    }
}

bool Writer::fits(platform::DirectFile& file) const {
    const GridRecord& grid = state_->grid;
    const std::int64_t record_length = static_cast<std::int64_t>(file.record_length());
    if (record_length != std::int64_t{grid.nxy} + label_length) return false;
    const std::int64_t size = file.size_bytes();
    // The file must hold a whole number of records and at least the index records before any byte
    // is read.
    if (size < record_length * grid.index_records || size % record_length != 0) return false;

    // The first period's label and the header its index records carry (only
    // the header's own characters are read).
    std::array<std::uint8_t, label_length> label{};
    if (file.read_at(0, label) != label.size()) return false;
    const std::string_view first_label(reinterpret_cast<const char*>(label.data()), label.size());
    // The first label must carry this grid's columns 13-14 and the identifier INDX.
    if (first_label.substr(12, 2) != std::string_view(grid.label_grid.data(), 2) || first_label.substr(14, 4) != "INDX") {
        return false;
    }
    const std::string expected = extended_header(grid);
    std::string header(expected.size(), ' ');
    for (std::size_t at = 0; at < header.size();) {
        // Header character at lies in index record at/nxy, at data offset at%nxy; with nxy = 100
        // and at = 150: record 1, within 50, byte offset 150 + 50 + 50 = 250, reading min(rest,
        // 50).
        const std::size_t record = at / static_cast<std::size_t>(grid.nxy);
        const std::size_t within = at % static_cast<std::size_t>(grid.nxy);
        const std::size_t count = std::min(header.size() - at, static_cast<std::size_t>(grid.nxy) - within);
        const std::int64_t offset = static_cast<std::int64_t>(record) * record_length + label_length +
                                    static_cast<std::int64_t>(within);
        const std::span<std::uint8_t> part(reinterpret_cast<std::uint8_t*>(header.data()) + at, count);
        if (file.read_at(offset, part) != count) return false;
        at += count;
    }

    // This grid's header, compared column by column but for the forecast
    // hour and minutes (columns 5-9) and each variable's checksum.
    std::vector<bool> ignored(expected.size(), false);
    // Columns 5-9 (from 1) hold the forecast hour and minutes, which change from period to period.
    for (std::size_t c = 4; c < 9; ++c) ignored[c] = true;
    std::size_t at = 108;
    for (int l = 0; l < grid.nz; ++l) {
        at += 8;
        for (int k = 0; k < grid.variable_count[l]; ++k, at += 8) {
            // The three checksum columns of each slot are ignored, found by the same walk as
            // level_start; the size bound keeps the marks in range.
            for (std::size_t c = at + 4; c < at + 7 && c < ignored.size(); ++c) ignored[c] = true;
        }
    }
    // Any other differing character means the file was written for another grid.
    for (std::size_t c = 0; c < expected.size(); ++c) {
        if (!ignored[c] && header[c] != expected[c]) return false;
    }
    return true;
}

// No writer on unit gives nullopt here, whereas the two rewriting entry points below stop through
// writer_of.
std::optional<StoredField> read_field(int unit, std::int64_t record) {
    Writer* writer = output().writer(unit);
    if (!writer) return std::nullopt;
    return writer->read_field(record);
}

int rewrite_field(int unit, std::int64_t record, const RecordLabel& label, std::span<const float> values) {
    return writer_of("rewrite_field", unit).rewrite_field(record, label, values);
}

void rewrite_checksums(int unit, std::int64_t period_start, std::span<const HeaderChecksum> checksums) {
    writer_of("rewrite_checksums", unit).rewrite_checksums(period_start, checksums);
}

}  // namespace packed
