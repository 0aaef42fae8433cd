// kaltrim's inputs: the command-line settings, the GrADS control file read
// as GrADS reads it (free-form fields, keywords in any case), and the
// hybrid level values of the A,B coordinate file.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/process.h"

namespace nongrib::kaltrim {

// The whole conversion of one run over kaltrim's arguments (without the
// program name); throws platform::Stop for every early end.
int convert(const std::vector<std::string>& arguments);

// Ends the run with status 1 and these message lines.
template <class... Lines>
[[noreturn]] void fail(const Lines&... lines) {
    platform::Stop stop = platform::Stop::plain(1);
    (stop.line(lines), ...);
    throw stop;
}

// Limits of one run.
inline constexpr int kMaxVariables = 20;     // entries of the control file's vars list
inline constexpr int kMaxLevelLines = 75;    // level lines the packed library can hold
inline constexpr int kMaxGridSize = 9999;    // NX and NY must fit the I4 fields of the grid configuration

// One input variable the program converts: its name in the control file
// (blank padded to 3 characters; matched in any case), its identifier in the packed file and the factor applied to
// every value before packing.
struct VariableEntry {
    std::string_view input_name;
    std::string_view id;
    float factor;
};

inline constexpr std::array<VariableEntry, 5> kVariables{{
    {"PS ", "PRSS", 0.01f},  // Pa to hPa
    {"T  ", "TEMP", 1.0f},
    {"Q  ", "SPHU", 1.0f},
    {"U  ", "UWND", 1.0f},
    {"V  ", "VWND", 1.0f},
}};

struct Settings {
    std::string control_file = "gdas.grads.cntl";
    std::string binary_file = "gdas.bin";
    std::string packed_file = "gdas.pkd";
    int levels = 40;  // output levels above the surface
    std::string ab_file = "abfile";
    std::string model = "MDID";  // always 4 characters
};

// The settings from the command line (arguments after the program name):
// -i, -b, -o and -c name files, -m the model (its first four characters,
// blank padded), -k the output levels (I10, 1 up to the level-line limit
// less the surface line). A value that does not read or lies outside its
// range ends the run with one line and status 1, before anything is read
// or written.
Settings parse_settings(const std::vector<std::string>& args);

// The usage lines, written when an input file is missing.
void write_usage();

struct Axis {
    int count = 0;
    float first = 0.0f;
    float step = 0.0f;
};

// One entry of the vars list, in data-file order.
struct ListedVariable {
    std::string name;      // as the control file writes it
    int level_count = 0;   // 0 or 1: one surface record; above 1: one record per level
    int code = 0;          // 1..5 into kVariables; 0 when the program does not convert it
    int records() const { return level_count < 1 ? 1 : level_count; }
};

// Where the binary file holds each horizontal record and how its values
// read, from the control file's options and header sizes.
struct DataLayout {
    bool rows_north_first = false;  // options yrev: the first row of a record is the northernmost
    bool levels_top_first = false;  // options zrev: a variable's first record is its top level
    bool swap_bytes = false;        // big_endian, little_endian or byteswapped: not the machine's order
    bool sequential = false;        // options sequential: every record framed by its length
    std::int64_t file_header = 0;   // fileheader bytes
    std::int64_t time_header = 0;   // theader bytes (a framed record of its own when sequential)
    std::int64_t xy_header = 0;     // xyheader bytes before the values of every record
    std::int64_t xy_trailer = 0;    // xytrailer bytes after them

    // The byte offset of the values of record `record` (from 1) of
    // value_bytes each; nullopt when it lies beyond any file.
    std::optional<std::int64_t> values_offset(std::int64_t record, std::int64_t value_bytes) const;
    // The length the two markers of a sequential record hold.
    std::int64_t framed_length(std::int64_t value_bytes) const { return xy_header + value_bytes + xy_trailer; }
};

struct ControlDescription {
    Axis x;
    Axis y;
    int nz = 0;
    int vertical_coordinate = 0;      // 1 levels listed in the control file, 4 hybrid from the A,B file
    std::vector<float> level_values;  // the output levels 1..LEVELS
    int year = 0;                     // two digits
    int month = 0;
    int day = 0;
    int hour = 0;
    int minute = 0;
    std::optional<double> undef;      // the undef value, when the control file gives one
    DataLayout layout;
    std::vector<ListedVariable> variables;
};

// Whether a value read from the binary file is the undef value as GrADS
// compares them: within a relative 1e-5 of it, both ends included (with
// undef 0, exactly 0).
bool is_undefined(float value, double undef);

// Reads the control file as GrADS reads it (and, for hybrid levels, the
// A,B file) and checks everything the conversion relies on. Keywords and
// names read in any case, fields are separated by blanks or tabs, numbers
// read as written; lines that do not describe the data (dset, title,
// comments) are passed over. What the conversion cannot honour exactly
// (a projected grid, a Gaussian or unevenly spaced axis, another data
// type, an option it does not know, an impossible date) is refused with
// the line it stands on. Every fault ends the run before anything is
// written.
ControlDescription read_control_file(const Settings& settings);

// Stop 999: more output levels asked for than the input holds.
[[noreturn]] void levels_unavailable(int levels, int nz);

// Hybrid level values of the A,B file: its level count must equal NZ
// (stop 998) and cover the output levels (stop 999); the first LEVELS
// pairs are read.
std::vector<float> read_hybrid_levels(const std::string& ab_file, int nz, int levels);

// Level value of a hybrid level: the pressure offset A (Pa) rounded to whole
// hPa plus the coefficient B rounded to fewer decimals the larger the offset.
// The lowest level's A = 0, B = 1 is kept just below 1.
float hybrid_level_value(float a_pa, float b, bool lowest_level);

}  // namespace nongrib::kaltrim
