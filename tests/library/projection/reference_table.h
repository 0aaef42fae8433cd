// Reads the table of reference values that tests/fixtures/projection/
// make_reference.py computes with PROJ, and sets up each of its grids with
// the projection library.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "projection/conformal_grid.h"
#include "projection/projection.h"

namespace pkdtest {

struct GeoToGrid {
    float lat, lon;
    double x, y;
};
struct GridToGeo {
    float x, y;
    double lat, lon;
};
struct ValueAt {
    float lat, lon;
    double value;
};

struct ReferenceGrid {
    std::string name;
    float lat_a = 0, lat_b = 0, ref_lon = 0;  // tangent at lat_a when lat_a == lat_b, else secant
    float x1 = 0, y1 = 0, lat1 = 0, lon1 = 0;
    float size_lat = 0, size_lon = 0, grid_km = 0, orientation = 0;
    int nx = 0, ny = 0;
    std::string proj;
    std::vector<GeoToGrid> forward;   // grid positions of geographic points
    std::vector<GeoToGrid> far;       // the same near the opposite pole
    std::vector<GridToGeo> inverse;   // geographic positions of grid points
    std::vector<ValueAt> size;        // km per grid unit
    std::vector<ValueAt> turn;        // degrees of north from grid y toward grid x

    // The projection block set up as a converter does: the cone, then one
    // anchor point with the grid size and orientation.
    projection::Parmap parmap() const;
};

// Parses a table file; throws std::runtime_error on a malformed line.
std::vector<ReferenceGrid> read_reference_table(const std::string& path);

// The committed table.
std::string reference_table_path();

// Difference of two angles in degrees, wrapped into [-180, 180).
double angle_difference(double a, double b);

// The tables of grid points the fixture scripts write with PROJ for a grid
// set up by mkgrid: "grid NAME NX NY" and its nine grid values, "proj
// DEFINITION", an optional "count N" and one line of point_kind ("I J LAT
// LON") per point.
struct GridPoint {
    int i = 0, j = 0;
    double lat = 0, lon = 0;
};
struct PointGrid {
    std::string name;
    int nx = 0, ny = 0;
    projection::Grids grids{};
    std::string proj;
    std::size_t count = 0;
    std::vector<GridPoint> points;
};
std::vector<PointGrid> read_point_grids(const std::string& path, const std::string& point_kind);

}  // namespace pkdtest
