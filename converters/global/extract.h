// The older global converters with a fixed extract grid: one GRIB file of a
// global model on a latitude-longitude grid to one time period of a packed
// data file on an N by N conformal grid centred on a point given on the
// command line (file, centre latitude, centre longitude).
//
// They differ from the builds of global.h in that the output is set up by
// the first message taken, whose grid description gives the input grid's
// size (at most the build's), the grid configuration file has no labels, a
// new data file is pre-written with placeholders (the writer's datini) and the wind
// rotation pass ends every run that wrote a field. One source, two builds:
// an ExtractBuild each.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "global.h"

namespace global {

struct ExtractBuild {
    std::string_view name;
    // Printed without arguments, and with a count other than 1 or 3.
    std::vector<std::string_view> usage;

    // The input grid: its first point and steps; ni by nj the largest size
    // the build takes (a message's own size is at most this).
    common::LatLonGrid input;
    std::size_t buffer = 0;  // largest GRIB message, bytes

    float default_lat = 0.0f;  // the centre with one argument
    float default_lon = 0.0f;
    int points = 0;          // NX = NY
    float grid_size = 0.0f;  // km
    ProjectionRule projection;

    std::string_view model_type;
    int grid_number = 0;
    Files files;

    VariableTables tables;
    int ids_per_line = 20;  // identifiers on a configuration level line before it continues
};

// The selection of a build: surface rows by parameter, level type and level
// value alone, upper rows on isobaric levels of the level lines; no other
// test.
SelectionRules selection_rules(const ExtractBuild& build);

// The centre and the grid of a run: (centre latitude, centre longitude).
struct Centre {
    float lat = 0.0f;
    float lon = 0.0f;
};

// The conformal output grid centred on the point.
projection::Grids extract_grid(const ExtractBuild& build, const Centre& centre);

// The grid configuration file on that grid: no labels, the level values
// F6.0.
packed::GridConfig config_contents(const ExtractBuild& build, const projection::Grids& grids);

// The whole conversion over the arguments (without the program name);
// throws platform::Stop for every early end. Returns the exit status.
int convert(const ExtractBuild& build, const std::vector<std::string>& arguments);

// A program's whole run: convert under the program wrapper.
int run_extract(const ExtractBuild& build, int argc, char** argv);

}  // namespace global
