// dastrin's command line: the options with their defaults and the list of
// input files, read by `command`.
#pragma once

#include <string>
#include <vector>

namespace multicentre {

// Kinds of input file.
enum FileType : int {
    kCapturedConstant = 0,  // a constant file whose field has been captured
    kPrimary = 1,
    kSupplemental = 2,
    kConstant = 3,
};

struct FileSlot {
    std::string name;
    int type = kPrimary;
};

inline constexpr int kMaxFiles = 4;
inline constexpr int kMaxLevelOption = 74;  // -k: level lines the packed set-up holds, less the surface line
// -d: the largest grid length (km) the configuration's Grid Size field
// (F10.3) holds, also as the single-precision real the grid values keep.
inline constexpr double kMaxDistance = 999999.0;

struct Options {
    std::vector<FileSlot> files;  // the primary file first
    float distance = 100.0f;      // -d, km
    float centre_lon = -80.0f;    // -x
    float centre_lat = 60.0f;     // -y
    int grid = 3;                 // -g
    int nx = 100, ny = 100;       // -n
    int levels = 20;              // -k, upper levels written
    int surface = 1;              // -p: 1 keeps surface pressure, else terrain height
    int reuse = 0;                // -q: 1 reuses "CFG_GRIB" and "CFG_PKD"
    int rain = -1;                // -r: accumulation hours of the precipitation identifier
    int periods = 744;            // -t
    int init = 1;                 // -z: pakrec's initialisation flag
};

// The usage lines.
const std::vector<std::string>& usage_lines();

// Reads the arguments (without the program name) with the option scanner
// (common::OptionTable), from the last to the first: a value option given
// twice keeps its first occurrence, every file option adds a slot. No
// argument: the usage lines and a plain stop with status 0. A value that
// does not read or lies outside its range: the scanner's one line and a
// plain stop with status 1, before anything is written. No -i, or more than
// four files: a line saying why, the usage lines and status 1.
Options command(const std::vector<std::string>& arguments);

// The log lines of the command line ("Command Line Arguments: " ...).
std::vector<std::string> command_log_lines(const Options& options);

}  // namespace multicentre
