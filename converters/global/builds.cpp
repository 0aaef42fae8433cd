// The builds of the global converter source: their input grids, output
// grids, tables, names and usage texts.
#include "builds.h"

#include <algorithm>
#include <array>

namespace global {

namespace {

// Level lines: the surface line, then 23 pressures in hPa.
constexpr std::array<int, 24> kLevels{0,   1000, 975, 950, 925, 900, 850, 800, 750, 700, 650, 600,
                                      550, 500,  450, 400, 350, 300, 250, 200, 150, 100, 50,  20};

// Surface rows: identifier, parameter, level type, level value, conversion,
// time-range indicator (10, an instantaneous value, also takes one coded
// with 0). Pressures in Pa are written in hPa, precipitation in
// kg/m2 in metres, the lifted index in K.
constexpr std::array<SurfaceRow, 18> kSurface{{
    {"PRSS", 1, 1, 0, 0.01f, 10},
    {"MSLP", 2, 102, 0, 0.01f, 10},
    {"TPPT", 61, 1, 0, 0.001f, 4},
    {"UMOF", 124, 1, 0, 1.0f, 3},
    {"VMOF", 125, 1, 0, 1.0f, 3},
    {"SHTF", 122, 1, 0, 1.0f, 3},
    {"DSWF", 204, 1, 0, 1.0f, 3},
    {"RH2M", 52, 105, 2, 1.0f, 10},
    {"U10M", 33, 105, 10, 1.0f, 10},
    {"V10M", 34, 105, 10, 1.0f, 10},
    {"T02M", 11, 105, 2, 1.0f, 10},
    {"TCLD", 71, 200, 0, 1.0f, 3},
    {"SHGT", 7, 1, 0, 1.0f, 10},
    {"CAPE", 157, 1, 0, 1.0f, 10},
    {"CINH", 156, 1, 0, 1.0f, 10},
    {"LISD", 131, 1, 0, common::add(273.15f), 10},
    {"LIB4", 132, 1, 0, 1.0f, 10},
    {"PBLH", 221, 1, 0, 1.0f, 10},
}};

// The one-degree builds write six-hour precipitation.
constexpr std::array<SurfaceRow, 18> kSurfaceOneDegree = [] {
    std::array<SurfaceRow, 18> rows = kSurface;
    rows[2].id = "TPP6";
    return rows;
}();

// The GDAS build: the one-degree rows, then skin temperature, convective
// precipitation, soil moisture of the layer 10 to 40 cm below ground (level
// value 2600: the layer's two octets), the categorical precipitation types,
// latent heat flux and the low, middle and high cloud covers.
constexpr std::array<SurfaceRow, 11> kSurfaceGdasMore{{
    {"TMPS", 11, 1, 0, 1.0f, 10},
    {"CPP6", 63, 1, 0, 0.001f, 4},
    {"SOLM", 144, 112, 2600, 1.0f, 10},
    {"CSNO", 143, 1, 0, 1.0f, 3},
    {"CICE", 142, 1, 0, 1.0f, 3},
    {"CFZR", 141, 1, 0, 1.0f, 3},
    {"CRAI", 140, 1, 0, 1.0f, 3},
    {"LHTF", 121, 1, 0, 1.0f, 3},
    {"LCLD", 71, 214, 0, 1.0f, 3},
    {"MCLD", 71, 224, 0, 1.0f, 3},
    {"HCLD", 71, 234, 0, 1.0f, 3},
}};
constexpr std::array<SurfaceRow, 29> kSurfaceGdas = [] {
    std::array<SurfaceRow, 29> rows{};
    std::copy(kSurfaceOneDegree.begin(), kSurfaceOneDegree.end(), rows.begin());
    std::copy(kSurfaceGdasMore.begin(), kSurfaceGdasMore.end(), rows.begin() + kSurfaceOneDegree.size());
    return rows;
}();

// gorlast's rows match by parameter, level type and level value alone.
constexpr std::array<SurfaceRow, 12> kSurfaceAvn{{
    {"PRSS", 1, 1, 0, 0.01f},
    {"MSLP", 2, 102, 0, 0.01f},
    {"TPP6", 61, 1, 0, 0.001f},
    {"UMOF", 124, 1, 0, 1.0f},
    {"VMOF", 125, 1, 0, 1.0f},
    {"SHTF", 122, 1, 0, 1.0f},
    {"DSWF", 204, 1, 0, 1.0f},
    {"RH2M", 52, 105, 2, 1.0f},
    {"U10M", 33, 105, 10, 1.0f},
    {"V10M", 34, 105, 10, 1.0f},
    {"T02M", 11, 105, 2, 1.0f},
    {"TCLD", 71, 200, 0, 1.0f},
}};

// Upper rows on isobaric levels; vertical velocity in Pa/s is written in hPa/s.
constexpr std::array<UpperRow, 6> kUpper{{
    {"HGTS", 7, 1.0f},
    {"TEMP", 11, 1.0f},
    {"UWND", 33, 1.0f},
    {"VWND", 34, 1.0f},
    {"RELH", 52, 1.0f},
    {"WWND", 39, 0.01f},
}};

// The GDAS build, gorlast, harvine and istroma: vertical velocity before
// humidity.
constexpr std::array<UpperRow, 6> kUpperVelocityFirst{{
    {"HGTS", 7, 1.0f},
    {"TEMP", 11, 1.0f},
    {"UWND", 33, 1.0f},
    {"VWND", 34, 1.0f},
    {"WWND", 39, 0.01f},
    {"RELH", 52, 1.0f},
}};

// Upper variables of each pressure level: all six from 1000 to 100 hPa, no
// vertical velocity at 50 hPa, neither humidity nor vertical velocity at 20.
constexpr std::array<int, 23> kUpperCounts{6, 6, 6, 6, 6, 6, 6, 6, 6, 6, 6, 6, 6, 6, 6, 6, 6, 6, 6, 6, 6, 5, 4};
// With vertical velocity before humidity: neither at 50 and 20 hPa.
constexpr std::array<int, 23> kUpperCountsFour{6, 6, 6, 6, 6, 6, 6, 6, 6, 6, 6, 6, 6, 6, 6, 6, 6, 6, 6, 6, 6, 4, 4};

// Vertical velocity (and in the GDAS build humidity) is not written above
// 100 hPa; its messages there are expected and skipped without a line.
constexpr std::array<std::string_view, 1> kQuietSkips{"WWND"};
constexpr std::array<std::string_view, 2> kQuietSkipsGdas{"WWND", "RELH"};

// The usage of fendrak's builds.
const std::vector<std::string_view> kUsage{
    "Usage: fendrak [-options]",
    " -i[grib input file]",
    " -x[extract center longitude]",
    " -y[extract center latitude]",
    " -g[0:conformal 1:nhem 2:shem 3:global]",
    " -n[number of x,y extract grid points]",
    " -z[zero initialization of output 0:no {1}:yes]"};

constexpr common::LatLonGrid kOneDegree{
    .ni = 360, .nj = 181, .first_lat = 90.0f, .first_lon = 0.0f, .dlat = 1.0f, .dlon = 1.0f};
constexpr PolarGrids kPolarOneDegree{.points = 257, .grid_size = 95.25f};
constexpr std::array<int, 1> kSoilMoisture{144};

// harvine: surface pressure alone, 11 pressure levels, no humidity from
// 250 hPa up.
constexpr std::array<int, 12> kReanalysisLevels{0, 1000, 925, 850, 700, 500, 400, 300, 250, 200, 150, 100};
constexpr std::array<int, 11> kReanalysisCounts{6, 6, 6, 6, 6, 6, 6, 5, 5, 5, 5};
constexpr std::array<SurfaceRow, 1> kReanalysisSurface{{{"PRSS", 1, 1, 0, 0.01f}}};

// istroma: 15 pressure levels with all six variables.
constexpr std::array<int, 16> kAvnLevels{0, 1000, 975, 950, 925, 900, 850, 800, 750, 700, 600, 500, 400, 300, 200, 100};
constexpr std::array<int, 15> kAvnCounts{6, 6, 6, 6, 6, 6, 6, 6, 6, 6, 6, 6, 6, 6, 6};
constexpr std::array<SurfaceRow, 9> kAvnSurface{{
    {"PRSS", 1, 1, 0, 0.01f},
    {"MSLP", 2, 102, 0, 0.01f},
    {"TPP6", 61, 1, 0, 0.001f},
    {"UMOF", 124, 1, 0, 1.0f},
    {"VMOF", 125, 1, 0, 1.0f},
    {"SHTF", 122, 1, 0, 1.0f},
    {"U10M", 33, 105, 10, 1.0f},
    {"V10M", 34, 105, 10, 1.0f},
    {"T02M", 11, 105, 2, 1.0f},
}};

}  // namespace

const GlobalBuild fendrak{
    .name = "fendrak",
    .usage = kUsage,
    .input = {.ni = 144, .nj = 73, .first_lat = 90.0f, .first_lon = 0.0f, .dlat = 2.5f, .dlon = 2.5f},
    .grid_id = 2,
    .wrong_grid_id = "skip record - Grid is not 2.5 degree lat-lon",
    .buffer = 180000,
    .polar = {.points = 129, .grid_size = 190.5f},
    .projection = {.polar_true_at = {.at_centre = false, .latitude = 60.0f, .meridian = -80.0f}},
    .model_types = {"GFSL", "GFSN", "GFSS", "GFSG"},
    .grid_number = 12,
    .files = {.config = "CFG_GFS", .data = "DATA.GFS", .time = "GFSTIME"},
    .tables = {.levels = kLevels,
               .upper_counts = kUpperCounts,
               .surface = kSurface,
               .upper = kUpper},
    .quiet_skips = kQuietSkips,
    .tests = {},
    .ids_per_line = 18,
    .z_option = true,
};

const GlobalBuild fendrak1{
    .name = "fendrak1",
    .usage = kUsage,
    .input = kOneDegree,
    .grid_id = 3,
    .wrong_grid_id = "skip record - Grid is not one degree lat-lon",
    .buffer = 180000,
    .polar = kPolarOneDegree,
    .projection = {.polar_true_at = {.at_centre = false, .latitude = 60.0f, .meridian = -80.0f}},
    .model_types = {"GFSX", "GFSN", "GFSS", "GFSG"},
    .grid_number = 99,
    .files = {.config = "CFG_GFS", .data = "DATA.GFS", .time = "GFSTIME"},
    .tables = {.levels = kLevels,
               .upper_counts = kUpperCounts,
               .surface = kSurfaceOneDegree,
               .upper = kUpper},
    .quiet_skips = kQuietSkips,
    .tests = {},
    .ids_per_line = 18,
    .z_option = true,
};

const GlobalBuild fendrak1_gdas{
    .name = "fendrak1_gdas",
    .usage = kUsage,
    .input = kOneDegree,
    .grid_id = 3,
    .wrong_grid_id = "skip record - Grid is not one degree lat-lon",
    .buffer = 180000,
    .polar = kPolarOneDegree,
    .projection = {.polar_true_at = {.at_centre = true}},
    .model_types = {"GFSX", "GFSN", "GFSS", "GDAS"},
    .grid_number = 99,
    .files = {.config = "CFG_GFS", .data = "DATA.GDAS", .time = "GFSTIME"},
    .tables = {.levels = kLevels,
               .upper_counts = kUpperCountsFour,
               .surface = kSurfaceGdas,
               .upper = kUpperVelocityFirst},
    .quiet_skips = kQuietSkipsGdas,
    .tests = {.skip_bitmapped = true, .bitmap_kept = kSoilMoisture, .skip_empty_periods = true},
    .ids_per_line = 99,
    .z_option = true,
};

const GlobalBuild gorlast{
    .name = "gorlast",
    .usage = {"Converts global AVN model GRIB1 files to PKD format.",
              "Has been replaced by the more general program: wextran", "", "Usage: gorlast [-options]",
              " -i[grib input file]", " -x[extract center longitude]", " -y[extract center latitude]",
              " -g[0:conformal 1:nhem 2:shem 3:global]", " -n[number of x,y extract grid points]"},
    .input = kOneDegree,
    .grid_id = std::nullopt,
    .wrong_grid_id = {},
    .buffer = 150000,
    .polar = kPolarOneDegree,
    .projection = {.polar_true_at = {.at_centre = true}},
    .model_types = {"AVNX", "AVNN", "AVNS", "AVNG"},
    .grid_number = 99,
    .files = {.config = "CFG_AVN", .data = "DATA.AVN", .time = "AVNTIME"},
    .tables = {.levels = kLevels,
               .upper_counts = kUpperCountsFour,
               .surface = kSurfaceAvn,
               .upper = kUpperVelocityFirst},
    .quiet_skips = {},
    .tests = {.skip_bitmapped = false, .bitmap_kept = {}, .skip_empty_periods = false},
    .ids_per_line = 15,
    .z_option = false,
};

const ExtractBuild harvine{
    .name = "harvine",
    .usage = {"Converts ncar/ncep reanalysis grib files to pkd format", "Usage: harvine [file] [clat] [clon]"},
    .input = {.ni = 144, .nj = 73, .first_lat = 90.0f, .first_lon = 0.0f, .dlat = 2.5f, .dlon = 2.5f},
    .buffer = 150000,
    .default_lat = 0.0f,
    .default_lon = 0.0f,
    .points = 100,
    .grid_size = 100.0f,
    .projection = {.polar_at_60 = false, .polar_true_at = {.at_centre = true}, .polar_pole_lon_zero = false},
    .model_type = "NCAR",
    .grid_number = 99,
    .files = {.config = "CFG_NCR", .data = "DATA.NCR", .time = "NCRTIME"},
    .tables = {.levels = kReanalysisLevels,
               .upper_counts = kReanalysisCounts,
               .surface = kReanalysisSurface,
               .upper = kUpperVelocityFirst},
    .ids_per_line = 20,
};

const ExtractBuild istroma{
    .name = "istroma",
    .usage = {"Usage\" gorlast [file] [clat] [clon]"},
    .input = kOneDegree,
    .buffer = 150000,
    .default_lat = 90.0f,
    .default_lon = 0.0f,
    .points = 129,
    .grid_size = 190.5f,
    .projection = {.polar_at_60 = true,
                   .polar_true_at = {.at_centre = false, .latitude = 60.0f, .meridian = -80.0f},
                   .polar_pole_lon_zero = true},
    .model_type = " AVN",
    .grid_number = 99,
    .files = {.config = "CFG_AVN", .data = "DATA.AVN", .time = "AVNTIME"},
    .tables = {.levels = kAvnLevels,
               .upper_counts = kAvnCounts,
               .surface = kAvnSurface,
               .upper = kUpperVelocityFirst},
    .ids_per_line = 20,
};

}  // namespace global
