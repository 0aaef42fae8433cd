// dastrin's command line.
#include "options.h"

#include <optional>
#include <string_view>
#include <utility>

#include "centre_tables.h"
#include "common/options.h"
#include "platform/fixed_format.h"
#include "platform/process.h"

namespace multicentre {

namespace {

namespace fmt = platform::fmt;
using platform::Stop;
using common::Field;

// dastrin's own refusals: the reason, then the usage lines.
[[noreturn]] void refuse(const std::string& why) {
    // The stop has status 1 and holds the reason first, then every usage line, so one message says
    // both why the command was refused and how to write it.
    Stop stop = Stop::plain(1);
    stop.line(why);
    for (const std::string& line : usage_lines()) stop.line(line);
    throw stop;
}

// An input file option: one more slot.
common::Option<Options> file_option(char letter, FileType type) {
    // The lambda captures the file type by value, so all four file options share one body. The
    // count is checked before the push, so a fifth file is refused and files never holds more than
    // kMaxFiles slots.
    return {letter, Field::text, [type](Options& o, const common::Value& v) {
                if (static_cast<int>(o.files.size()) == kMaxFiles) {
                    refuse("More than " + std::to_string(kMaxFiles) + " input files on the command line");
                }
                o.files.push_back({v.text, type});
            }};
}

// -n: I3 for both sides, or I3:I3, each 1 to 999; refused in the words of
// the option scanner.
constexpr int kSideWidth = 3, kMinSide = 1, kMaxSide = 999;
// The checks run in this order: blank, wider than three characters, not an integer, outside 1 to
// 999. For example, "1000" is refused as too long before its range is tested, and "0" reads as a
// number but is refused as out of range. An empty side such as the left of ":5" has no non-blank
// character, so it is refused as not a number.
int grid_side(std::string_view text, const std::string& argument) {
    if (text.find_first_not_of(' ') == std::string_view::npos) {
        throw Stop::plain(1).line("Option value is not a number: " + argument);
    }
    if (text.size() > static_cast<std::size_t>(kSideWidth)) {
        throw Stop::plain(1).line("Option value is longer than its field of " + std::to_string(kSideWidth) +
                                  " characters: " + argument);
    }
    const std::optional<long long> n = fmt::read_I(std::string(text));
    if (!n) throw Stop::plain(1).line("Option value is not a number: " + argument);
    if (*n < kMinSide || *n > kMaxSide) {
        throw Stop::plain(1).line("Option value out of range: " + argument + " (" + std::to_string(kMinSide) + " to " +
                                  std::to_string(kMaxSide) + ")");
    }
    return static_cast<int>(*n);
}

void read_sides(Options& o, const common::Value& v) {
    // The refusals quote the option as typed, so the argument is rebuilt with its "-n" prefix.
    const std::string argument = "-n" + v.text;
    const std::string_view text = v.text;
    const auto colon = text.find(':');
    // With no colon, one value sets both sides: "-n50" gives a 50 by 50 grid. "-n50:80" gives nx
    // 50 and ny 80. Only the first colon splits the text, and everything after it goes to
    // grid_side as the y side.
    if (colon == std::string_view::npos) {
        o.nx = o.ny = grid_side(text, argument);
    } else {
        o.nx = grid_side(text.substr(0, colon), argument);
        o.ny = grid_side(text.substr(colon + 1), argument);
    }
}

// -r: hours of an accumulation that has a precipitation identifier.
void read_rain(Options& o, const common::Value& v) {
    // The scanner has already read -r as an integer of 1 to 99 in a two-character field.
    // precipitation_id then decides which of those hours are accepted. Without -r, rain keeps its
    // default of -1.
    const int hours = static_cast<int>(v.number);
    if (!precipitation_id(hours)) {
        throw Stop::plain(1).line("Option value names no precipitation accumulation (1, 3, 6, 12, 24 or more than "
                                  "24 hours): -r" + v.text);
    }
    o.rain = hours;
}

const common::OptionTable<Options>& option_table() {
    // The table is built once, on the first call. Each value option writes its member after the
    // scanner checks the field width and bounds. low_open makes 0 an invalid -d, so distance must
    // be above 0 and at most kMaxDistance. -n and -r go through their own readers instead.
    static const common::OptionTable<Options> table{
        file_option('i', kPrimary),
        file_option('s', kSupplemental),
        file_option('e', kSupplemental),
        file_option('c', kConstant),
        {'d', Field::real, &Options::distance, {.width = 10, .low = 0.0, .high = kMaxDistance, .low_open = true}},
        {'x', Field::real, &Options::centre_lon, {.width = 10, .low = -360.0, .high = 360.0}},
        {'y', Field::real, &Options::centre_lat, {.width = 10, .low = -90.0, .high = 90.0}},
        {'g', Field::integer, &Options::grid, {.width = 1, .low = 0, .high = 4}},
        {'n', Field::text, read_sides},
        {'k', Field::integer, &Options::levels, {.width = 2, .low = 0, .high = kMaxLevelOption}},
        {'p', Field::integer, &Options::surface, {.width = 1, .low = 0, .high = 1}},
        {'q', Field::integer, &Options::reuse, {.width = 1, .low = 0, .high = 1}},
        {'r', Field::integer, read_rain, {.width = 2, .low = 1, .high = 99}},
        {'t', Field::integer, &Options::periods, {.width = 4, .low = 1, .high = 9999}},
        {'z', Field::integer, &Options::init, {.width = 1, .low = 0, .high = 1}},
    };
    return table;
}

}  // namespace

const std::vector<std::string>& usage_lines() {
    // The lines are built once and shared by refuse and by the no-argument path of command.
    static const std::vector<std::string> lines{
        "Usage: dastrin [-options]",
        " -i[primary grib data: file name {required}]",
        " -s[supplemental grib data: file name {optional}]",
        " -e[supplemental grib data: file name {optional}]",
        " -c[constant grib data: file name {optional}]",
        " -d[distance (km) extract grid resolution {100.0}]",
        " -x[subgrid extract center longitude {-80.0}]",
        " -y[subgrid extract center latitude {60.0}]",
        " -g[output projection  0 :conformal extract",
        "                       1 :fixed northern hemisphere polar",
        "                       2 :fixed southern hemisphere polar",
        "                      {3}:lat-lon global grid (as input)",
        "                       4 :lat-lon extract grid",
        " -n[number of (x:y) extract grid points {100}]",
        " -k[number of output levels including sfc {20}]",
        " -p[surface defined by {1}:pressure or 0:terrain height]",
        " -q[analyze grib file {0} or use saved configuration: 1]",
        " -r[rain fall accumulation time hours: default is 12 for ECMWF,6 for other centers.]",
        " -t[the number of time periods to process: {744}]",
        " -z[zero initialization of output file 0:no {1}:yes]",
    };
    return lines;
}

Options command(const std::vector<std::string>& arguments) {
    // Giving no arguments asks for the usage text, so it stops with status 0 rather than as an
    // error.
    if (arguments.empty()) {
        Stop stop = Stop::plain(0);
        for (const std::string& line : usage_lines()) stop.line(line);
        throw stop;
    }
    Options o = option_table().scan(arguments);

    // The primary file goes first: the last primary slot in processing order
    // (the first -i on the command line) changes places with slot 1.
    int primary = -1;
    for (std::size_t s = 0; s < o.files.size(); ++s) {
        if (o.files[s].type == kPrimary) primary = static_cast<int>(s);
    }
    // The refusal comes before the swap, so files[0] is touched only when at least one slot
    // exists. Because the scan runs from last to first, "-i p -s q" fills the slots as [q, p]. The
    // primary index is 1, and the swap gives [p, q].
    if (primary < 0) refuse("No primary GRIB file (-i) on the command line");
    std::swap(o.files[0], o.files[static_cast<std::size_t>(primary)]);
    return o;
}

std::vector<std::string> command_log_lines(const Options& o) {
    // The centre is logged with static_cast to int, which truncates toward zero, so -x -80.5 logs
    // as -80. The list ends with a rule of 57 dashes.
    return {
        "Command Line Arguments: ",
        platform::message_line("  Cntr - ", static_cast<int>(o.centre_lat), static_cast<int>(o.centre_lon)),
        platform::message_line("  Grid - ", o.grid),
        platform::message_line("  Size - ", o.nx, o.ny, o.levels),
        platform::message_line("  SfcP - ", o.surface),
        platform::message_line("  Rain - ", o.rain),
        platform::message_line("  Init - ", o.init),
        std::string(57, '-'),
    };
}

}  // namespace multicentre
