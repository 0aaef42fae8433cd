#include "kaltrim_input.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>
#include <optional>

#include "common/options.h"
#include "platform/fixed_format.h"
#include "platform/process.h"
#include "platform/units.h"

namespace nongrib::kaltrim {
namespace {

namespace fmt = platform::fmt;

// Output levels asked for beyond those the input holds.
[[noreturn]] void levels_unavailable(int levels, int nz) {
    throw platform::Stop::numbered(999)
        .line("ERROR - Number of levels is greater than available", levels, nz);
}

std::optional<int> to_int(std::optional<long long> v) {
    if (!v || *v < std::numeric_limits<int>::min() || *v > std::numeric_limits<int>::max()) return std::nullopt;
    return static_cast<int>(*v);
}

std::optional<float> to_float(std::optional<double> v) {
    if (!v || !std::isfinite(*v) || std::fabs(*v) > std::numeric_limits<float>::max()) return std::nullopt;
    return static_cast<float>(*v);
}

constexpr std::array<std::string_view, 12> kMonthNames{"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                                       "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

std::string lower_case(std::string_view text) {
    std::string lower(text);
    for (char& c : lower)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return lower;
}

// Month number of a three-letter name in any case; 0 for any other text.
int month_number(std::string_view name) {
    const std::string lower = lower_case(name);
    const auto it = std::find_if(kMonthNames.begin(), kMonthNames.end(),
                                 [&](std::string_view month) { return lower_case(month) == lower; });
    return it == kMonthNames.end() ? 0 : static_cast<int>(it - kMonthNames.begin()) + 1;
}

// The first blank-separated word of a line, in lower case.
std::string first_word(const std::string& line) {
    const std::size_t begin = line.find_first_not_of(" \t");
    if (begin == std::string::npos) return {};
    const std::size_t end = line.find_first_of(" \t", begin);
    return lower_case(line.substr(begin, end == std::string::npos ? std::string::npos : end - begin));
}

// The control file read line by line; every field fault names the file and the line.
class ControlReader {
public:
    explicit ControlReader(const std::string& name) : name_(name) {
        file_ = platform::TextFile::open(name, platform::TextFile::Mode::Read);
        if (!file_) fail(platform::message_line("Unable to open control file:", name));
    }

    std::optional<std::string> next() {
        auto line = file_->read_line();
        if (line) {
            ++line_number_;
            line_ = *line;
        }
        return line;
    }

    // The next line, which must exist.
    std::string expect(std::string_view what) {
        auto line = next();
        if (!line)
            fail(platform::message_line("Control file ends before", what, "is complete:", name_),
                 platform::message_line("  Lines read:", line_number_));
        return *line;
    }

    int line_number() const { return line_number_; }

    int integer(int first, int last, std::string_view what) const {
        const auto v = to_int(fmt::read_I(fmt::columns(line_, first, last)));
        if (!v) bad_field(what, first, last);
        return *v;
    }

    float real(int first, int last, std::string_view what) const {
        const auto v = to_float(fmt::read_F(fmt::columns(line_, first, last), 6));
        if (!v) bad_field(what, first, last);
        return *v;
    }

    const std::string& name() const { return name_; }

private:
    [[noreturn]] void bad_field(std::string_view what, int first, int last) const {
        fail(platform::message_line("Unable to read", what, "from control file:", name_),
             platform::message_line("  Line", line_number_, "columns", first, "to", last, ":", line_));
    }

    std::string name_;
    std::unique_ptr<platform::TextFile> file_;
    std::string line_;
    int line_number_ = 0;
};

// The A,B file read as free-form numbers separated by blanks or commas;
// every read starts on a new line and may continue over the following ones.
class NumberListReader {
public:
    explicit NumberListReader(const std::string& name) : name_(name) {
        if (!platform::file_exists(name))
            fail(platform::message_line("A,B coordinate file not found:", name));
        file_ = platform::TextFile::open(name, platform::TextFile::Mode::Read);
        if (!file_) fail(platform::message_line("Unable to open A,B coordinate file:", name));
    }

    std::vector<double> read(std::size_t count, std::string_view what) {
        std::vector<double> values;
        while (values.size() < count) {
            auto line = file_->read_line();
            if (!line)
                fail(platform::message_line("A,B coordinate file ends before", what, "is complete:", name_),
                     platform::message_line("  Lines read:", line_number_));
            ++line_number_;
            for (const std::string& token : split(*line)) {
                if (values.size() == count) break;  // the rest of the line is not read
                const auto v = fmt::read_F(token, 0);
                if (!v || !std::isfinite(*v))
                    fail(platform::message_line("Unable to read", what, "from A,B coordinate file:", name_),
                         platform::message_line("  Line", line_number_, ":", *line));
                values.push_back(*v);
            }
        }
        return values;
    }

    [[noreturn]] void out_of_range(std::string_view what) const {
        fail(platform::message_line("Value of", what, "out of range in A,B coordinate file:", name_),
             platform::message_line("  Line", line_number_));
    }

private:
    static std::vector<std::string> split(const std::string& line) {
        std::vector<std::string> tokens;
        std::string token;
        for (const char ch : line) {
            if (ch == ' ' || ch == ',' || ch == '\t') {
                if (!token.empty()) tokens.push_back(std::move(token));
                token.clear();
            } else {
                token += ch;
            }
        }
        if (!token.empty()) tokens.push_back(std::move(token));
        return tokens;
    }

    std::string name_;
    std::unique_ptr<platform::TextFile> file_;
    int line_number_ = 0;
};

// Level values listed after a "levels" zdef line: NZ values, five to a line
// in 12-column fields; the first LEVELS are kept.
std::vector<float> read_listed_levels(ControlReader& reader, int nz, int levels) {
    if (nz < levels) levels_unavailable(levels, nz);
    std::vector<float> kept;
    kept.reserve(static_cast<std::size_t>(levels));
    for (int read = 0; read < nz;) {
        reader.expect("the zdef level values");
        for (int field = 0; field < 5 && read < nz; ++field, ++read) {
            const float value = reader.real(12 * field + 1, 12 * field + 12, "a zdef level value");
            if (read < levels) kept.push_back(value);
        }
    }
    return kept;
}

// Hybrid level values from the A,B file: its level count must equal NZ and
// cover the output levels.
std::vector<float> read_hybrid_levels(const std::string& ab_file, int nz, int levels) {
    NumberListReader reader(ab_file);
    const double count = reader.read(2, "the number of levels")[1];
    if (count != std::floor(count) || std::fabs(count) > std::numeric_limits<int>::max())
        reader.out_of_range("the number of levels");
    const int ab_levels = static_cast<int>(count);
    if (ab_levels != nz) {
        throw platform::Stop::numbered(998)
            .line("ERROR - Number of levels in control file", nz)
            .line("        and ABfile are not equal", ab_levels);
    }
    if (nz < levels) levels_unavailable(levels, nz);

    std::vector<float> values;
    values.reserve(static_cast<std::size_t>(levels));
    for (int k = 1; k <= levels; ++k) {
        const auto pair = reader.read(2, "an A,B pair");
        // Bounds that keep the rounding below within integer range.
        if (std::fabs(pair[0]) > 1.0e8) reader.out_of_range("A");
        if (std::fabs(pair[1]) > 1.0e4) reader.out_of_range("B");
        values.push_back(hybrid_level_value(static_cast<float>(pair[0]), static_cast<float>(pair[1]), k == 1));
    }
    return values;
}

}  // namespace

Settings parse_settings(const std::vector<std::string>& args) {
    // The model identification keeps its first four characters, blank padded.
    const auto model = [](Settings& settings, const common::Value& value) {
        settings.model = value.text.substr(0, 4);
        settings.model.resize(4, ' ');
    };
    static const common::OptionTable<Settings> table{
        {'i', common::Field::text, &Settings::control_file},
        {'b', common::Field::text, &Settings::binary_file},
        {'o', common::Field::text, &Settings::packed_file},
        {'k', common::Field::integer, &Settings::levels, {.width = 10, .low = 1, .high = kMaxLevelLines - 1}},
        {'c', common::Field::text, &Settings::ab_file},
        {'m', common::Field::text, model},
    };
    return table.scan(args);
}

void write_usage() {
    for (const char* line : {"Usage: kaltrim [-options {default}]",
                             " -b[Input binary file name {gdas.bin}]",
                             " -i[Input control file name {gdas.grads.cntl}]",
                             " -o[Output PKD file name {gdas.pkd}]",
                             " -k[Number of output levels above sfc {40}]",
                             " -c[A,B coordinate file for hybrid levels {abfile}]",
                             " -m[Model identification (4-characters) {MDID}]",
                             ""})
        platform::write_stdout_line(line);
}

float hybrid_level_value(float a_pa, float b, bool lowest_level) {
    if (lowest_level && a_pa == 0.0f && b == 1.0f) b = 0.9999f;
    const long a = std::lround(a_pa / 100.0f);  // hPa, half away from zero
    float b_rounded;
    if (a > 100)
        b_rounded = static_cast<float>(std::lround(b * 100.0f)) / 100.0f;
    else if (a > 10)
        b_rounded = static_cast<float>(std::lround(b * 1000.0f)) / 1000.0f;
    else
        b_rounded = static_cast<float>(std::lround(b * 10000.0f)) / 10000.0f;
    return static_cast<float>(a) + b_rounded;
}

ControlDescription read_control_file(const Settings& settings) {
    ControlReader reader(settings.control_file);
    ControlDescription desc;
    bool have_zdef = false;
    bool have_tdef = false;

    while (auto line = reader.next()) {
        const std::string keyword = line->substr(0, line->find(' '));
        if (keyword == "xdef" || keyword == "ydef") {
            Axis& axis = keyword == "xdef" ? desc.x : desc.y;
            axis.count = reader.integer(5, 10, "the " + keyword + " count");
            axis.first = reader.real(18, 29, "the " + keyword + " start");
            axis.step = reader.real(30, 41, "the " + keyword + " spacing");
        } else if (keyword == "zdef") {
            have_zdef = true;
            desc.nz = reader.integer(5, 10, "the zdef count");
            if (fmt::columns(*line, 12, 17) == "levels") {
                desc.level_values = read_listed_levels(reader, desc.nz, settings.levels);
                desc.vertical_coordinate = 1;
            } else {
                desc.level_values = read_hybrid_levels(settings.ab_file, desc.nz, settings.levels);
                desc.vertical_coordinate = 4;
            }
        } else if (keyword == "tdef") {
            have_tdef = true;
            const int times = reader.integer(5, 10, "the tdef count");
            if (times > 1) {
                throw platform::Stop::plain(1)
                    .line("Only one time period supported:", times);
            }
            desc.hour = reader.integer(19, 20, "the tdef hour");
            desc.day = reader.integer(22, 23, "the tdef day");
            const std::string month = fmt::columns(*line, 24, 26);
            desc.month = month_number(month);
            if (desc.month == 0)
                fail(platform::message_line("Unknown month name", month, "in control file:", reader.name()),
                     platform::message_line("  Line", reader.line_number(), "columns 24 to 26 :", *line));
            desc.year = reader.integer(27, 30, "the tdef year") % 100;
        } else if (keyword == "vars") {
            const int count = reader.integer(5, 10, "the number of variables");
            if (count > kMaxVariables)
                fail(platform::message_line("Too many variables in control file:", count),
                     platform::message_line("  Maximum number of variables:", kMaxVariables));
            if (count < 0) fail(platform::message_line("Invalid number of variables in control file:", count));
            desc.variables.clear();
            for (int i = 0; i < count; ++i) {
                const std::string entry = reader.expect("the vars list");
                if (first_word(entry) == "endvars")
                    fail(platform::message_line("The vars list ends after", i, "of the", count,
                                                "variables it announces in control file:", reader.name()),
                         platform::message_line("  Line", reader.line_number(), ":", entry));
                ListedVariable var;
                var.name = fmt::columns(entry, 1, 3);
                var.level_count = reader.integer(5, 7, "a variable's level count");
                if (var.level_count < 0)
                    fail(platform::message_line("Invalid level count of variable", var.name, ":", var.level_count));
                // Names in any case, as GrADS reads them.
                for (std::size_t code = 0; code < kVariables.size(); ++code)
                    if (lower_case(kVariables[code].input_name) == lower_case(var.name))
                        var.code = static_cast<int>(code) + 1;
                const bool repeated = var.code != 0 && std::any_of(desc.variables.begin(), desc.variables.end(),
                                                                   [&](const ListedVariable& v) { return v.code == var.code; });
                if (repeated)
                    fail(platform::message_line("Variable listed twice in control file:", var.name),
                         platform::message_line("  Line", reader.line_number(), ":", entry));
                desc.variables.push_back(var);
            }
            // The list is closed by its endvars line.
            const std::string end = reader.expect("the vars list");
            if (first_word(end) != "endvars")
                fail(platform::message_line("No endvars line after the", count,
                                            "variables the vars list announces in control file:", reader.name()),
                     platform::message_line("  Line", reader.line_number(), ":", end));
        }
    }

    const std::string& name = reader.name();
    if (!have_zdef) fail(platform::message_line("No zdef line in control file:", name));
    if (!have_tdef) fail(platform::message_line("No tdef line in control file:", name));
    if (desc.x.count < 1 || desc.y.count < 1)
        fail(platform::message_line("Invalid grid size in control file:", name),
             platform::message_line("  NX, NY:", desc.x.count, desc.y.count));
    if (desc.x.count > kMaxGridSize || desc.y.count > kMaxGridSize)
        fail(platform::message_line("Exceedes dimensions: NX, NY", desc.x.count, desc.y.count),
             platform::message_line("  Maximum points per row and rows:", kMaxGridSize));
    if (std::none_of(desc.variables.begin(), desc.variables.end(), [](const ListedVariable& v) { return v.code != 0; }))
        fail(platform::message_line("No variable to convert in control file:", name));
    return desc;
}

}  // namespace nongrib::kaltrim
