// The native-grid converter driver: command line, log, the file loop and the
// family's part of the record loop shared by the programs of the family.
#include <algorithm>
#include <cmath>
#include <limits>
#include <new>

#include "calendar/calendar.h"
#include "common/options.h"
#include "common/run.h"
#include "native.h"
#include "platform/fixed_format.h"

namespace native {

namespace {

using platform::Stop;

// The largest message a 3-octet length can declare: the message buffer
// grows to the length of any message met.
constexpr std::size_t kLargestMessage = 0xFFFFFF;
// The message buffer of the record loop before its first enlargement.
constexpr std::int64_t kFirstBuffer = 8;

const char* const kRule = "------------------------------------";

using Option = common::Option<Options>;

void add_file(Options& options, const common::Value& value) { options.files.push_back(value.text); }

}  // namespace

Options parse_options(const CommandLine& cl, const std::vector<std::string>& arguments) {
    Options o;
    o.glimit = cl.glimit;
    o.vres = cl.vres;
    if (cl.positional) {
        o.files.assign(arguments.rbegin(), arguments.rend());
        return o;
    }
    // The scan runs from the last argument to the first: the files arrive
    // in reverse order.
    const Option input{'i', common::Field::text, add_file};
    const Option supplemental{'s', common::Field::text, add_file};
    const Option area{'g', common::Field::reals, &Options::glimit, {.width = 4}};
    const Option precipitation{'p', common::Field::choice, &Options::popt, {}, {{"p", 1}, {"d", 2}}};
    const Option vertical{'v', common::Field::integer, &Options::vres, {.width = 1, .low = 1, .high = 4}};
    const Option extraction{'x', common::Field::integer, &Options::xopt, {.width = 1, .low = 1, .high = 2}};
    const Option accumulation{'a', common::Field::choice, &Options::nacc, {}, {{"1", 1}, {"3", 3}}};
    // A file named without -i or -s leaves the run without input: stop 999,
    // as when none is named.
    const common::InputRule inputs{.letters = "is", .stop = 999};
    const common::OptionTable<Options> table =
        cl.accumulation_option
            ? common::OptionTable<Options>({input, supplemental, area, precipitation, vertical, extraction, accumulation},
                                           inputs)
            : common::OptionTable<Options>({input, supplemental, area, precipitation, vertical, extraction}, inputs);
    o = table.scan(arguments, o);
    if (o.files.size() > cl.max_files) {
        throw Stop::numbered(999)
            .line("Too many input files: ", o.files.size())
            .line("Input files allowed: ", cl.max_files);
    }
    std::reverse(o.files.begin(), o.files.end());
    return o;
}

void Program::allocate_input(int stop) {
    const grib::Kgds& g = input_kgds_;
    try {
        field_ = std::make_unique<grib::GribField>(static_cast<std::size_t>(g(2)) * static_cast<std::size_t>(g(3)));
    } catch (const std::bad_alloc&) {
        throw Stop::numbered(stop).line("RVAR allocation error: ", 1, g(2), g(3));
    }
}

common::OutputFile& Run::open_output(const std::string& config_file, const std::string& data_file,
                                     const packed::GridConfig& config) {
    output_ = std::make_unique<common::OutputFile>(data_file);
    output_->set_up(config_file, config);
    log_.line("Set grid from pakset: ", output_->nx(), output_->ny(), output_->nz());
    output_->open_data_file();
    return *output_;
}

void Run::write(std::span<const float> field, std::string_view id, int level, const grib::ValidTime& t) {
    output_->write(field, id, level, common::field_time(t));
}

void Run::refused(const packed::FieldRefused& refused, std::string_view file, std::int64_t offset,
                  const std::string& name) {
    common::field_refused(refused, file, offset, name, status_, &log_);
}

std::string field_name(std::string_view id, int native_level) {
    return std::string(id) + " at native level " + std::to_string(native_level);
}

namespace {

// The family's part of the record loop, and the file loop around it.
class Driver final : public common::GribFamily {
public:
    Driver(const NativeProgram& program, const Options& options, common::RunLog& log, common::RunStatus& status)
        : native_(program),
          program_(program.make_program(options)),
          run_(options, log, status, program.winds),
          status_(status) {}

    // Converts the input files; the run's status says what went wrong.
    void convert_files();

    void reading(const common::Message& m) override;
    common::Take header(const common::Message& m, const grib::GribField& header) override;
    const grib::Kgds* input_grid() const override { return set_up_ ? &program_->input_grid() : nullptr; }
    grib::GribField& values() override { return program_->values(); }
    std::optional<common::Window> fill_window() const override {
        const grib::Kgds& g = program_->input_grid();
        return common::Window{1, 1, g(2), g(3)};
    }
    std::string field_name() const override { return native::field_name(selected_->id, native_level_); }
    std::string_view accumulation_id() const override {
        return program_->written_as_given(*selected_) ? selected_->id : std::string_view();
    }
    void field(const common::Message& m, grib::GribField& field) override;
    common::DecodeFailures failures() const override {
        common::DecodeFailures failures;
        failures.header_line = "Error GRBHDR: ";
        failures.values_stop = native_.decode_stop;
        return failures;
    }

private:
    // The whole valid time: another century or another minute is another
    // valid time too.
    bool same_time(const grib::ValidTime& t) const { return t.whole == time_.whole; }
    void say_other_time(const std::string& file);

    const NativeProgram& native_;
    std::unique_ptr<Program> program_;
    Run run_;
    common::RunStatus& status_;
    grib::GribScanner* scan_ = nullptr;  // of the file being read
    grib::ValidTime time_;               // of the run
    grib::ValidTime record_time_;        // of the message in hand
    std::optional<Selected> selected_;   // of the message in hand
    int native_level_ = 0;               // of the message in hand
    // The message of another valid time that ended the scan of a file.
    struct OtherTime {
        std::int64_t offset = 0;
        grib::ValidTime time;
    };
    std::optional<OtherTime> other_time_;
    bool set_up_ = false;
    std::int64_t buffer_size_ = kFirstBuffer;
};

void Driver::reading(const common::Message& m) {
    const std::int64_t length = m.scan.length();
    if (length <= buffer_size_) return;
    run_.log().line("Buffer allocation: ", length);
    buffer_size_ = length;
    try {
        scan_->reserve(static_cast<std::size_t>(length));
    } catch (const std::bad_alloc&) {
        throw Stop::numbered(999).line("Buffer allocation error: ", 1, length);
    }
}

common::Take Driver::header(const common::Message& m, const grib::GribField& header) {
    const grib::ValidTime time = grib::valid_time(header.kpds);
    if (run_.fields_written() == 0) {
        if (native_.log_current_time) run_.log().line("Current time:", time.year, time.month, time.day, time.hour);
        time_ = time;
    } else if (!same_time(time)) {
        // One valid time per run: the rest of this file is not read.
        other_time_ = OtherTime{m.offset(), time};
        return common::Take::later;
    }

    const Record record{m, header, time};
    if (!set_up_) {
        program_->set_up(record, run_);
        set_up_ = true;
    }
    selected_ = program_->select(record, run_);
    if (!selected_) return common::Take::skip;
    if (!common::ncep_table_read(m, status_, &run_.log())) return common::Take::skip;
    record_time_ = time;
    native_level_ = header.level_value();
    return common::Take::yes;
}

void Driver::field(const common::Message& m, grib::GribField& field) {
    const grib::Kgds& g = program_->input_grid();
    const std::span<float> values(field.values.data(), static_cast<std::size_t>(g(2)) * static_cast<std::size_t>(g(3)));
    common::datcnv(values, g(2), g(3), selected_->conversion);
    program_->convert(Record{m, field, record_time_}, *selected_, values, run_);
}

// One valid time per run, as the data file's periods all carry it: a file
// that goes on with (or starts with) a message of another valid time is
// read up to that message. The message is named with its file, byte offset
// and valid time, and the run ends with status 1 once the rest is
// converted: the fields of that time are not in the output.
void Driver::say_other_time(const std::string& file) {
    platform::say("Error from XTRACT: ", 1);
    const OtherTime& other = *other_time_;
    // Year of the century, month, day and hour; the whole times where
    // those are the same (another century or minute).
    const bool whole = other.time.year == time_.year && other.time.month == time_.month &&
                       other.time.day == time_.day && other.time.hour == time_.hour;
    auto text = [whole](const grib::ValidTime& t) {
        return whole ? calendar::date_time_text(t.whole) : platform::message_line(t.year, t.month, t.day, t.hour);
    };
    run_.say("Message of another valid time, the rest of the file is not read:",
             common::message_place(file, other.offset), "valid time", text(other.time), "forecast hour",
             other.time.forecast_hour,
             "(the run's valid time " + text(time_) + ")");
    other_time_.reset();
    status_.fail();
}

void Driver::convert_files() {
    common::RecordLoop loop(*this, status_, &run_.log());
    const Options& options = run_.options();
    int index = 0;
    for (const std::string& name : options.files) {
        const common::InputFile file{name, ++index};
        if (!platform::file_exists(name)) {
            platform::say("File not found:", name);
            status_.fail();
        } else {
            grib::GribScanner scan(name, kLargestMessage);
            if (!scan.is_open()) {
                // fcopen has said why; the file is passed over.
                status_.fail();
            } else {
                platform::say("Started processing: ", name);
                scan_ = &scan;
                const common::ScanEnd end = loop.scan(scan, file);
                scan_ = nullptr;
                if (end == common::ScanEnd::later) say_other_time(name);
            }
        }
        program_->end_file(run_);
        // Each file that wrote fields is one time period; a file that wrote
        // none leaves the period before it as it is.
        if (run_.has_output() && run_.output().fields_in_period() > 0) {
            run_.output().close_period();
        } else {
            run_.log().line("No field written from file:", name);
        }
    }

    if (run_.fields_written() == 0) {
        // Every file of an earlier run stays as it was.
        if (run_.has_output()) run_.output().discard();
        common::say_nothing_converted(options.files, status_, &run_.log());
        status_.fail();
        return;
    }
    run_.output().finish();
}

}  // namespace

int convert(const NativeProgram& program, const std::vector<std::string>& arguments) {
    const CommandLine& cl = program.command_line;
    if (arguments.empty()) {
        for (std::string_view line : cl.usage) platform::say(line);
        return 0;
    }
    // Every value is checked before the log is claimed.
    const Options options = parse_options(cl, arguments);

    common::RunLog log{std::string(program.log_file)};
    if (!cl.positional) {
        log.write(kRule);
        log.write("COMMAND LINE OPTIONS");
        log.line("Subgrid selection: ", options.glimit[0], options.glimit[1], options.glimit[2], options.glimit[3]);
        log.line("Precip processing: ", options.popt);
        log.line("Vertical grid pts: ", options.vres);
        if (cl.accumulation_option) log.line("Accumulation     : ", options.nacc);
        log.line("Extraction option: ", options.xopt);
        log.write(kRule);
        if (options.files.empty()) throw Stop::numbered(999).line(cl.no_input_message);
    }

    common::RunStatus status;
    Driver driver(program, options, log, status);
    driver.convert_files();
    log.close(status);
    // The periods hold what the readable files gave; an input file that is
    // missing, unreadable or damaged, a record that could not be converted,
    // a file read only up to a message of another valid time, or a log that
    // could not be written, still makes the run end as failed.
    return status.end();
}

int run_native(const NativeProgram& program, int argc, char** argv) {
    return common::run_program(argc, argv,
                               [&](const std::vector<std::string>& arguments) { return convert(program, arguments); });
}

packed::GridConfig makndx(const LevelConfig& l) {
    packed::GridConfig c;
    c.model_type = l.model_type;
    c.grid_number = l.grid_number;
    c.vertical_coordinate = l.vertical_coordinate;
    c.grids = l.grids;
    c.grid_decimals = 2;
    c.nx = l.nx;
    c.ny = l.ny;
    c.labelled = true;
    c.repeat = 20;
    const float surface = l.vertical_coordinate == 2 ? 0.0f : 1.0f;
    c.levels.push_back({surface, packed::level_decimals(surface), {l.surface_ids.begin(), l.surface_ids.end()}});
    for (float value : l.level_values) {
        c.levels.push_back({value, packed::level_decimals(value), {l.level_ids.begin(), l.level_ids.end()}});
    }
    return c;
}

std::string record_line(int level, int row, std::string_view id, int native_level, int p1, int p2) {
    return platform::fmt::Line()
        .X(1)
        .I(level, 5)
        .I(row, 5)
        .X(1)
        .A(id, 4)
        .X(1)
        .I(native_level, 5)
        .I(p1, 5)
        .I(p2, 5)
        .str();
}

int nint(float value) {
    // Values beyond the range of int (or not a number) give its ends, which
    // every caller's range check refuses.
    if (!(std::fabs(value) < 2.0e9f)) return value > 0.0f ? std::numeric_limits<int>::max() : std::numeric_limits<int>::min();
    return static_cast<int>(std::lround(value));
}

int nint(double value) {
    if (!(std::fabs(value) < 2.0e9)) return value > 0.0 ? std::numeric_limits<int>::max() : std::numeric_limits<int>::min();
    return static_cast<int>(std::lround(value));
}

long long check_output_area(const projection::Parmap& map, int nxp, int nyp,
                            const std::function<bool(int, int)>& outside, common::RunLog& log) {
    long long count = 0;
    for (int j = 1; j <= nyp; ++j) {
        for (int i = 1; i <= nxp; ++i) count += outside(i, j) ? 1 : 0;
    }
    const long long points = static_cast<long long>(nxp) * nyp;
    if (2 * (points - count) < points) {
        float lat1 = 0, lon1 = 0, lat2 = 0, lon2 = 0;
        projection::cxy2ll(map, 1.0f, 1.0f, lat1, lon1);
        projection::cxy2ll(map, static_cast<float>(nxp), static_cast<float>(nyp), lat2, lon2);
        throw log.logged(Stop::plain(1)
                             .line("Output grid lies outside the input domain:", count, "of", points, "points outside")
                             .line("Output grid corners (lat,lon):", lat1, lon1, lat2, lon2));
    }
    return count;
}

long long check_output_area(const projection::Parmap& map, int nxp, int nyp, const projection::Stageg& grid,
                            common::RunLog& log) {
    return check_output_area(
        map, nxp, nyp,
        [&](int i, int j) {
            float lat = 0, lon = 0;
            projection::cxy2ll(map, static_cast<float>(i), static_cast<float>(j), lat, lon);
            const auto mass = projection::ll2gmp(grid, lat, lon);
            return !mass || mass->i < 1 || mass->i > grid.nxe || mass->j < 1 || mass->j > grid.nye;
        },
        log);
}

void report_outside(long long outside, long long points, common::RunLog& log) {
    if (outside <= 0) return;
    for (const std::string& line : {std::string("WARNING: some output points outside of the input grid!"),
                                    platform::message_line(outside, " points outside of grid, out of ", points)}) {
        common::say_line(line, &log);
    }
}

void log_corner_points(common::RunLog& log, int nxe, int nye,
                       const std::function<std::pair<double, double>(int, int)>& at) {
    log.write("Input grid mass corner points ...");
    for (const bool latitude : {true, false}) {
        const std::string name = latitude ? "LAT" : "LON";
        auto value = [&](int i, int j) { return latitude ? at(i, j).first : at(i, j).second; };
        log.write(platform::fmt::Line()
                      .A(" " + name + "(1,JM)=")
                      .E(value(1, nye), 10, 4)
                      .A("  " + name + "(IM,JM)=")
                      .E(value(nxe, nye), 10, 4)
                      .str());
        log.write(platform::fmt::Line()
                      .A(" " + name + "(1,1) =")
                      .E(value(1, 1), 10, 4)
                      .A("  " + name + "(IM,1) =")
                      .E(value(nxe, 1), 10, 4)
                      .str());
    }
}

}  // namespace native
