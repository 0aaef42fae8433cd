// kaltrim's GrADS control file, read as GrADS reads it: a record per line,
// its keyword in any case, its fields separated by blanks or tabs, numbers
// as written. What the conversion cannot honour exactly is refused with the
// line it stands on; what does not describe the data is passed over.
#include <algorithm>
#include <bit>
#include <charconv>
#include <cmath>
#include <limits>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "calendar/calendar.h"
#include "kaltrim_input.h"
#include "platform/process.h"
#include "platform/units.h"

namespace nongrib::kaltrim {
namespace {

using platform::message_line;

std::string lower_case(std::string_view text) {
    std::string lower(text);
    for (char& c : lower)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return lower;
}

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// A whole number as written (an optional sign, then digits only).
std::optional<long long> whole_number(std::string_view text) {
    if (!text.empty() && text.front() == '+') text.remove_prefix(1);
    long long value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (text.empty() || error != std::errc{} || end != text.data() + text.size()) return std::nullopt;
    return value;
}

// A real number as written (sign, digits, decimal point, exponent); not a
// finite number is no number.
std::optional<double> real_number(std::string_view text) {
    if (!text.empty() && text.front() == '+') text.remove_prefix(1);
    if (text.empty() || !(is_digit(text.front()) || text.front() == '.' || text.front() == '-')) return std::nullopt;
    double value = 0.0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc{} || end != text.data() + text.size() || !std::isfinite(value)) return std::nullopt;
    return value;
}

// One record of the control file: its line number, its text and its
// blank- or tab-separated words.
struct Line {
    int number = 0;
    std::string text;
    std::vector<std::string> words;

    std::string_view word(std::size_t n) const { return n < words.size() ? std::string_view(words[n]) : ""; }
    std::string keyword() const { return lower_case(word(0)); }
};

std::vector<std::string> split_words(std::string_view text) {
    std::vector<std::string> words;
    std::size_t pos = 0;
    while (true) {
        pos = text.find_first_not_of(" \t\r", pos);
        if (pos == std::string_view::npos) break;
        const std::size_t end = std::min(text.find_first_of(" \t\r", pos), text.size());
        words.emplace_back(text.substr(pos, end - pos));
        pos = end;
    }
    return words;
}

// The control file line by line; every fault names the file and the line.
class ControlReader {
public:
    explicit ControlReader(const std::string& name) : name_(name) {
        file_ = platform::TextFile::open(name, platform::TextFile::Mode::Read);
        if (!file_) fail(message_line("Unable to open control file:", name));
    }

    // The next record: blank lines, comments (a "*" first) and attribute
    // lines (a "@" first) are passed over, as GrADS passes them over; a
    // list of levels goes on on the very next line (every_line).
    std::optional<Line> next(bool every_line = false) {
        while (auto text = file_->read_line()) {
            ++line_number_;
            Line line{line_number_, *text, split_words(*text)};
            if (!every_line &&
                (line.words.empty() || line.words[0].front() == '*' || line.words[0].front() == '@'))
                continue;
            return line;
        }
        return std::nullopt;
    }

    // The next record (or line), which must exist.
    Line expect(std::string_view what, bool every_line = false) {
        auto line = next(every_line);
        if (!line)
            fail(message_line("Control file ends before", what, "is complete:", name_),
                 message_line("  Lines read:", line_number_));
        return *line;
    }

    const std::string& name() const { return name_; }

    // What the conversion cannot honour exactly: "WHAT in control file: F",
    // then the line.
    [[noreturn]] void refuse(const Line& line, const std::string& what) const {
        fail(message_line(what, "in control file:", name_), message_line("  Line", line.number, ":", line.text));
    }

    [[noreturn]] void unreadable(const Line& line, std::string_view what) const {
        fail(message_line("Unable to read", what, "from control file:", name_),
             message_line("  Line", line.number, ":", line.text));
    }

    int integer(const Line& line, std::size_t word, std::string_view what) const {
        const auto v = whole_number(line.word(word));
        if (!v || *v < std::numeric_limits<int>::min() || *v > std::numeric_limits<int>::max()) unreadable(line, what);
        return static_cast<int>(*v);
    }

    double real(const Line& line, std::size_t word, std::string_view what) const {
        const auto v = real_number(line.word(word));
        if (!v) unreadable(line, what);
        return *v;
    }

    // A real that the fields and the configuration hold as a 4-byte real.
    float single(const Line& line, std::size_t word, std::string_view what) const {
        const double v = real(line, word, what);
        if (std::fabs(v) > std::numeric_limits<float>::max()) unreadable(line, what);
        return static_cast<float>(v);
    }

    // `count` numbers from word `from` of line on, continued over the lines
    // that follow (any number to a line); the rest of the last line is not
    // read, as GrADS does not read it.
    std::vector<double> numbers(const Line& line, std::size_t from, int count, std::string_view what) {
        std::vector<double> values;
        Line current = line;
        std::size_t word = from;
        while (static_cast<int>(values.size()) < count) {
            if (word >= current.words.size()) {
                current = expect(what, /*every_line=*/true);
                word = 0;
                if (current.words.empty()) unreadable(current, what);
            }
            values.push_back(real(current, word++, what));
        }
        return values;
    }

private:
    std::string name_;
    std::unique_ptr<platform::TextFile> file_;
    int line_number_ = 0;
};

constexpr std::array<std::string_view, 12> kMonthNames{"jan", "feb", "mar", "apr", "may", "jun",
                                                       "jul", "aug", "sep", "oct", "nov", "dec"};

// A time in GrADS's syntax: [hh[:mm]Z][dd]mmmyyyy, in any case; a year of
// two digits is 1950 to 2049, any other is the year as written.
struct GradsTime {
    int hour = 0, minute = 0, day = 1, month = 0, year = 0;
    std::string month_name;  // as written
};

enum class TimeSyntax { ok, unknown_month, not_a_time };

TimeSyntax parse_time(std::string_view token, GradsTime& t) {
    const std::string s = lower_case(token);
    std::size_t pos = 0;
    // A run of 1 to `most` digits at pos.
    const auto digits = [&](std::size_t most, int& value) {
        std::size_t n = 0;
        value = 0;
        while (pos < s.size() && is_digit(s[pos]) && n < most) value = value * 10 + (s[pos++] - '0'), ++n;
        return n;
    };
    if (const std::size_t z = s.find('z'); z != std::string::npos) {
        if (digits(2, t.hour) == 0) return TimeSyntax::not_a_time;
        if (pos < s.size() && s[pos] == ':') {
            ++pos;
            if (digits(2, t.minute) == 0) return TimeSyntax::not_a_time;
        }
        if (pos != z) return TimeSyntax::not_a_time;
        ++pos;
    }
    if (int day = 0; digits(9, day) > 0) t.day = day;
    if (s.size() < pos + 3) return TimeSyntax::not_a_time;
    const std::string month = s.substr(pos, 3);
    t.month_name = token.substr(pos, 3);
    if (!std::all_of(month.begin(), month.end(), [](char c) { return c >= 'a' && c <= 'z'; }))
        return TimeSyntax::not_a_time;
    const auto named = std::find(kMonthNames.begin(), kMonthNames.end(), month);
    pos += 3;
    const std::size_t year_digits = digits(9, t.year);
    if (year_digits == 0 || pos != s.size()) return TimeSyntax::not_a_time;
    if (named == kMonthNames.end()) return TimeSyntax::unknown_month;
    t.month = static_cast<int>(named - kMonthNames.begin()) + 1;
    if (year_digits == 2) t.year += t.year < 50 ? 2000 : 1900;
    return TimeSyntax::ok;
}

// A time increment: a whole number above 0 and its unit (mn, hr, dy, mo or
// yr, in any case; letters after the unit are not read, as GrADS does not).
bool is_time_increment(std::string_view token) {
    const std::string s = lower_case(token);
    std::size_t n = 0;
    while (n < s.size() && is_digit(s[n])) ++n;
    if (n == 0 || s.find_first_not_of('0') >= n || s.size() < n + 2) return false;
    const std::string unit = s.substr(n, 2);
    if (unit != "mn" && unit != "hr" && unit != "dy" && unit != "mo" && unit != "yr") return false;
    return std::all_of(s.begin() + static_cast<std::ptrdiff_t>(n), s.end(), [](char c) { return c >= 'a' && c <= 'z'; });
}

// A 365-day calendar has no 29 February.
int days_in_month(int year, int month, bool calendar_365) {
    return calendar_365 && month == 2 ? 28 : calendar::days_in_month(year, month);
}

// The years the packed labels (two digits) and the calendar routines tell
// apart.
constexpr int kFirstYear = 1900;
constexpr int kLastYear = 2099;

// Spacing of an axis given as levels: the grid configuration writes its
// values with two decimals, so the values must lie within half of its last
// decimal of the evenly spaced ones.
constexpr double kLevelsTolerance = 0.005;

// What a keyword does in kaltrim.
enum class Role {
    passed,    // does not describe the data as kaltrim reads it (the binary file is given by -b)
    undef,
    options,
    xdef,
    ydef,
    zdef,
    tdef,
    vars,
    header,    // bytes of the binary file before or after the values
    refused,   // describes data kaltrim does not convert
};

struct KeywordEntry {
    std::string_view name;
    Role role;
    std::string_view refusal = {};  // what a refused keyword describes
};

constexpr std::array<KeywordEntry, 22> kKeywords{{
    {"dset", Role::passed},
    {"title", Role::passed},
    {"chsub", Role::passed},
    {"index", Role::passed},
    {"stnmap", Role::passed},
    {"cachesize", Role::passed},
    {"vectorpairs", Role::passed},
    {"undef", Role::undef},
    {"options", Role::options},
    {"xdef", Role::xdef},
    {"ydef", Role::ydef},
    {"zdef", Role::zdef},
    {"tdef", Role::tdef},
    {"vars", Role::vars},
    {"fileheader", Role::header},
    {"theader", Role::header},
    {"xyheader", Role::header},
    {"xytrailer", Role::header},
    {"pdef", Role::refused, "Projected grid (pdef) not read"},
    {"dtype", Role::refused, "Data type other than flat binary (dtype) not read"},
    {"edef", Role::refused, "Ensemble dimension (edef) not read"},
    {"unpack", Role::refused, "Packed values (unpack) not read"},
}};

// Options whose words kaltrim honours; every other word is refused.
enum class Option { yrev, zrev, big_endian, little_endian, byteswapped, sequential, passed, calendar_365 };
struct OptionEntry {
    std::string_view name;
    Option option;
};
constexpr std::array<OptionEntry, 8> kOptions{{
    {"yrev", Option::yrev},
    {"zrev", Option::zrev},
    {"big_endian", Option::big_endian},
    {"little_endian", Option::little_endian},
    {"byteswapped", Option::byteswapped},
    {"sequential", Option::sequential},
    {"template", Option::passed},  // the one binary file is named by -b
    {"365_day_calendar", Option::calendar_365},
}};

class ControlParser {
public:
    explicit ControlParser(const Settings& settings) : settings_(settings), reader_(settings.control_file) {}

    ControlDescription read() {
        while (auto line = reader_.next()) record(*line);
        finish();
        return desc_;
    }

private:
    void record(const Line& line) {
        const std::string keyword = line.keyword();
        const auto entry = std::find_if(kKeywords.begin(), kKeywords.end(),
                                        [&](const KeywordEntry& k) { return k.name == keyword; });
        if (entry == kKeywords.end()) {
            if (keyword == "endvars") reader_.refuse(line, "An endvars line without its vars line");
            reader_.refuse(line, message_line("Unknown keyword", line.word(0)));
        }
        if (entry->role != Role::passed && entry->role != Role::options && !seen_.insert(keyword).second)
            reader_.refuse(line, message_line("A second", keyword, "line"));
        switch (entry->role) {
            case Role::passed:
                return;
            case Role::refused:
                reader_.refuse(line, std::string(entry->refusal));
            case Role::undef:
                desc_.undef = reader_.real(line, 1, "the undef value");
                return;
            case Role::options:
                options(line);
                return;
            case Role::xdef:
                axis(line, desc_.x);
                return;
            case Role::ydef:
                axis(line, desc_.y);
                return;
            case Role::zdef:
                zdef(line);
                return;
            case Role::tdef:
                tdef(line);
                return;
            case Role::vars:
                vars(line);
                return;
            case Role::header:
                header(line, keyword);
                return;
        }
    }

    void options(const Line& line) {
        for (std::size_t n = 1; n < line.words.size(); ++n) {
            const std::string word = lower_case(line.word(n));
            const auto entry = std::find_if(kOptions.begin(), kOptions.end(),
                                            [&](const OptionEntry& o) { return o.name == word; });
            if (entry == kOptions.end()) reader_.refuse(line, message_line("Option", line.word(n), "not read"));
            switch (entry->option) {
                case Option::yrev: desc_.layout.rows_north_first = true; break;
                case Option::zrev: desc_.layout.levels_top_first = true; break;
                case Option::big_endian: byte_order(line, std::endian::big, word); break;
                case Option::little_endian: byte_order(line, std::endian::little, word); break;
                case Option::byteswapped:
                    byte_order(line, std::endian::native == std::endian::little ? std::endian::big : std::endian::little,
                               word);
                    break;
                case Option::sequential: desc_.layout.sequential = true; break;
                case Option::passed: break;
                case Option::calendar_365: calendar_365_ = true; break;
            }
        }
    }

    // The byte order of the data; two options that disagree are refused.
    void byte_order(const Line& line, std::endian order, const std::string& word) {
        if (order_ && *order_ != order)
            reader_.refuse(line, message_line("Byte order options that disagree (" + order_word_ + ",", word + ")"));
        order_ = order;
        order_word_ = word;
        desc_.layout.swap_bytes = order != std::endian::native;
    }

    void header(const Line& line, const std::string& keyword) {
        const auto bytes = whole_number(line.word(1));
        if (!bytes) reader_.unreadable(line, "the " + keyword + " bytes");
        // Beyond a terabyte no binary file holds the data after it.
        if (*bytes < 0 || *bytes > (std::int64_t{1} << 40))
            reader_.refuse(line, message_line(keyword, "of", *bytes, "bytes not read"));
        DataLayout& l = desc_.layout;
        std::int64_t& field = keyword == "fileheader" ? l.file_header
                              : keyword == "theader"  ? l.time_header
                              : keyword == "xyheader" ? l.xy_header
                                                      : l.xy_trailer;
        field = *bytes;
    }

    // xdef or ydef: a linear axis, or levels evenly spaced to the grid
    // configuration's precision; a Gaussian axis and any other mapping are
    // refused.
    void axis(const Line& line, Axis& axis) {
        const std::string keyword = line.keyword();
        axis.count = reader_.integer(line, 1, "the " + keyword + " count");
        const std::string mapping = lower_case(line.word(2));
        if (mapping == "linear") {
            axis.first = reader_.single(line, 3, "the " + keyword + " start");
            axis.step = reader_.single(line, 4, "the " + keyword + " spacing");
            if (!(axis.step > 0.0f))
                reader_.refuse(line, message_line("The", keyword, "spacing", axis.step, "is not above 0"));
        } else if (mapping == "levels") {
            if (axis.count < 2) reader_.refuse(line, message_line(keyword, "levels of", axis.count, "values, no spacing"));
            const std::vector<double> values = reader_.numbers(line, 3, axis.count, "the " + keyword + " levels");
            const double step = (values.back() - values.front()) / static_cast<double>(axis.count - 1);
            if (!(step > 0.0)) reader_.refuse(line, message_line(keyword, "levels not increasing"));
            for (std::size_t n = 0; n < values.size(); ++n) {
                const double even = values.front() + static_cast<double>(n) * step;
                if (std::fabs(values[n] - even) > kLevelsTolerance)
                    reader_.refuse(line, message_line(keyword, "levels not evenly spaced to the grid configuration's"
                                                               " 0.01: value",
                                                      n + 1, "is", static_cast<float>(values[n]),
                                                      "where even spacing puts", static_cast<float>(even)));
            }
            if (std::fabs(values.front()) > std::numeric_limits<float>::max() ||
                std::fabs(step) > std::numeric_limits<float>::max())
                reader_.unreadable(line, "the " + keyword + " levels");
            axis.first = static_cast<float>(values.front());
            axis.step = static_cast<float>(step);
        } else if (mapping.rfind("gaus", 0) == 0) {
            reader_.refuse(line, message_line("Gaussian", keyword, "axis (" + std::string(line.word(2)) + ") not read"));
        } else {
            reader_.refuse(line, message_line(keyword, "mapping", line.word(2), "not read"));
        }
    }

    // zdef: levels listed in the control file (the first LEVELS kept), or a
    // linear axis whose levels come from the A,B file.
    void zdef(const Line& line) {
        desc_.nz = reader_.integer(line, 1, "the zdef count");
        if (desc_.nz < 1) reader_.refuse(line, message_line("A zdef of", desc_.nz, "levels"));
        const std::string mapping = lower_case(line.word(2));
        if (mapping == "levels") {
            if (desc_.nz < settings_.levels) levels_unavailable(settings_.levels, desc_.nz);
            const std::vector<double> values = reader_.numbers(line, 3, desc_.nz, "the zdef level values");
            desc_.level_values.clear();
            for (int k = 0; k < settings_.levels; ++k) {
                const double v = values[static_cast<std::size_t>(k)];
                if (std::fabs(v) > std::numeric_limits<float>::max()) reader_.unreadable(line, "a zdef level value");
                desc_.level_values.push_back(static_cast<float>(v));
            }
            desc_.vertical_coordinate = 1;
        } else if (mapping == "linear") {
            reader_.real(line, 3, "the zdef start");
            if (const double step = reader_.real(line, 4, "the zdef spacing"); !(step > 0.0))
                reader_.refuse(line, message_line("The zdef spacing", step, "is not above 0"));
            desc_.level_values = read_hybrid_levels(settings_.ab_file, desc_.nz, settings_.levels);
            desc_.vertical_coordinate = 4;
        } else {
            reader_.refuse(line, message_line("zdef mapping", line.word(2), "not read"));
        }
    }

    // tdef: one time, linear, in GrADS's time syntax; the date is checked
    // once every option is known.
    void tdef(const Line& line) {
        const int times = reader_.integer(line, 1, "the tdef count");
        if (times > 1) throw platform::Stop::plain(1).line("Only one time period supported:", times);
        if (times < 1) reader_.refuse(line, message_line("A tdef of", times, "times"));
        if (lower_case(line.word(2)) != "linear")
            reader_.refuse(line, message_line("tdef mapping", line.word(2), "not read"));
        switch (parse_time(line.word(3), time_)) {
            case TimeSyntax::ok: break;
            case TimeSyntax::unknown_month:
                reader_.refuse(line, message_line("Unknown month name", time_.month_name));
            case TimeSyntax::not_a_time: reader_.unreadable(line, "the tdef time");
        }
        if (!is_time_increment(line.word(4))) reader_.unreadable(line, "the tdef increment");
        tdef_line_ = line;
    }

    void vars(const Line& line) {
        const int count = reader_.integer(line, 1, "the number of variables");
        if (count > kMaxVariables)
            fail(message_line("Too many variables in control file:", count),
                 message_line("  Maximum number of variables:", kMaxVariables));
        if (count < 0) fail(message_line("Invalid number of variables in control file:", count));
        for (int i = 0; i < count; ++i) {
            const Line entry = reader_.expect("the vars list");
            if (entry.keyword() == "endvars")
                fail(message_line("The vars list ends after", i, "of the", count,
                                  "variables it announces in control file:", reader_.name()),
                     message_line("  Line", entry.number, ":", entry.text));
            desc_.variables.push_back(variable(entry));
        }
        // The list is closed by its endvars line.
        const Line end = reader_.expect("the vars list");
        if (end.keyword() != "endvars")
            fail(message_line("No endvars line after the", count,
                              "variables the vars list announces in control file:", reader_.name()),
                 message_line("  Line", end.number, ":", end.text));
    }

    // One vars entry: name, level count, units, description.
    ListedVariable variable(const Line& entry) {
        ListedVariable var;
        var.name = entry.word(0);
        if (var.name.find("=>") != std::string::npos)
            reader_.refuse(entry, message_line("A variable name mapping", var.name, "not read"));
        var.level_count = reader_.integer(entry, 1, "a variable's level count");
        if (var.level_count < 0)
            fail(message_line("Invalid level count of variable", var.name, ":", var.level_count));
        const std::string_view units = entry.word(2);
        if (units.empty()) reader_.unreadable(entry, "the units of variable " + var.name);
        // Units "-1,..." lay the values out otherwise (transposed, integers).
        if (units.rfind("-1,", 0) == 0)
            reader_.refuse(entry, message_line("Data layout of units", units, "not read"));
        // Names in any case, as GrADS reads them.
        const std::string name = lower_case(var.name);
        for (std::size_t code = 0; code < kVariables.size(); ++code) {
            std::string_view input = kVariables[code].input_name;
            input = input.substr(0, input.find(' '));
            if (lower_case(input) == name) var.code = static_cast<int>(code) + 1;
        }
        const bool repeated = var.code != 0 && std::any_of(desc_.variables.begin(), desc_.variables.end(),
                                                           [&](const ListedVariable& v) { return v.code == var.code; });
        if (repeated)
            fail(message_line("Variable listed twice in control file:", var.name),
                 message_line("  Line", entry.number, ":", entry.text));
        return var;
    }

    void finish() {
        const std::string& name = reader_.name();
        if (desc_.nz == 0) fail(message_line("No zdef line in control file:", name));
        if (!tdef_line_) fail(message_line("No tdef line in control file:", name));
        check_date(*tdef_line_);
        if (desc_.x.count < 1 || desc_.y.count < 1)
            fail(message_line("Invalid grid size in control file:", name),
                 message_line("  NX, NY:", desc_.x.count, desc_.y.count));
        if (desc_.x.count > kMaxGridSize || desc_.y.count > kMaxGridSize)
            fail(message_line("Exceedes dimensions: NX, NY", desc_.x.count, desc_.y.count),
                 message_line("  Maximum points per row and rows:", kMaxGridSize));
        if (std::none_of(desc_.variables.begin(), desc_.variables.end(),
                         [](const ListedVariable& v) { return v.code != 0; }))
            fail(message_line("No variable to convert in control file:", name));
    }

    void check_date(const Line& line) {
        const GradsTime& t = time_;
        const bool possible = t.hour <= 23 && t.minute <= 59 && t.day >= 1 &&
                              t.day <= days_in_month(t.year, t.month, calendar_365_);
        if (!possible) reader_.refuse(line, message_line("Impossible tdef date", line.word(3)));
        if (t.year < kFirstYear || t.year > kLastYear)
            reader_.refuse(line, message_line("tdef year", t.year, "outside", kFirstYear, "to", kLastYear));
        desc_.year = t.year % 100;
        desc_.month = t.month;
        desc_.day = t.day;
        desc_.hour = t.hour;
        desc_.minute = t.minute;
    }

    const Settings& settings_;
    ControlReader reader_;
    ControlDescription desc_;
    std::set<std::string> seen_;
    std::optional<std::endian> order_;
    std::string order_word_;
    bool calendar_365_ = false;
    GradsTime time_;
    std::optional<Line> tdef_line_;
};

}  // namespace

std::optional<std::int64_t> DataLayout::values_offset(std::int64_t record, std::int64_t value_bytes) const {
    // Every length below is far within 64 bits (headers of at most a
    // terabyte, records of at most 4e8 bytes); only the record's place may
    // not be.
    const std::int64_t marker = sequential ? 4 : 0;  // a length before and one after every framed record
    const std::int64_t start = file_header + (time_header > 0 ? time_header + 2 * marker : 0);
    const std::int64_t block = framed_length(value_bytes) + 2 * marker;
    std::int64_t before = 0;
    std::int64_t offset = 0;
    if (record < 1 || __builtin_mul_overflow(record - 1, block, &before) ||
        __builtin_add_overflow(start + marker + xy_header, before, &offset))
        return std::nullopt;
    return offset;
}

bool is_undefined(float value, double undef) {
    const double tolerance = std::fabs(undef) * 1e-5;
    const double v = value;
    return v >= undef - tolerance && v <= undef + tolerance;
}

ControlDescription read_control_file(const Settings& settings) { return ControlParser(settings).read(); }

}  // namespace nongrib::kaltrim
