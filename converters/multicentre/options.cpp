// dastrin's command line.
#include "options.h"

#include <cctype>
#include <cmath>
#include <optional>
#include <string_view>
#include <utility>

#include "platform/fixed_format.h"
#include "platform/process.h"

namespace multicentre {

namespace {

namespace fmt = platform::fmt;
using platform::Stop;

[[noreturn]] void refuse(const std::string& why) {
    Stop stop = Stop::plain(1);
    stop.line(why);
    for (const std::string& line : usage_lines()) stop.line(line);
    throw stop;
}

// The value of an option read from the start of text with a field of
// width columns; an empty or blank field is no number.
std::optional<long long> integer_field(std::string_view text, int width) {
    const std::string field = fmt::columns(text, 1, width);
    if (field.find_first_not_of(' ') == std::string::npos) return std::nullopt;
    return fmt::read_I(field);
}

std::optional<double> real_field(std::string_view text, int width) {
    const std::string field = fmt::columns(text, 1, width);
    if (field.find_first_not_of(' ') == std::string::npos) return std::nullopt;
    const std::optional<double> v = fmt::read_F(field, 0);
    if (!v || !std::isfinite(*v)) return std::nullopt;
    return v;
}

int integer_value(const std::string& argument, std::string_view text, int width) {
    const std::optional<long long> v = integer_field(text, width);
    if (!v) refuse("Option value is not a number: " + argument);
    return static_cast<int>(*v);
}

float real_value(const std::string& argument, std::string_view text) {
    const std::optional<double> v = real_field(text, 10);
    if (!v) refuse("Option value is not a number: " + argument);
    return static_cast<float>(*v);
}

void check_range(bool in_range, const std::string& what) {
    if (!in_range) refuse("Option value out of range: " + what);
}

}  // namespace

const std::vector<std::string>& usage_lines() {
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
    if (arguments.empty()) {
        Stop stop = Stop::plain(0);
        for (const std::string& line : usage_lines()) stop.line(line);
        throw stop;
    }
    Options o;
    // From the last argument to the first: a value option read again
    // overwrites, so its first occurrence wins; every file option adds a slot.
    for (auto it = arguments.rbegin(); it != arguments.rend(); ++it) {
        const std::string& argument = *it;
        if (argument.size() < 2 || argument[0] != '-') continue;
        const std::string_view value = std::string_view(argument).substr(2);
        const auto add_file = [&](int type) {
            if (static_cast<int>(o.files.size()) == kMaxFiles) {
                refuse("More than " + std::to_string(kMaxFiles) + " input files on the command line");
            }
            o.files.push_back({std::string(value), type});
        };
        switch (std::tolower(static_cast<unsigned char>(argument[1]))) {
            case 'i': add_file(kPrimary); break;
            case 's':
            case 'e': add_file(kSupplemental); break;
            case 'c': add_file(kConstant); break;
            case 'd': o.distance = real_value(argument, value); break;
            case 'x': o.centre_lon = real_value(argument, value); break;
            case 'y': o.centre_lat = real_value(argument, value); break;
            case 'g': o.grid = integer_value(argument, value, 1); break;
            case 'n': {
                const auto colon = value.find(':');
                if (colon == std::string_view::npos) {
                    o.nx = o.ny = integer_value(argument, value, 3);
                } else {
                    o.nx = integer_value(argument, value.substr(0, colon), 3);
                    o.ny = integer_value(argument, value.substr(colon + 1), 3);
                }
                break;
            }
            case 'k': o.levels = integer_value(argument, value, 2); break;
            case 'p': o.surface = integer_value(argument, value, 1); break;
            case 'q': o.reuse = integer_value(argument, value, 1); break;
            case 'r': o.rain = integer_value(argument, value, 2); break;
            case 't': o.periods = integer_value(argument, value, 4); break;
            case 'z': o.init = integer_value(argument, value, 1); break;
            default: break;  // not an option of this program
        }
    }
    check_range(o.grid >= 0 && o.grid <= 4, "-g " + std::to_string(o.grid) + " (0 to 4)");
    check_range(o.nx >= 1 && o.ny >= 1,
                "-n " + std::to_string(o.nx) + ":" + std::to_string(o.ny) + " (1 to 999 points each)");
    check_range(o.levels >= 0 && o.levels <= kMaxLevelOption,
                "-k " + std::to_string(o.levels) + " (0 to " + std::to_string(kMaxLevelOption) + " upper levels)");
    check_range(o.distance > 0.0f, platform::message_line("-d", o.distance, "(above 0 km)"));
    check_range(o.centre_lat >= -90.0f && o.centre_lat <= 90.0f,
                platform::message_line("-y", o.centre_lat, "(-90 to 90)"));
    check_range(o.centre_lon >= -360.0f && o.centre_lon <= 360.0f,
                platform::message_line("-x", o.centre_lon, "(-360 to 360)"));

    // The primary file goes first: the last primary slot in processing order
    // (the first -i on the command line) changes places with slot 1.
    int primary = -1;
    for (std::size_t s = 0; s < o.files.size(); ++s) {
        if (o.files[s].type == kPrimary) primary = static_cast<int>(s);
    }
    if (primary < 0) refuse("No primary GRIB file (-i) on the command line");
    std::swap(o.files[0], o.files[static_cast<std::size_t>(primary)]);
    return o;
}

std::vector<std::string> command_log_lines(const Options& o) {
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
