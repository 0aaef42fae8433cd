// morvast: one MEDS binary file (gridded fields on a latitude-longitude
// window of a global grid, surface fields and fields on standard pressure
// levels, several times in one file) to a packed data file on the same
// window, one time period per time.
//
// Two passes over the file: the first takes an inventory ("meds.txt",
// written with the first field like the configuration), finds the terrain
// height, the standard pressures present and the top levels of vertical
// motion and moisture, and derives the surface pressure from the terrain by
// a standard atmosphere; the configuration "meds.cfg" follows from it. A
// record of another window, of an impossible date (day 366 of a year of 365
// days among them), of a field code or a level the program does not know is
// named and left out, and the run ends with status 1 once the rest is
// converted. The second pass converts every
// record: heights from the D-values, relative humidity from the temperature
// and the dew-point depression of the same level and time, whichever of the
// two comes first.
#pragma once

#include <array>
#include <optional>
#include <string>
#include <vector>

namespace nongrib::morvast {

// The whole run over morvast's arguments (without the program name).
// Returns the exit status; throws platform::Stop for every early end.
int convert(const std::vector<std::string>& arguments);

struct Settings {
    std::string packed_file = "meds.pkd";
    std::string meds_file = "meds.bin";
    std::string terrain_file = "meds.fix";
    float resolution = 1.0f;  // degrees, in latitude and longitude
};

// The settings from the options -o, -i, -t (file names) and -r (the
// resolution, a real above 0 up to 360): either case, the value the rest of
// the argument, the first occurrence wins. A value that does not read or
// lies outside its range ends the run with one line and status 1, before
// anything is read or written. Once the file's window is read, a resolution
// that puts it off the globe ends the run the same way.
Settings parse_settings(const std::vector<std::string>& arguments);

// The standard pressures (hPa) and their standard heights (m).
inline constexpr std::array<float, 26> kStandardPressure{
    1000, 975, 950, 925, 900, 850, 800, 750, 700, 650, 600, 550, 500,
    450,  400, 350, 300, 250, 200, 150, 100, 70,  50,  30,  20,  10};
inline constexpr std::array<float, 26> kStandardHeight{
    111,  323,  540,  765,  990,   1457,  1949,  2466,  3012,  3591,  4206,  4865,  5574,
    6344, 7185, 8117, 9164, 10363, 11784, 13608, 16180, 18442, 20576, 23849, 26481, 31055};

// Surface pressure (hPa) of a terrain height z (m) by the standard
// atmosphere, searched over the first `levels` standard heights: below the
// first, or with no level, from 1013 hPa at 0 m to 1000 hPa at 111 m;
// otherwise linear in height between the two standard levels around z.
// nullopt when z lies above the last height searched.
std::optional<float> surface_pressure(float z, int levels);

// Relative humidity (%) from temperature (K) and dew-point depression (K).
float relative_humidity(float temperature, float depression);

}  // namespace nongrib::morvast
