// jolvent's run, shared by its two halves: the program (arguments, header,
// grid, hour loop) and the conversion of one forecast hour (fmtpkd).
#pragma once

#include <array>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "common/output_file.h"
#include "jolvent.h"

namespace nongrib::jolvent {

// The run's arguments, checked.
struct RunArguments {
    std::string directory;  // put in front of every file name as it stands
    std::string base_time;  // yyyymmddhh
    int year = 0, month = 0, day = 0, hour = 0;  // of the base time, four-digit year
    int grid = 0;
    int first_hour = 0;
};

// The model grid and levels from the header, checked.
struct RunGrid {
    int nz = 0;
    int projection = 0;  // 1 Mercator, 2 Lambert conformal, 3 polar stereographic
    int nx = 0, ny = 0;
    float true_lat1 = 0.0f, true_lat2 = 0.0f, standard_lon = 0.0f;
    float cone_lat = 0.0f;  // tangent latitude of the Lambert cone; the first true latitude otherwise
    float dx = 0.0f;        // metres, equal to the y spacing
    float lat1 = 0.0f, lon1 = 0.0f;
    std::vector<float> sigma;   // SIGMA(1..nz), heights of the levels, top first
    std::vector<float> dsigma;  // DSIGMA(1..nz), layer thicknesses
    std::size_t points() const { return static_cast<std::size_t>(nx) * static_cast<std::size_t>(ny); }
};

// The surface and upper rows: identifier, and the rule a row follows.
enum class Rule { plain, pressure, precipitation, stress, terrain, u_wind, v_wind, w_wind, theta };
struct Row {
    std::string_view id;
    Rule rule;
};
inline constexpr std::array<Row, 6> kSurfaceRows{{
    {"PRSS", Rule::pressure},
    {"TPPT", Rule::precipitation},
    {"UMOF", Rule::stress},
    {"VMOF", Rule::stress},
    {"SHTF", Rule::plain},
    {"SHGT", Rule::terrain},
}};
inline constexpr std::array<Row, 6> kUpperRows{{
    {"PRES", Rule::pressure},
    {"UWND", Rule::u_wind},
    {"VWND", Rule::v_wind},
    {"WWND", Rule::w_wind},
    {"TEMP", Rule::theta},
    {"SPHU", Rule::plain},
}};

// The file names of a forecast hour, without the directory.
class FileNames {
public:
    FileNames(const Layout& layout, const RunArguments& args, const RunGrid& grid)
        : layout_(layout), args_(args), grid_(grid) {}
    std::string surface(std::size_t row, int hour) const;
    std::string upper(std::size_t row, int hour) const;
    std::string path(const std::string& name) const { return args_.directory + name; }

private:
    std::string time_part(Rule rule, int hour) const;
    const Layout& layout_;
    const RunArguments& args_;
    const RunGrid& grid_;
};

// Converts forecast hours into the open packed output, one call per hour
// (fmtpkd). Keeps the pressure field from hour to hour for the temperature
// conversion.
class HourConverter {
public:
    HourConverter(const Layout& layout, const RunArguments& args, const RunGrid& grid, common::OutputFile& output);

    // Writes every field of the hour that can be read into the current
    // period; the caller closes the period.
    void convert(int hour);

    // Whether a field file that exists could not be read (the run ends with
    // a non-zero status).
    bool damaged() const { return damaged_; }

private:
    // The values of a field file of `levels` levels of the grid; nullopt
    // (with its message) when it cannot be opened or its length is not that
    // of one record of those values.
    std::optional<std::vector<float>> read(const std::string& name, std::size_t levels);
    // Packs a field into its record of the hour's period, unless it holds a
    // value that is no number (then the field is left out, with a message,
    // and false returned).
    bool pack(std::span<const float> field, std::string_view id, int level, const common::FieldTime& time,
              const std::string& name);
    void surface_row(std::size_t row, int hour, const common::FieldTime& time, bool& pressure_written);
    void upper_row(std::size_t row, int hour, const common::FieldTime& time, bool pressure_written);

    const Layout& layout_;
    const RunArguments& args_;
    const RunGrid& grid_;
    common::OutputFile& output_;
    FileNames names_;
    std::vector<float> pressure_;        // nz levels, top first; empty until a pressure file was read
    std::optional<int> pressure_hour_;   // the hour it came from
    bool damaged_ = false;
};

}  // namespace nongrib::jolvent
