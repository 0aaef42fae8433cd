/*
 * Reads kaltrim's command-line settings through an option table, writes its usage text, and turns
 * the A,B coordinate file into hybrid level values. read_hybrid_levels takes the file's level
 * count from the second number of its first read and checks it against NZ and the requested
 * LEVELS. It then reads one A,B pair per output level, and hybrid_level_value turns each pair into
 * a level value. NumberListReader keeps one line count across all its reads, so each failure names
 * the line reached. Every fault ends the run through fail or a numbered stop.
 */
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

    // Takes whole lines until count numbers are collected. Numbers after the last one needed on a
    // line are dropped, so each read starts on a fresh line. The run ends when the file runs out
    // or a token is not a finite number.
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

    // The line named is the last one read, which holds the last number of the value just checked.
    [[noreturn]] void out_of_range(std::string_view what) const {
        fail(platform::message_line("Value of", what, "out of range in A,B coordinate file:", name_),
             platform::message_line("  Line", line_number_));
    }

private:
    // Blanks, commas and tabs all separate tokens, and a run of them yields no empty token: "1,
    // ,2" gives "1" and "2".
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

}  // namespace

void levels_unavailable(int levels, int nz) {
    throw platform::Stop::numbered(999).line("ERROR - Number of levels is greater than available", levels, nz);
}

std::vector<float> read_hybrid_levels(const std::string& ab_file, int nz, int levels) {
    NumberListReader reader(ab_file);
    const double count = reader.read(2, "the number of levels")[1];
    // The count must be a whole number that fits an int: 64.0 passes, while 64.5 ends the run as
    // out of range.
    if (count != std::floor(count) || std::fabs(count) > std::numeric_limits<int>::max())
        reader.out_of_range("the number of levels");
    const int ab_levels = static_cast<int>(count);
    // Both stops come before any pair is read: a count unequal to NZ gives 998, and fewer levels
    // than LEVELS gives 999.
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
        // Only the first pair read, k == 1, may have its B lowered.
        values.push_back(hybrid_level_value(static_cast<float>(pair[0]), static_cast<float>(pair[1]), k == 1));
    }
    return values;
}

Settings parse_settings(const std::vector<std::string>& args) {
    // The model identification keeps its first four characters, blank padded.
    const auto model = [](Settings& settings, const common::Value& value) {
        // The value is cut to four characters and then padded to four: "AB" becomes "AB  ", and
        // "GFSX1" becomes "GFSX".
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
    // Lowers B on the lowest level because A = 0 with B = 1 would give 1.0, which is the value the
    // surface line carries.
    if (lowest_level && a_pa == 0.0f && b == 1.0f) b = 0.9999f;
    const long a = std::lround(a_pa / 100.0f);  // hPa, half away from zero
    float b_rounded;
    // Fewer B decimals for a larger hPa offset. A = 50000 Pa gives a = 500, so B = 0.12345 rounds
    // to 0.12 and the value is 500.12. A = 2000 Pa gives a = 20, so B rounds to 0.123 and the
    // value is 20.123.
    if (a > 100)
        b_rounded = static_cast<float>(std::lround(b * 100.0f)) / 100.0f;
    else if (a > 10)
        b_rounded = static_cast<float>(std::lround(b * 1000.0f)) / 1000.0f;
    else
        b_rounded = static_cast<float>(std::lround(b * 10000.0f)) / 10000.0f;
    return static_cast<float>(a) + b_rounded;
}

}  // namespace nongrib::kaltrim
