// Grid values, configuration file and time file of the regional converters.
#include "grid_config.h"

#include "platform/fixed_format.h"
#include "platform/units.h"

namespace regional {

namespace fmt = platform::fmt;

GridDefinition common_frame(const grib::Kgds& kgds) {
    GridDefinition g;
    g.nx = kgds(2);
    g.ny = kgds(3);
    g.grids[kOrientation] = 0.0f;
    g.grids[kReserved] = 0.0f;
    g.grids[kSyncX] = 1.0f;
    g.grids[kSyncY] = 1.0f;
    g.grids[kSyncLat] = thousandths(kgds(4));
    // Longitudes are kept as decoded, without wrapping.
    g.grids[kSyncLon] = thousandths(kgds(5));
    g.i1 = 1;
    g.j1 = 1;
    g.i2 = g.nx;
    g.j2 = g.ny;
    return g;
}

GridDefinition lambert_grid(const grib::Kgds& kgds, const LambertChoice& choice) {
    using From = LambertChoice::From;
    // Each value comes from kgds(12), kgds(13) or kgds(8) through thousandths, or, for
    // From::Fixed, from the value the choice carries. For example, eta's grid_from_input takes Ref
    // Lat and Cone from kgds(12) and Grid Size from kgds(8).
    auto pick = [&](From from, float fixed) {
        switch (from) {
            case From::Latin1: return thousandths(kgds(12));
            case From::Latin2: return thousandths(kgds(13));
            case From::Dx: return thousandths(kgds(8));
            // Fixed, and any From value the switch does not list, falls through to the fixed
            // value.
            case From::Fixed: break;
        }
        return fixed;
    };
    GridDefinition g = common_frame(kgds);
    g.grids[kPoleLat] = 90.0f;
    g.grids[kPoleLon] = 0.0f;
    g.grids[kRefLat] = pick(choice.ref_lat, choice.ref_lat_value);
    g.grids[kRefLon] = thousandths(kgds(7));
    g.grids[kGridSize] = pick(choice.grid_size, choice.grid_size_value);
    g.grids[kConeAngle] = pick(choice.cone, choice.cone_value);
    return g;
}

GridDefinition polar_grid(const grib::Kgds& kgds) {
    // The hemisphere decides the sign of the pole, of the latitude where the
    // grid size holds and of the cone: a south-polar grid must not be read
    // back as a northern one.
    const float pole = (kgds(10) & 128) != 0 ? -1.0f : 1.0f;
    GridDefinition g = common_frame(kgds);
    g.grids[kPoleLat] = pole * 90.0f;
    g.grids[kPoleLon] = 0.0f;
    // With bit 128 of kgds(10) set, pole is -1, so this gives -60 and the cone -90;
    // describe_values reads that cone as a south-polar grid.
    g.grids[kRefLat] = pole * 60.0f;
    g.grids[kRefLon] = thousandths(kgds(7));
    g.grids[kGridSize] = thousandths(kgds(8));
    g.grids[kConeAngle] = pole * 90.0f;
    return g;
}

GridDefinition mercator_grid(const grib::Kgds& kgds) {
    GridDefinition g = common_frame(kgds);
    g.grids[kPoleLat] = 90.0f;
    g.grids[kPoleLon] = 0.0f;
    // Mercator takes its reference latitude from kgds(9) and its grid size from kgds(12); the cone
    // of 0 is what describe_values reports as Mercator.
    g.grids[kRefLat] = thousandths(kgds(9));
    g.grids[kRefLon] = 0.0f;
    g.grids[kGridSize] = thousandths(kgds(12));
    g.grids[kConeAngle] = 0.0f;
    return g;
}

std::vector<std::string> config_lines(const ConfigContents& c) {
    std::vector<std::string> lines;
    // Every line starts after 20 blank columns. Grid values are written in width 10 with
    // grid_decimals; each level line holds its value in width 6, its identifier count in width 3,
    // then each identifier after one blank in width 4.
    lines.push_back(fmt::Line().X(20).A(c.model_type, 4).str());
    lines.push_back(fmt::Line().X(20).I(c.grid_number, 4).str());
    lines.push_back(fmt::Line().X(20).I(c.vertical_coordinate, 4).str());
    for (float v : c.grids) lines.push_back(fmt::Line().X(20).F(v, 10, c.grid_decimals).str());
    lines.push_back(fmt::Line().X(20).I(c.nx, 4).str());
    lines.push_back(fmt::Line().X(20).I(c.ny, 4).str());
    lines.push_back(fmt::Line().X(20).I(static_cast<long long>(c.levels.size()), 4).str());
    for (const LevelLine& level : c.levels) {
        fmt::Line line;
        line.X(20).F(level.value, 6, level.decimals).I(static_cast<long long>(level.ids.size()), 3);
        int on_line = 0;
        for (std::string_view id : level.ids) {
            // More identifiers than the repeat group holds continue on a new
            // line with the group, as a repeated format group does.
            if (on_line == c.repeat && c.repeat > 0) {
                lines.push_back(line.str());
                line = fmt::Line();
                on_line = 0;
            }
            line.X(1).A(id, 4);
            ++on_line;
        }
        lines.push_back(line.str());
    }
    return lines;
}

bool write_lines(const std::string& path, const std::vector<std::string>& lines) {
    auto file = platform::TextFile::open(path, platform::TextFile::Mode::Write);
    if (!file) return false;
    bool ok = true;
    // Written as `... && ok`, so a failed line does not stop the later writes; close is still
    // attempted, and the result is false if any write or the close failed.
    for (const std::string& line : lines) ok = file->write_line(line) && ok;
    return file->close() && ok;
}

std::string time_line(int year, int month, int day, int hour, int forecast_hour) {
    return fmt::Line().I(year, 2).I(month, 2).I(day, 2).I(hour, 2).I(forecast_hour, 2).str();
}

// Example: counts {14, 7, 7} with nxy 100 give a header of 108 + 120 + 64 + 64 = 356, so 356 / 100
// + 1 = 4 index records, plus 28 data records, 32 in all.
int records_per_period(const std::vector<int>& variable_counts, int nxy) {
    int header_length = 108;
    int data_records = 0;
    for (int count : variable_counts) {
        header_length += 8 + 8 * count;
        data_records += count;
    }
    // An nxy of zero or below counts one index record instead of dividing by zero.
    const int index_records = nxy > 0 ? header_length / nxy + 1 : 1;
    return index_records + data_records;
}

}  // namespace regional
