/*
 * Reads the PROJ reference tables. read_table_lines hands the callback each line's first word as
 * its kind and the rest as a stream, and a false return marks the line as bad. A "case" or "grid"
 * line opens a new entry, and every later line attaches to the last one opened. A point line
 * before any opener is therefore refused. The file also sets up each grid's projection block and
 * wraps angle differences.
 */
#include "reference_table.h"

#include "reference_table_lines.h"
#include <cmath>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace pkdtest {

projection::Parmap ReferenceGrid::parmap() const {
    projection::Parmap p{};
    // Equal latitudes give a tangent cone at that latitude. A secant pair is turned into the
    // equivalent tangent latitude by eqvlat.
    const float cone = lat_a == lat_b ? lat_a : projection::eqvlat(lat_a, lat_b);
    projection::stlmbr(p, cone, ref_lon);
    // stcm1p anchors the grid on the cone that stlmbr has just set, so the two calls must come in
    // this order.
    projection::stcm1p(p, x1, y1, lat1, lon1, size_lat, size_lon, grid_km, orientation);
    return p;
}

std::vector<ReferenceGrid> read_reference_table(const std::string& path) {
    std::vector<ReferenceGrid> grids;
    read_table_lines(path, [&](const std::string& kind, std::istringstream& words) {
        if (kind == "case") {
            ReferenceGrid g;
            words >> g.name >> g.lat_a >> g.lat_b >> g.ref_lon >> g.x1 >> g.y1 >> g.lat1 >> g.lon1 >>
                g.size_lat >> g.size_lon >> g.grid_km >> g.orientation >> g.nx >> g.ny;
            // The grid is appended even when a word fails to parse, and the false return then
            // reports the line.
            grids.push_back(g);
            return static_cast<bool>(words);
        }
        if (grids.empty()) return false;
        ReferenceGrid& g = grids.back();
        if (kind == "proj") {
            std::getline(words, g.proj);
            return true;
        }
        if (kind == "fwd" || kind == "far") {
            GeoToGrid r{};
            words >> r.lat >> r.lon >> r.x >> r.y;
            (kind == "fwd" ? g.forward : g.far).push_back(r);
        } else if (kind == "inv") {
            GridToGeo r{};
            words >> r.x >> r.y >> r.lat >> r.lon;
            g.inverse.push_back(r);
        } else if (kind == "size" || kind == "turn") {
            ValueAt r{};
            words >> r.lat >> r.lon >> r.value;
            (kind == "size" ? g.size : g.turn).push_back(r);
        } else {
            // Any unknown kind is rejected.
            return false;
        }
        return static_cast<bool>(words);
    });
    return grids;
}

std::string reference_table_path() {
    return std::string(PKD_FIXTURES_DIR) + "/projection/proj_reference.txt";
}

double angle_difference(double a, double b) {
    // std::fmod keeps the dividend's sign, hence the correction below. For a=10, b=350: fmod(-160,
    // 360) = -160, then 200, then 20.
    double d = std::fmod(a - b + 180.0, 360.0);
    if (d < 0) d += 360.0;
    return d - 180.0;
}

std::vector<PointGrid> read_point_grids(const std::string& path, const std::string& point_kind) {
    std::vector<PointGrid> table;
    read_table_lines(path, [&](const std::string& kind, std::istringstream& words) {
        if (kind == "grid") {
            PointGrid g;
            words >> g.name >> g.nx >> g.ny;
            for (float& v : g.grids) words >> v;
            table.push_back(g);
            return static_cast<bool>(words);
        }
        if (table.empty()) return false;
        if (kind == "proj") {
            std::getline(words, table.back().proj);
            return true;
        }
        if (kind == "count") {
            words >> table.back().count;
            return static_cast<bool>(words);
        }
        // Point lines of any other kind are rejected.
        if (kind != point_kind) return false;
        GridPoint p;
        words >> p.i >> p.j >> p.lat >> p.lon;
        table.back().points.push_back(p);
        return static_cast<bool>(words);
    });
    return table;
}

}  // namespace pkdtest
