// The native-grid converter driver: command line, log file, the file loop
// and the record scan shared by the programs of the family.
#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>
#include <limits>
#include <new>

#include "common/run.h"
#include "native.h"
#include "platform/fixed_format.h"
#include "platform/units.h"

namespace native {

namespace {

using platform::Stop;

constexpr int kLogUnit = 50;
constexpr int kDataUnit = 20;
// The largest message a 3-octet length can declare: the message buffer
// grows to the length of any message met.
constexpr std::size_t kLargestMessage = 0xFFFFFF;
// The message buffer of the record loop before its first enlargement.
constexpr std::int64_t kFirstBuffer = 8;

const char* const kRule = "------------------------------------";

[[noreturn]] void bad_value(const std::string& argument) {
    throw Stop::numbered(999).line("Option value does not read: ", argument);
}

// -g: four numbers separated by commas or blanks.
std::array<float, 4> read_limits(const std::string& argument) {
    std::array<float, 4> values{};
    const std::string_view text = std::string_view(argument).substr(2);
    std::size_t at = 0;
    auto skip_blanks = [&] {
        while (at < text.size() && (text[at] == ' ' || text[at] == '\t')) ++at;
    };
    for (std::size_t k = 0; k < values.size(); ++k) {
        skip_blanks();
        if (k > 0 && at < text.size() && text[at] == ',') {
            ++at;
            skip_blanks();
        }
        if (at < text.size() && text[at] == '+') ++at;
        const char* first = text.data() + at;
        const auto [end, error] = std::from_chars(first, text.data() + text.size(), values[k]);
        if (error != std::errc() || end == first || !std::isfinite(values[k])) bad_value(argument);
        at = static_cast<std::size_t>(end - text.data());
    }
    skip_blanks();
    if (at != text.size()) bad_value(argument);
    return values;
}

// -v, -x, -a: the third character read as a one-column integer (a blank or
// nothing is 0), limited to lo..hi.
int read_digit(const std::string& argument, int lo, int hi) {
    int value = 0;
    if (argument.size() > 2 && argument[2] != ' ') {
        if (!std::isdigit(static_cast<unsigned char>(argument[2]))) bad_value(argument);
        value = argument[2] - '0';
    }
    return std::clamp(value, lo, hi);
}

}  // namespace

Options parse_options(const CommandLine& cl, const std::vector<std::string>& arguments) {
    Options o;
    o.glimit = cl.glimit;
    o.vres = cl.vres;
    if (cl.positional) {
        o.files.assign(arguments.rbegin(), arguments.rend());
        return o;
    }
    std::vector<std::string> reversed_files;
    for (auto it = arguments.rbegin(); it != arguments.rend(); ++it) {
        const std::string& arg = *it;
        if (arg.size() < 2 || arg[0] != '-') continue;
        switch (std::tolower(static_cast<unsigned char>(arg[1]))) {
            case 'i':
            case 's':
                reversed_files.push_back(arg.substr(2));
                break;
            case 'g':
                o.glimit = read_limits(arg);
                break;
            case 'p':
                if (arg.size() > 2 && (arg[2] == 'p' || arg[2] == 'P')) o.popt = 1;
                if (arg.size() > 2 && (arg[2] == 'd' || arg[2] == 'D')) o.popt = 2;
                break;
            case 'a':
                if (cl.accumulation_option) o.nacc = read_digit(arg, 1, 1);
                break;
            case 'v':
                o.vres = read_digit(arg, 1, 4);
                break;
            case 'x':
                o.xopt = read_digit(arg, 1, 2);
                break;
            default:
                break;
        }
    }
    if (reversed_files.size() > cl.max_files) {
        throw Stop::numbered(999)
            .line("Too many input files: ", reversed_files.size())
            .line("Input files allowed: ", cl.max_files);
    }
    o.files.assign(reversed_files.rbegin(), reversed_files.rend());
    return o;
}

Log::Log(const std::string& path) {
    auto file = platform::TextFile::open(path, platform::TextFile::Mode::Write);
    if (!file) throw Stop::plain(1).line("Unable to open the log file: ", path);
    platform::units().attach(kLogUnit, std::move(file));
}

void Log::write(const std::string& line) {
    if (auto* file = platform::units().get<platform::TextFile>(kLogUnit)) file->write_line(line);
}

common::OutputFile& Run::open_output(const std::string& config_file, const std::string& data_file,
                                     const packed::GridConfig& config) {
    output_ = std::make_unique<common::OutputFile>(kDataUnit, data_file);
    // A grid that cannot be set up (too small for its header, say) leaves no
    // configuration file behind.
    output_->set_up(config_file, config);
    log_.line("Set grid from pakset: ", output_->nx(), output_->ny(), output_->nz());
    output_->open_data_file();
    return *output_;
}

void Run::write(std::span<const float> field, std::string_view id, int level, const grib::ValidTime& t) {
    output_->write(field, id, level, {t.year, t.month, t.day, t.hour, t.minute, t.forecast_hour});
    ++krec_;
    ++fields_in_file_;
}

int Run::decode(const Record& record, grib::GribField& field) {
    field.kpds = record.header.kpds;
    field.kgds = record.header.kgds;
    field.kptr = record.header.kptr;
    int status = 0;
    grib::grbdec(record.scan.message(), field.kpds, field.kgds, field.kbms(), field.values, field.kptr, status);
    return status;
}

void Run::end_with(Stop stop) {
    if (!final_stop_) final_stop_ = std::move(stop);
}

// The file loop and the record scan.
class Driver {
public:
    Driver(const NativeProgram& program, const Options& options, Log& log)
        : program_(program.make_program(options)), run_(options, log), log_current_time_(program.log_current_time) {}

    int convert_files();

private:
    // The record loop over one file: 0 at its end, 1 at a record of another
    // valid time than the run's (the rest of the file is not read).
    int xtract(grib::GribScanner& scan);
    bool same_time(const grib::ValidTime& t) const {
        return t.year == time_.year && t.month == time_.month && t.day == time_.day && t.hour == time_.hour;
    }

    std::unique_ptr<Program> program_;
    Run run_;
    bool log_current_time_;
    grib::GribField header_{1};
    grib::ValidTime time_;
    bool set_up_ = false;
    std::int64_t buffer_size_ = kFirstBuffer;
};

int Driver::xtract(grib::GribScanner& scan) {
    while (scan.next()) {
        const std::int64_t length = scan.length();
        if (length > buffer_size_) {
            run_.log().line("Buffer allocation: ", length);
            buffer_size_ = length;
        }
        bool whole = false;
        try {
            whole = scan.read();
        } catch (const std::bad_alloc&) {
            throw Stop::numbered(999).line("Buffer allocation error: ", 1, length);
        }
        // Every message is read whole; one cut short ends the file (the
        // scan has said so).
        if (!whole) break;

        int status = 0;
        grib::grbhdr(scan.message(), header_.kpds, header_.kgds, header_.kbms(), header_.values, header_.kptr, status);
        if (status != 0) {
            platform::say("Error GRBHDR: ", status);
            platform::say("Record skipped: file", scan.path(), "byte offset", scan.offset());
            run_.mark_failed();
            continue;
        }

        const grib::ValidTime time = grib::valid_time(header_.kpds);
        if (run_.krec() == 0) {
            if (log_current_time_) run_.log().line("Current time:", time.year, time.month, time.day, time.hour);
            time_ = time;
        } else if (!same_time(time)) {
            return 1;
        }

        const Record record{scan, header_, time};
        if (!set_up_) {
            program_->set_up(record, run_);
            set_up_ = true;
        }
        program_->process(record, run_);
    }
    return 0;
}

int Driver::convert_files() {
    const Options& options = run_.options();
    for (const std::string& name : options.files) {
        run_.fields_in_file_ = 0;
        if (!platform::file_exists(name)) {
            platform::say("File not found:", name);
            run_.mark_failed();
        } else {
            grib::GribScanner scan(name, kLargestMessage);
            if (!scan.is_open()) {
                // fcopen has said why; the file is passed over.
                run_.mark_failed();
            } else {
                platform::say("Started processing: ", name);
                const int ierr = xtract(scan);
                if (ierr != 0) platform::say("Error from XTRACT: ", ierr);
                if (scan.damaged()) run_.mark_failed();
            }
        }
        program_->end_file(run_);
        // Each file that wrote fields is one time period; a file that wrote
        // none leaves the period before it as it is.
        if (run_.fields_in_file() > 0) {
            run_.output().close_period();
        } else {
            run_.log().line("No field written from file:", name);
        }
    }

    if (run_.krec() == 0) {
        if (run_.output_) run_.output_->discard();
        std::string names;
        for (const std::string& name : options.files) names += " " + name;
        platform::say("No wanted GRIB message was converted from the input files:" + names);
        if (run_.final_stop_) throw *run_.final_stop_;
        return 1;
    }
    run_.output().finish();
    if (run_.final_stop_) throw *run_.final_stop_;
    return run_.failed_ ? 1 : 0;
}

int convert(const NativeProgram& program, const std::vector<std::string>& arguments) {
    const CommandLine& cl = program.command_line;
    if (arguments.empty()) {
        for (std::string_view line : cl.usage) platform::say(line);
        return 0;
    }
    const Options options = parse_options(cl, arguments);

    Log log(std::string(program.log_file));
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

    Driver driver(program, options, log);
    return driver.convert_files();
}

int run_native(const NativeProgram& program, int argc, char** argv) {
    return common::run_program(argc, argv,
                               [&](const std::vector<std::string>& arguments) { return convert(program, arguments); });
}

int level_decimals(float value) {
    if (!(value >= 1.0f)) return 5;
    if (value < 10.0f) return 4;
    if (value < 100.0f) return 3;
    if (value < 1000.0f) return 2;
    return 1;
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
    c.levels.push_back({surface, level_decimals(surface), {l.surface_ids.begin(), l.surface_ids.end()}});
    for (float value : l.level_values) {
        c.levels.push_back({value, level_decimals(value), {l.level_ids.begin(), l.level_ids.end()}});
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

void log_corner_points(Log& log, int nxe, int nye, const std::function<std::pair<double, double>(int, int)>& at) {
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
