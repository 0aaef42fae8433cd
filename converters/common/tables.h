// Variable tables shared by the GRIB converter families: the rows that map
// a GRIB parameter (and for surface fields its level type and level value)
// onto a variable identifier, the unit conversion of each row, and the
// common selection of a message by the tables.
#pragma once

#include <functional>
#include <optional>
#include <span>
#include <string_view>

namespace common {

// A unit conversion: value * scale + offset, each step only when it changes
// the value (a scale of 1 and an offset of 0 are left out), so the result
// is bit for bit that of the single operation a row asks for.
struct Conversion {
    float scale = 1.0f;
    float offset = 0.0f;

    // A plain factor; rows are written with a bare number for it.
    constexpr Conversion(float factor = 1.0f) : scale(factor) {}
    constexpr Conversion(float factor, float add) : scale(factor), offset(add) {}
    bool is_identity() const { return scale == 1.0f && offset == 0.0f; }
};
// Adds a value (0 C in K, say) without scaling.
constexpr Conversion add(float offset) { return Conversion(1.0f, offset); }

// The factor step `datcnv`: the conversion applied to the first nx*ny values.
void datcnv(std::span<float> values, int nx, int ny, Conversion conversion);

// A surface row matches a message by parameter, level type and level value
// and, where the row names one, its time-range indicator (a row that names
// an instantaneous one, 0 or 10, takes either: grib::same_time_range).
inline constexpr int kAnyLevelValue = -1;  // level value not tested
inline constexpr int kAnyTimeRange = -1;   // time-range indicator not tested
struct SurfaceRow {
    std::string_view id;
    int parameter;
    int level_type;
    int level_value;  // the 16-bit value of octets 19-20, or kAnyLevelValue
    Conversion conversion;
    int time_range = kAnyTimeRange;  // octet 29, or kAnyTimeRange
};

// An upper row matches by parameter alone; the level value picks the line.
struct UpperRow {
    std::string_view id;
    int parameter;
    Conversion conversion;
};

// A converter's tables: the level value of each level line (the surface
// line first), the surface rows and the upper rows.
struct Tables {
    std::span<const int> levels;
    std::span<const SurfaceRow> surface;
    std::span<const UpperRow> upper;
};

// The input file a message comes from.
struct InputFile {
    std::string_view name;
    int index = 0;  // its place among the run's input files, from 1, in reading order
};

// What the selection reads of a message.
struct MessageKeys {
    int parameter = 0;
    int level_type = 0;
    int level_value = 0;  // octets 19-20 as one number (a layer's two octets too)
    const InputFile* file = nullptr;
    int time_range = 0;   // octet 29, tested only by rows that name one
};

// What a wanted message becomes.
struct Selection {
    bool surface = false;
    int row = 0;          // row within its table, from 1
    int level_index = 0;  // level line, 1 = surface line
    std::string_view id;
    Conversion conversion;
};

// The accumulation interval, in hours, that a precipitation identifier
// names (TPP1, TPP3, TPP6, their convective CPP1, CPP3, CPP6, and TPPD a
// day); nullopt for every other identifier, TPPT and TPPA included, which
// name no one interval.
std::optional<int> named_interval(std::string_view id);

// Whether a program that reads parameters by NCEP's numbers reads a message
// of this originating centre and parameter table version (product
// definition octets 5 and 4): the international table (versions 1 to 3),
// which every centre shares, or any table of NCEP (centre 7). Another
// centre's own tables (versions 128 and up) give the numbers other
// meanings: ECMWF's parameter 11 is a wind component, not a temperature.
inline constexpr int kNcep = 7;
bool reads_ncep_numbers(int centre, int table_version);
// The tables such a program reads, as the line of a message it passes over
// says them (other_table_line).
inline constexpr std::string_view kNcepTables =
    "the international table, versions 1 to 3, and NCEP's tables, centre 7";

// A converter's own test of a surface row that matched (its time range,
// its periods, the file it is reading); false lets the search go on.
using SurfaceRule = std::function<bool(const SurfaceRow&, const MessageKeys&)>;

// The common selection: the surface rows in table order (parameter, level
// type, level value and a named time range match, and the rule takes the
// row); else the first upper row of that parameter, whose level line is the
// first upper line with that level value (none: not wanted).
std::optional<Selection> select_by_tables(const Tables& tables, const MessageKeys& message,
                                          const SurfaceRule& rule = {});

}  // namespace common
