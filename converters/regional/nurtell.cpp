// nurtell: output of an air-force regional model, already on a Lambert,
// polar stereographic or Mercator grid, to a packed data file ("CFG_PKD",
// "PKDTIME", "DATA.PKD"): its 52 sigma levels by default, or with the option
// -p (any argument beginning "-p" or "-P") its 26 pressure levels.
#include <algorithm>
#include <array>
#include <optional>
#include <span>
#include <string>
#include <tuple>
#include <vector>

#include "platform/process.h"
#include "projection/projection.h"
#include "common/run.h"
#include "regional.h"

namespace {

using common::GridDefinition;
using regional::Selection;
using regional::SurfaceRow;
using regional::UpperRow;

// Pressure in Pa is written in hPa, precipitation in kg/m2 in metres.
constexpr std::array<SurfaceRow, 6> kSurface{{
    {"TPP3", 61, 1, 0, 0.001f},
    {"T02M", 11, 105, 2, 1.0f},
    {"RH2M", 52, 105, 2, 1.0f},
    {"U10M", 33, 105, 10, 1.0f},
    {"V10M", 34, 105, 10, 1.0f},
    {"PRSS", 1, 1, 0, 0.01f},
}};

// Sigma mode: the surface line (1), then the model's sigma levels times 10000.
constexpr std::array<int, 53> kSigmaLevels{
    1,    9985, 9945, 9885, 9815, 9735, 9645, 9550, 9440, 9315, 9175, 9020, 8850, 8665,
    8460, 8235, 7995, 7735, 7455, 7155, 6840, 6515, 6175, 5825, 5475, 5120, 4760, 4405,
    4055, 3715, 3390, 3080, 2785, 2505, 2245, 2000, 1775, 1570, 1385, 1220, 1065, 925,
    800,  690,  590,  500,  425,  355,  295,  245,  195,  150,  115,
};
// The levels (sigma times 10000) at which the model gives its vertical
// velocity; the one at index L-2 also belongs to level line L.
constexpr std::array<int, 52> kVerticalVelocityLevels{
    9970, 9920, 9850, 9780, 9690, 9600, 9500, 9380, 9250, 9100, 8940, 8760, 8570,
    8350, 8120, 7870, 7600, 7310, 7000, 6680, 6350, 6000, 5650, 5300, 4940, 4580,
    4230, 3880, 3550, 3230, 2930, 2640, 2370, 2120, 1880, 1670, 1470, 1300, 1140,
    990,  860,  740,  640,  540,  460,  390,  320,  270,  220,  170,  130,  100,
};
// Pressure mode: the surface line (0), then pressures in hPa.
constexpr std::array<int, 27> kPressureLevels{
    0,   1000, 975, 950, 925, 900, 875, 850, 800, 750, 700, 650, 600, 550,
    500, 450,  400, 350, 300, 250, 200, 150, 100, 75,  50,  25,  10,
};

constexpr int kVerticalVelocity = 40;  // dz/dt, m/s
constexpr std::array<UpperRow, 6> kSigmaUpper{{
    {"UWND", 33, 1.0f},
    {"VWND", 34, 1.0f},
    {"HGTS", 7, 1.0f},
    {"TEMP", 11, 1.0f},
    {"DZDT", kVerticalVelocity, 1.0f},
    {"RELH", 52, 1.0f},
}};
// Pressure mode: omega in Pa/s, written in hPa/s.
constexpr std::array<UpperRow, 6> kPressureUpper{{
    {"UWND", 33, 1.0f},
    {"VWND", 34, 1.0f},
    {"HGTS", 7, 1.0f},
    {"TEMP", 11, 1.0f},
    {"WWND", 39, 0.01f},
    {"RELH", 52, 1.0f},
}};

constexpr int kPrecipitation = 61;
constexpr int kIsobaric = 100;
constexpr int kSigma = 107;
constexpr int kMercator = 1;
constexpr int kLambert = 3;
constexpr int kPolarStereographic = 5;

bool is_pressure_option(std::string_view argument) {
    return argument.size() >= 2 && argument[0] == '-' && (argument[1] == 'p' || argument[1] == 'P');
}

// The surface rows (precipitation only over 0 or 3 hours, any other
// interval reported); then, for the mode's own level type, the first upper
// row of the parameter on the first level line of its level value (dz/dt
// also on its own sigma levels).
std::optional<Selection> select(const regional::RegionalProgram& p, const grib::PdsPeek& peek, regional::ProgramState*) {
    const bool sigma_mode = p.vertical_coordinate == 1;
    const int parameter = peek.parameter();
    const int level_type = peek.level_type();
    const int level_value = peek.level_value();
    for (std::size_t j = 0; j < p.surface.size(); ++j) {
        const SurfaceRow& row = p.surface[j];
        if (row.parameter != parameter || row.level_type != level_type || row.level_value != level_value) continue;
        if (row.parameter == kPrecipitation) {
            const int interval = peek.p2() - peek.p1();
            if (interval != 0 && interval != 3) {
                platform::say("Precip unexpected time interval:", peek.p1(), peek.p2(), peek.time_range());
                continue;
            }
        }
        return Selection{true, static_cast<int>(j) + 1, 1, row.id, row.conversion};
    }
    if (level_type == (sigma_mode ? kIsobaric : kSigma)) return std::nullopt;
    for (std::size_t j = 0; j < p.upper.size(); ++j) {
        const UpperRow& row = p.upper[j];
        if (row.parameter != parameter) continue;
        const bool alternates = sigma_mode && row.parameter == kVerticalVelocity;
        for (std::size_t l = 1; l < p.levels.size(); ++l) {
            if (p.levels[l] == level_value || (alternates && kVerticalVelocityLevels.at(l - 1) == level_value)) {
                return Selection{false, static_cast<int>(j) + 1, static_cast<int>(l) + 1, row.id, row.conversion};
            }
        }
        return std::nullopt;
    }
    return std::nullopt;
}

// Lambert: the cone tangent at the latitude equivalent to the two standard
// latitudes, which is also written as the pole latitude; the values are
// printed. Polar stereographic by its hemisphere; Mercator with cone 0.
GridDefinition grid_values(const grib::GribField& field) {
    const grib::Kgds& k = field.kgds;
    if (k(1) == kPolarStereographic) return common::polar_grid(k);
    if (k(1) == kMercator) return common::mercator_grid(k);
    const float tangent = projection::eqvlat(common::thousandths(k(12)), common::thousandths(k(13)));
    GridDefinition g = common::common_frame(k);
    g.grids[common::kPoleLat] = tangent;
    g.grids[common::kPoleLon] = common::thousandths(k(7));
    g.grids[common::kRefLat] = common::thousandths(k(12));
    g.grids[common::kRefLon] = common::thousandths(k(7));
    g.grids[common::kGridSize] = common::thousandths(k(8));
    g.grids[common::kConeAngle] = tangent;
    std::apply([](auto... values) { platform::say(values...); }, g.grids);
    return g;
}

regional::RegionalProgram nurtell(bool pressure_mode) {
    return regional::RegionalProgram{
        .name = "nurtell",
        .usage = {"Converts an AFWA model sigma or pressure grib file to pkd packed format.",
                  "Processes only one time period per execution. Multiple input files",
                  "may be specified on the command line, each containing different",
                  "variables required for the specific time period.  Input data are",
                  "assumed to be already on a conformal map projection on model levels.",
                  "Only packing to PKD format and units conversion is required.",
                  "The default is to extract the sigma level data records only, except",
                  "when the -p flag set to extract the pressure level records.", " ",
                  "Usage: nurtell [-p] [file_1] [file_2] [...]"},
        .tag = "PKD",
        .grid_number = 18,
        .vertical_coordinate = pressure_mode ? 2 : 1,
        .limits = {.buffer = 90000, .max_x = 200, .max_y = 150, .max_points = 90000},
        .levels = pressure_mode ? std::span<const int>(kPressureLevels) : std::span<const int>(kSigmaLevels),
        .surface = kSurface,
        .upper = pressure_mode ? std::span<const UpperRow>(kPressureUpper) : std::span<const UpperRow>(kSigmaUpper),
        .grid_types = {kMercator, kLambert, kPolarStereographic},
        .grid_values = grid_values,
        // Sigma levels are written as fractions: 0.9985, the surface line 0.0.
        .config = pressure_mode ? regional::ConfigLayout{}
                                : regional::ConfigLayout{.level_decimals = 4, .level_divisor = 10000.0f},
        .init_report = regional::InitReport::Always,
        .is_option = is_pressure_option,
        .select = select,
    };
}

// -p or -P in any argument picks the pressure tables.
int convert_nurtell(const std::vector<std::string>& arguments) {
    const bool pressure_mode = std::any_of(arguments.begin(), arguments.end(),
                                           [](const std::string& a) { return is_pressure_option(a); });
    return regional::convert(nurtell(pressure_mode), arguments);
}

}  // namespace

int main(int argc, char** argv) { return common::run_program(argc, argv, convert_nurtell); }
