// The builds of the global converter: their input grids, tables, names and
// usage texts.
#include "builds.h"

#include <array>

namespace global {

namespace {

// Level lines: the surface line, then 23 pressures in hPa.
constexpr std::array<int, 24> kLevels{0,   1000, 975, 950, 925, 900, 850, 800, 750, 700, 650, 600,
                                      550, 500,  450, 400, 350, 300, 250, 200, 150, 100, 50,  20};

// Surface rows: identifier, parameter, level type, level value, conversion,
// time-range indicator. Pressures in Pa are written in hPa, precipitation in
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

// Upper rows on isobaric levels; vertical velocity in Pa/s is written in hPa/s.
constexpr std::array<UpperRow, 6> kUpper{{
    {"HGTS", 7, 1.0f},
    {"TEMP", 11, 1.0f},
    {"UWND", 33, 1.0f},
    {"VWND", 34, 1.0f},
    {"RELH", 52, 1.0f},
    {"WWND", 39, 0.01f},
}};

// Upper variables of each pressure level: all six from 1000 to 100 hPa, no
// vertical velocity at 50 hPa, neither humidity nor vertical velocity at 20.
constexpr std::array<int, 23> kUpperCounts{6, 6, 6, 6, 6, 6, 6, 6, 6, 6, 6, 6, 6, 6, 6, 6, 6, 6, 6, 6, 6, 5, 4};

// Vertical velocity is not written above 100 hPa; its messages there are
// expected and skipped without a line.
constexpr std::array<std::string_view, 1> kQuietSkips{"WWND"};

}  // namespace

const GlobalBuild fendrak{
    .name = "fendrak",
    .usage = {"Usage: fendrak [-options]", " -i[grib input file]", " -x[extract center longitude]",
              " -y[extract center latitude]", " -g[0:conformal 1:nhem 2:shem 3:global]",
              " -n[number of x,y extract grid points]", " -z[zero initialization of output 0:no {1}:yes]"},
    .input = {.ni = 144, .nj = 73, .first_lat = 90.0f, .first_lon = 0.0f, .dlat = 2.5f, .dlon = 2.5f},
    .grid_id = 2,
    .wrong_grid_id = "skip record - Grid is not 2.5 degree lat-lon",
    .buffer = 180000,
    .polar = {.points = 129, .grid_size = 190.5f},
    .polar_true_at = {.at_centre = false, .latitude = 60.0f, .meridian = -80.0f},
    .model_types = {"GFSL", "GFSN", "GFSS", "GFSG"},
    .grid_number = 12,
    .files = {.config = "CFG_GFS", .data = "DATA.GFS", .time = "GFSTIME"},
    .levels = kLevels,
    .upper_counts = kUpperCounts,
    .surface = kSurface,
    .upper = kUpper,
    .quiet_skips = kQuietSkips,
    .tests = {},
    .ids_per_line = 18,
    .z_option = true,
};

}  // namespace global
