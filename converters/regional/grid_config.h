// Output grid of the regional converters: the grid values derived from the
// grid description of the first wanted message, the grid configuration file
// that describes the grid, its levels and variables, and the time file line.
// Everything here except the writers is a pure function.
#pragma once

#include <array>
#include <string>
#include <string_view>
#include <vector>

#include "grib/grib.h"

namespace regional {

// Positions of the 12 grid-definition values.
enum GridValue : int {
    kPoleLat = 0,
    kPoleLon,
    kRefLat,
    kRefLon,
    kGridSize,
    kOrientation,
    kConeAngle,
    kSyncX,
    kSyncY,
    kSyncLat,
    kSyncLon,
    kReserved,
};

// The output grid fixed by the first wanted message of a run.
struct GridDefinition {
    int nx = 0, ny = 0;  // output grid size
    std::array<float, 12> grids{};
    // Window of the input grid (inclusive, in input grid points) that forms
    // the output: the whole input grid unless a program cuts a window out.
    int i1 = 1, j1 = 1, i2 = 0, j2 = 0;
};

// A grid description value in millidegrees (or metres) as degrees (or km),
// divided as a single-precision real.
inline float thousandths(int value) { return static_cast<float>(value) / 1000.0f; }

// The frame every regional converter shares: NX and NY from the grid
// description, Orientation and Reserved 0, anchor at grid point (1, 1) with
// the first point's latitude and longitude, window = whole grid. The
// projection values (Pole, Ref, Grid Size, Cone Angle) are the program's.
GridDefinition common_frame(const grib::Kgds& kgds);

// Lambert grid values with Pole Lat 90, Pole Lon 0 and the reference
// latitude, grid size and cone angle a program chooses; Ref Lon is LoV.
struct LambertChoice {
    enum class From { Latin1, Latin2, Fixed, Dx };
    From ref_lat = From::Latin1;
    float ref_lat_value = 0.0f;  // when Fixed
    From grid_size = From::Dx;
    float grid_size_value = 0.0f;  // km, when Fixed
    From cone = From::Latin1;
    float cone_value = 0.0f;  // when Fixed
};
GridDefinition lambert_grid(const grib::Kgds& kgds, const LambertChoice& choice);

// Polar stereographic grid values (grid type 5), by the projection-centre
// flag KGDS(10): the north pole (bit 128 clear) gives Pole Lat 90, Ref Lat 60
// and Cone Angle 90, the south pole (bit 128 set) Pole Lat -90, Ref Lat -60
// and Cone Angle -90; Pole Lon 0, Ref Lon LoV, Grid Size Dx.
GridDefinition polar_grid(const grib::Kgds& kgds);

// Mercator grid values (grid type 1): Pole Lat 90, Pole Lon 0, Ref Lat the
// latitude where the cylinder cuts the earth (KGDS(9)), Ref Lon 0, Grid Size
// Di (KGDS(12)), Cone Angle 0.
GridDefinition mercator_grid(const grib::Kgds& kgds);

// One level line of the configuration file.
struct LevelLine {
    double value = 0.0;  // as written (already divided where a program scales it)
    int decimals = 1;    // F6.<decimals>
    std::vector<std::string_view> ids;
};

// Everything the configuration file says.
struct ConfigContents {
    std::string_view model_type;  // written A4: a 3-letter type gets a leading blank
    int grid_number = 0;
    int vertical_coordinate = 2;
    std::array<float, 12> grids{};
    int grid_decimals = 4;  // F10.<grid_decimals>
    int nx = 0, ny = 0;
    std::vector<LevelLine> levels;
    int repeat = 32;  // identifiers per line before the group starts a new line
};

// The lines of the configuration file: model type (20X,A4), grid number and
// vertical coordinate (20X,I4), the 12 values (20X,F10.d), NX, NY, NZ
// (20X,I4), then one line per level (20X,F6.d,I3,n(1X,A4)).
std::vector<std::string> config_lines(const ConfigContents& contents);

// Writes the lines to a text file (created or emptied). False on failure.
bool write_lines(const std::string& path, const std::vector<std::string>& lines);

// The time file line (5I2): valid year, month, day, hour and forecast hour,
// each two columns, blank-filled; a value that does not fit shows "**".
std::string time_line(int year, int month, int day, int hour, int forecast_hour);

// Records of one time period of a packed data file: index records for the
// extended header (108 + 8 + 8*NV characters per level) plus one record per
// variable of every level.
int records_per_period(const std::vector<int>& variable_counts, int nxy);

}  // namespace regional
