// The regional converter engine: driver, record loop, set-up and writing.
#include <algorithm>
#include <cstdint>

#include "packed/packed.h"
#include "platform/fixed_format.h"
#include "platform/process.h"
#include "platform/units.h"
#include "regional.h"

namespace regional {

namespace {

constexpr int kDataUnit = 20;

class Run final : public FieldWriter {
public:
    explicit Run(const RegionalProgram& program)
        : p_(program),
          state_(program.make_state ? program.make_state() : nullptr),
          field_(static_cast<std::size_t>(std::max(program.limits.max_x, 1)) *
                 static_cast<std::size_t>(std::max(program.limits.max_y, 1))) {}

    // The record loop over one opened input file.
    void xtract(grib::GribScanner& scan);
    // Closes the period (pakndx) and the data file.
    void finish();

    void write(std::span<const float> field, std::string_view id, int level_index) override;

private:
    void check_first_grid() const;
    bool same_grid_as_output() const;
    void set_up(const grib::ValidTime& time);
    void process(const grib::PdsPeek& peek, const Selection& selection, const grib::ValidTime& time);

    const RegionalProgram& p_;
    std::unique_ptr<ProgramState> state_;
    grib::GribField field_;        // decoder outputs; values is the field array
    std::vector<float> out_;      // output field of programs that build their own
    std::vector<std::uint8_t> cvar_;  // packed bytes of one record
    int krec_ = 0;                // wanted messages of the run
    bool ready_ = false;          // the output is set up
    // Grid description of the input message the output was set up from (the
    // whole input grid, also when a program writes only a window of it).
    grib::Kgds output_kgds_{};
    GridDefinition grid_;
    int nx_ = 0, ny_ = 0, nz_ = 0, nxy_ = 0;
    int init_flag_ = 0;
    std::string data_file_;
    const grib::ValidTime* time_ = nullptr;  // of the record being written
};

std::string_view model_type_of(const RegionalProgram& p) { return p.model_type.empty() ? p.tag : p.model_type; }

// Variables per level line: the surface table, then the upper table on every upper line.
std::vector<int> variable_counts(const RegionalProgram& p) {
    std::vector<int> counts;
    for (std::size_t l = 0; l < p.levels.size(); ++l) {
        counts.push_back(static_cast<int>(l == 0 ? p.surface.size() : p.upper.size()));
    }
    return counts;
}

void Run::xtract(grib::GribScanner& scan) {
    if (state_) state_->start_file();
    while (std::optional<grib::PdsPeek> peek = scan.next()) {
        const std::optional<Selection> selection =
            p_.select ? p_.select(p_, *peek, state_.get()) : select_by_tables(p_, *peek, state_.get());
        if (!selection) continue;
        ++krec_;
        // A message cut at the end of the file ends the file; it is not used,
        // and the set-up waits for the next wanted message that decodes.
        if (!scan.read()) break;
        // The grid is examined from the header before any value is stored.
        grib::decode_or_stop(scan.message(), field_, /*header_only=*/true);
        if (!ready_) {
            check_first_grid();
        } else if (!same_grid_as_output()) {
            const grib::Kgds& g = field_.kgds;
            platform::say("Record skipped, its grid differs from the output grid: record", krec_, selection->id,
                          "level", selection->level_index, "grid type", g(1), "nx", g(2), "ny", g(3),
                          "first point", g(4), g(5));
            continue;
        }
        grib::decode_or_stop(scan.message(), field_);
        const grib::ValidTime time = grib::valid_time(field_.kpds);
        if (!ready_) set_up(time);
        process(*peek, *selection, time);
    }
    if (state_) state_->end_file();
}

// The grid of the first wanted message: the program's print, the grid type
// and the size of the value array, all before any value is decoded.
void Run::check_first_grid() const {
    const grib::Kgds& kgds = field_.kgds;
    if (p_.print_grid_description) p_.print_grid_description(kgds);
    if (std::find(p_.grid_types.begin(), p_.grid_types.end(), kgds(1)) == p_.grid_types.end()) {
        platform::say("Undefined projection: ", kgds(1));
        platform::plain_stop(1);
    }
    if (kgds(2) > p_.limits.max_x || kgds(3) > p_.limits.max_y) {
        platform::say("Real array size: ", kgds(2), kgds(3));
        platform::say("Exceedes dimensions: ", p_.limits.max_x, p_.limits.max_y);
        platform::plain_stop(1);
    }
}

// Every grid-description element the decoder sets for the grid type must be
// that of the set-up message: type, size, first point, resolution flag,
// orientation or last point, increments, projection flag and scanning mode,
// and for Mercator and Lambert grids the standard latitudes. A message of the
// same size but another projection would otherwise be packed onto the output
// grid as if it were on it.
bool Run::same_grid_as_output() const {
    const grib::Kgds& g = field_.kgds;
    const bool secant = g(1) == 1 || g(1) == 3;
    const int last_element = secant ? 13 : 11;
    for (int element = 1; element <= last_element; ++element) {
        if (g(element) != output_kgds_(element)) return false;
    }
    return true;
}

void Run::set_up(const grib::ValidTime& time) {
    output_kgds_ = field_.kgds;
    grid_ = p_.grid_values ? p_.grid_values(field_) : common_frame(field_.kgds);

    // The output grid must fit the field and packed arrays; refused before
    // any output file is written.
    if (grid_.nx > p_.limits.max_x || grid_.ny > p_.limits.max_y) {
        platform::say("Real array size: ", grid_.nx, grid_.ny);
        platform::say("Exceedes dimensions: ", p_.limits.max_x, p_.limits.max_y);
        platform::plain_stop(1);
    }
    const long long points = static_cast<long long>(grid_.nx) * grid_.ny;
    if (points > p_.limits.max_points) {
        platform::say("Packed output array: ", points);
        platform::say("Exceeds dimensions: ", p_.limits.max_points);
        platform::plain_stop(1);
    }

    std::string config_file = "CFG_" + std::string(p_.tag);
    if (!write_lines(config_file, config_lines(config_contents(p_, grid_)))) {
        platform::say("Unable to write the grid configuration file: ", config_file);
        platform::plain_stop(1);
    }
    packed::pakset(kDataUnit, config_file, 1, nx_, ny_, nz_);
    nxy_ = nx_ * ny_;

    const std::string time_file = std::string(p_.tag) + "TIME";
    if (!write_lines(time_file, {time_line(time.year, time.month, time.day, time.hour, time.forecast_hour)})) {
        platform::say("Unable to write the time file: ", time_file);
        platform::plain_stop(1);
    }

    data_file_ = "DATA." + std::string(p_.tag);
    const bool existed = platform::file_exists(data_file_);
    auto data = platform::DirectFile::open(data_file_, static_cast<std::size_t>(nxy_) + 50,
                                           platform::DirectFile::Access::ReadWrite);
    if (!data) {
        platform::say("Unable to open the data file: ", data_file_);
        platform::plain_stop(1);
    }
    // An existing file is reused in place only when it is of this grid: the
    // records this run does not write keep their contents, which on another
    // grid would be misaligned bytes. A file of another grid starts afresh.
    bool is_new = !existed;
    if (existed && !data_file_fits_grid(*data, nx_, ny_)) {
        if (!data->truncate_records(0)) {
            platform::say("Unable to empty the data file: ", data_file_);
            platform::plain_stop(1);
        }
        platform::say("Existing data file has another grid, rewritten: ", data_file_);
        is_new = true;
    }
    platform::units().attach(kDataUnit, std::move(data));

    if (p_.init == DataFileInit::LibraryFlag) {
        init_flag_ = is_new ? 1 : 0;
    } else if (is_new && p_.prewrite_period) {
        PeriodStart start;
        start.unit = kDataUnit;
        start.nx = nx_;
        start.ny = ny_;
        start.nxy = nxy_;
        start.variable_counts = variable_counts(p_);
        for (const SurfaceRow& row : p_.surface) start.surface_ids.push_back(row.id);
        start.grid_number = p_.grid_number;
        start.time = time;
        p_.prewrite_period(start);
    }
    if (p_.init_report == InitReport::Always || (p_.init_report == InitReport::NewFileOnly && is_new)) {
        platform::say("Initialized output data set: ", data_file_);
    }

    cvar_.assign(static_cast<std::size_t>(nxy_), 0);
    if (p_.extract) out_.assign(static_cast<std::size_t>(nxy_), 0.0f);
    ready_ = true;
}

void Run::process(const grib::PdsPeek& peek, const Selection& selection, const grib::ValidTime& time) {
    const int level_value = p_.levels[static_cast<std::size_t>(selection.level_index - 1)];
    const RecordContext context{krec_, peek, selection, level_value, time, field_, grid_};
    std::span<float> field;
    if (p_.extract) {
        const auto input_points = static_cast<std::size_t>(output_kgds_(2)) * static_cast<std::size_t>(output_kgds_(3));
        field = std::span<float>(out_.data(), static_cast<std::size_t>(nxy_));
        p_.extract(context, std::span<const float>(field_.values.data(), input_points), field);
    } else {
        field = std::span<float>(field_.values.data(), static_cast<std::size_t>(nxy_));
        if (selection.factor != 1.0f) datcnv(field, nx_, ny_, selection.factor, p_.factor_form);
    }
    if (p_.print_record) p_.print_record(context);
    time_ = &time;
    if (p_.write) {
        p_.write(context, field, *this, state_.get());
    } else {
        write(field, selection.id, selection.level_index);
    }
    time_ = nullptr;
}

void Run::write(std::span<const float> field, std::string_view id, int level_index) {
    const grib::ValidTime& t = *time_;
    packed::pakrec(kDataUnit, field, cvar_, nx_, ny_, nxy_, id, t.year, t.month, t.day, t.hour, t.minute,
                t.forecast_hour, level_index, init_flag_);
}

void Run::finish() {
    // Without a set-up this stops the run with the library's error.
    packed::pakndx(kDataUnit);
    if (auto* data = platform::units().get<platform::DirectFile>(kDataUnit)) {
        // A reused data file keeps nothing of an earlier run after this period.
        const std::int64_t records = records_per_period(variable_counts(p_), nxy_);
        if (data->size_bytes() > records * static_cast<std::int64_t>(data->record_length()) &&
            !data->truncate_records(records)) {
            platform::say("Unable to cut the data file after its period: ", data_file_);
            platform::plain_stop(1);
        }
    }
    platform::units().close(kDataUnit);
}

}  // namespace

void datcnv(std::span<float> values, int nx, int ny, float factor, FactorForm form) {
    if (nx <= 0 || ny <= 0) return;
    const std::size_t n = std::min(values.size(), static_cast<std::size_t>(nx) * static_cast<std::size_t>(ny));
    if (form == FactorForm::AddFreezingPoint && factor == 273.15f) {
        for (std::size_t i = 0; i < n; ++i) values[i] += factor;
    } else {
        for (std::size_t i = 0; i < n; ++i) values[i] *= factor;
    }
}

bool data_file_fits_grid(platform::DirectFile& file, int nx, int ny) {
    const std::int64_t record_length = static_cast<std::int64_t>(file.record_length());
    const std::int64_t size = file.size_bytes();
    if (record_length <= 0 || size < record_length || size % record_length != 0) return false;
    // Record 1 opens the first period: its data part starts with the index
    // header, whose columns 94-99 hold NX and NY (I3 each).
    constexpr std::size_t kLabel = 50;
    constexpr std::size_t kSizeColumns = 93;  // header columns before NX
    std::vector<std::uint8_t> record(file.record_length());
    const std::optional<std::size_t> got = file.read_record(1, record);
    if (!got || *got != record.size() || record.size() < kLabel + kSizeColumns + 6) return false;
    const std::string_view text(reinterpret_cast<const char*>(record.data()), record.size());
    const std::optional<long long> header_nx = platform::fmt::read_I(text.substr(kLabel + kSizeColumns, 3));
    const std::optional<long long> header_ny = platform::fmt::read_I(text.substr(kLabel + kSizeColumns + 3, 3));
    if (!header_nx || !header_ny) return false;
    // Label columns 13-14 hold the grid number (I2) or, in a file of a grid
    // of 1000 or more points a side, the thousands of NX and NY as letters
    // ('@' for none, 'A' for one, ...); the header then holds NX and NY
    // modulo 1000.
    const char first = text[12], second = text[13];
    const bool wide = first >= '@' && second >= '@';
    const long long file_nx = *header_nx + (wide ? 1000LL * (first - '@') : 0);
    const long long file_ny = *header_ny + (wide ? 1000LL * (second - '@') : 0);
    return file_nx == nx && file_ny == ny;
}

std::optional<Selection> select_by_tables(const RegionalProgram& p, const grib::PdsPeek& peek, ProgramState* state) {
    const int parameter = peek.parameter();
    const int level_type = peek.level_type();
    const int level_value = peek.level_value();
    for (std::size_t j = 0; j < p.surface.size(); ++j) {
        const SurfaceRow& row = p.surface[j];
        if (row.parameter != parameter || row.level_type != level_type) continue;
        if (row.level_value != kAnyLevelValue && row.level_value != level_value) continue;
        if (p.take_surface && !p.take_surface(row, peek, state)) continue;
        return Selection{true, static_cast<int>(j) + 1, 1, row.id, row.factor};
    }
    for (std::size_t j = 0; j < p.upper.size(); ++j) {
        const UpperRow& row = p.upper[j];
        if (row.parameter != parameter) continue;
        for (std::size_t l = 1; l < p.levels.size(); ++l) {
            if (p.levels[l] == level_value) {
                return Selection{false, static_cast<int>(j) + 1, static_cast<int>(l) + 1, row.id, row.factor};
            }
        }
        return std::nullopt;
    }
    return std::nullopt;
}

ConfigContents config_contents(const RegionalProgram& p, const GridDefinition& grid) {
    ConfigContents c;
    c.model_type = model_type_of(p);
    c.grid_number = p.grid_number;
    c.vertical_coordinate = p.vertical_coordinate;
    c.grids = grid.grids;
    c.grid_decimals = p.config.grid_decimals;
    c.nx = grid.nx;
    c.ny = grid.ny;
    c.repeat = p.config.repeat;
    for (std::size_t l = 0; l < p.levels.size(); ++l) {
        LevelLine line;
        line.value = static_cast<float>(p.levels[l]) / p.config.level_divisor;
        line.decimals = l == 0 ? p.config.surface_decimals : p.config.level_decimals;
        if (l == 0) {
            for (const SurfaceRow& row : p.surface) line.ids.push_back(row.id);
        } else {
            for (const UpperRow& row : p.upper) line.ids.push_back(row.id);
        }
        c.levels.push_back(std::move(line));
    }
    return c;
}

int run_regional(const RegionalProgram& program, const std::vector<std::string>& arguments) {
    if (arguments.empty()) {
        for (std::string_view line : program.usage) platform::say(line);
        platform::plain_stop(0);
    }
    Run run(program);
    bool input_failed = false;
    for (auto it = arguments.rbegin(); it != arguments.rend(); ++it) {
        const std::string& name = *it;
        if (program.is_option && program.is_option(name)) continue;
        if (!platform::file_exists(name)) {
            platform::say("File not found:", name);
            input_failed = true;
            continue;
        }
        // A file that exists but cannot be opened (fcopen says why) is
        // passed over like a missing one.
        grib::GribScanner scan(name, program.limits.buffer);
        if (!scan.is_open()) {
            input_failed = true;
            continue;
        }
        platform::say("Started processing: ", name);
        run.xtract(scan);
    }
    run.finish();
    // The period holds what the readable files gave; an input file that is
    // missing or unreadable still makes the run end as failed.
    platform::plain_stop(input_failed ? 1 : 0);
}

int run_regional(const RegionalProgram& program, int argc, char** argv) {
    return run_regional(program, platform::arguments(argc, argv));
}

}  // namespace regional
