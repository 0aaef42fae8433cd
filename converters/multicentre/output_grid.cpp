// dastrin's output grid set-up.
#include "output_grid.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <optional>
#include <string_view>
#include <vector>

#include "common/grid_values.h"
#include "message_log.h"
#include "platform/fixed_format.h"
#include "platform/process.h"

namespace multicentre {

namespace {

namespace fmt = platform::fmt;
using platform::Stop;

constexpr int kGridNumber = 99;
constexpr int kGridDecimals = 3;  // the grid values in F10.3

// Decimals of a level value in its F6 field: fewer the larger the value, and
// fewer still when rounding would carry it past its field.
constexpr packed::LevelDecimals kLevelDecimals{packed::kFiveToOne, 1, true};

// A value as the file holds it: written in its field and read back.
std::optional<float> as_written(double v, int width, int decimals) {
    const std::optional<double> read = fmt::read_F(fmt::F(v, width, decimals), 0);
    if (!read) return std::nullopt;
    return static_cast<float>(*read);
}

[[noreturn]] void window_outside(const char* what, int first, int count, int size) {
    throw Stop::plain(1)
        .line("Extract grid window lies outside the input grid")
        .line(platform::message_line(what, first, "to", first + count - 1, "of input", what, 1, "to", size));
}

// A position `steps` input steps past the first row or column, as the index
// (from 0) of the input row or column at it or just before it: its integer
// part in double precision, with a tolerance of a small fraction of a step
// so that a position that is an input point within rounding is that point.
// Far beyond any grid it stays at a billion steps either way.
constexpr double kStepTolerance = 0.01;
int step_index(double steps) {
    constexpr double far = 1.0e9;
    return static_cast<int>(std::clamp(std::floor(steps + kStepTolerance), -far, far));
}

// -g 4: the window of input points centred on (lat, lon) as nearly as the
// input points allow, and the extract grid values: output point (1,1) is
// the input point at or just south-west of the corner the centre gives,
// and the configuration places it there.
common::GridValues latlon_extract(Analysis& a, const Options& o, int nx, int ny) {
    const InputGrid& in = a.grid;
    const float adlat = std::fabs(in.dlat);
    if (static_cast<float>(in.nlat - 1) * adlat < 180.0f || static_cast<float>(in.nlon) * in.dlon < 360.0f) {
        log("Extract option -g4 not tested for all input grids");
        log("Check output for consistency ...");
    }
    const double step_lat = adlat, step_lon = in.dlon;
    // The southernmost input row, from which rows are counted.
    const double south_row = in.dlat < 0.0f ? in.clat1 - static_cast<double>(in.nlat - 1) * step_lat : in.clat1;
    const double south = static_cast<double>(o.centre_lat) - static_cast<double>(ny / 2) * step_lat;
    const double west = static_cast<double>(o.centre_lon) - static_cast<double>(nx / 2) * step_lon;
    // Columns are counted east from the first one, also across the meridian 0.
    double east_of_first = std::fmod(west - static_cast<double>(in.clon1), 360.0);
    if (east_of_first < -kStepTolerance * step_lon) east_of_first += 360.0;
    if (east_of_first >= 360.0 - kStepTolerance * step_lon) east_of_first -= 360.0;
    a.jlat1 = step_index((south - south_row) / step_lat) + 1;
    a.ilon1 = step_index(east_of_first / step_lon) + 1;
    // Rows are counted from the south; they never wrap. Columns wrap round
    // an input that goes round the earth.
    if (a.jlat1 < 1 || a.jlat1 + ny - 1 > in.nlat) window_outside("rows", a.jlat1, ny, in.nlat);
    if (in.global_longitudes()) {
        a.ilon1 = ((a.ilon1 - 1) % in.nlon + in.nlon) % in.nlon + 1;
    } else if (a.ilon1 < 1 || a.ilon1 + nx - 1 > in.nlon) {
        window_outside("columns", a.ilon1, nx, in.nlon);
    }
    // The input point output point (1,1) takes.
    const auto first_lat = static_cast<float>(south_row + static_cast<double>(a.jlat1 - 1) * step_lat);
    double first_lon = static_cast<double>(in.clon1) + static_cast<double>(a.ilon1 - 1) * step_lon;
    if (first_lon >= 360.0) first_lon -= 360.0;
    const auto corner_lon = static_cast<float>(first_lon);
    log("Extract grid corner lower left: ", first_lat, corner_lon);
    const float north = first_lat + static_cast<float>(ny - 1) * adlat;
    const float east = corner_lon + static_cast<float>(nx - 1) * in.dlon;
    log("Extract grid corner upper rght: ", north, east);
    log("Extract grid corner lower left: ", a.jlat1, a.ilon1);
    return common::latlon_values({.first_lat = first_lat,
                                  .first_lon = corner_lon,
                                  .last_lat = north,
                                  .last_lon = std::fmod(east, 360.0f),
                                  .dlat = adlat,
                                  .dlon = in.dlon});
}

// -g 3: the whole input grid, from its south-west corner.
common::GridValues latlon_whole(Analysis& a, int nx, int ny) {
    const InputGrid& in = a.grid;
    const float adlat = std::fabs(in.dlat);
    const float south = in.dlat < 0.0f ? in.clat1 - static_cast<float>(in.nlat - 1) * adlat : in.clat1;
    const float west = in.clon1 < 0.0f ? in.clon1 + 360.0f : in.clon1;
    a.ilon1 = a.jlat1 = 1;
    return common::latlon_values({.first_lat = south,
                                  .first_lon = west,
                                  .last_lat = south + static_cast<float>(ny - 1) * adlat,
                                  .last_lon = std::fmod(west + static_cast<float>(nx - 1) * in.dlon, 360.0f),
                                  .dlat = adlat,
                                  .dlon = in.dlon});
}

// -g 0: centred on (lat, lon); polar stereographic poleward of 60 degrees,
// Mercator within 30 degrees of the equator, Lambert tangent at lat between.
common::GridValues conformal_extract(const Options& o, const common::Anchor& centre) {
    const float lat = o.centre_lat, lon = o.centre_lon;
    if (std::fabs(lat) > 60.0f) {
        const float pole = lat >= 0.0f ? 90.0f : -90.0f;
        return common::lambert_values({pole, lon, lat, lon, o.distance, pole}, centre);
    }
    if (std::fabs(lat) < 30.0f) return common::lambert_values({0.0f, lon, lat, lon, o.distance, 0.0f}, centre);
    return common::lambert_values({lat, lon, lat, lon, o.distance, lat}, centre);
}

// With -q 1 the existing "CFG_PKD" must describe the grid of this run.
void compare_existing(const packed::GridConfig& ours) {
    const packed::ConfigRead file = packed::read_config(kConfigFile);
    std::vector<std::string> differences;
    const auto differ = [&](const std::string& what, auto in_file, auto in_run) {
        differences.push_back(platform::message_line(" ", what, "in CFG_PKD:", in_file, "this run:", in_run));
    };
    if (file.nx != ours.nx) differ("Numb X pt", file.nx, ours.nx);
    if (file.ny != ours.ny) differ("Numb Y pt", file.ny, ours.ny);
    if (file.vertical_coordinate != ours.vertical_coordinate) {
        differ("Vert Coord", file.vertical_coordinate, ours.vertical_coordinate);
    }
    for (std::size_t i = 0; i < ours.grids.size(); ++i) {
        const std::optional<float> v = as_written(ours.grids[i], 10, ours.grid_decimals);
        if (!v || *v != file.grids[i]) {
            std::string label(packed::config_labels[3 + i]);
            label.pop_back();  // its colon
            differ(label, file.grids[i], ours.grids[i]);
        }
    }
    if (file.levels.size() != ours.levels.size()) {
        differ("Numb Levels", file.levels.size(), ours.levels.size());
    } else {
        for (std::size_t l = 0; l < ours.levels.size(); ++l) {
            const packed::ConfigLevel& level = ours.levels[l];
            const std::string name = "Level " + std::to_string(l);
            const std::optional<float> v = as_written(level.value, 6, level.decimals);
            if (!v || *v != file.levels[l].value) differ(name + " value", file.levels[l].value, level.value);
            std::string file_ids, run_ids;
            for (const std::string& id : file.levels[l].ids) file_ids += id + ",";
            for (std::string_view id : level.ids) run_ids += std::string(id_text(make_id(id))) + ",";
            if (file_ids != run_ids) differ(name + " variables", "[" + file_ids + "]", "[" + run_ids + "]");
        }
    }
    if (differences.empty()) return;
    Stop stop = Stop::plain(1);
    stop.line("Existing CFG_PKD does not describe the grid of this run (-q 1):");
    for (const std::string& line : differences) stop.line(line);
    throw stop;
}

}  // namespace

packed::GridConfig config_contents(const Metdata& md) {
    const Analysis& a = md.analysis;
    packed::GridConfig c;
    c.model_type = md.output.gtype;
    c.grid_number = kGridNumber;
    c.vertical_coordinate = a.kvc;
    c.grids = md.output.setup.grids;
    c.grid_decimals = kGridDecimals;
    c.nx = md.output.nx;
    c.ny = md.output.ny;
    c.repeat = 0;  // every identifier of a level on its one line
    c.labelled = true;
    packed::ConfigLevel surface;
    surface.value = a.kvc == 2 ? 0.0 : 1.0;
    surface.decimals = packed::level_decimals(static_cast<double>(static_cast<float>(surface.value)), kLevelDecimals);
    for (const SurfaceSlot& s : a.surface) {
        if (s.exists == 1) surface.ids.push_back(id_text(s.id));
    }
    c.levels.push_back(std::move(surface));
    for (int l = 0; l < a.nlvl; ++l) {
        packed::ConfigLevel level;
        level.value = a.sigl[static_cast<std::size_t>(l)];
        const float value = a.sigl[static_cast<std::size_t>(l)];
        level.decimals = packed::level_decimals(static_cast<double>(value), kLevelDecimals);
        for (std::size_t k = 0; k < a.upper.size(); ++k) {
            if (a.exists(static_cast<int>(k), l)) level.ids.push_back(id_text(a.upper[k].id));
        }
        c.levels.push_back(std::move(level));
    }
    return c;
}

packed::GridConfig makndx(Metdata& md, const Options& o) {
    OutputGrid& g = md.output;
    Analysis& a = md.analysis;
    static constexpr std::string_view kLetters = "XNSGR";
    g.gtype = std::string(id_text(a.model).substr(0, 3)) + kLetters[static_cast<std::size_t>(g.option)];
    const common::Anchor centre{(static_cast<float>(g.nx) + 1.0f) * 0.5f, (static_cast<float>(g.ny) + 1.0f) * 0.5f,
                                o.centre_lat, o.centre_lon};
    switch (g.option) {
        case 0: g.setup.grids = conformal_extract(o, centre); break;
        case 1:
            g.setup.grids = common::polar_values({false, -80.0f, o.distance}, {centre.x, centre.y, 90.0f, 0.0f});
            break;
        case 2:
            g.setup.grids = common::polar_values({true, -80.0f, o.distance}, {centre.x, centre.y, -90.0f, 0.0f});
            break;
        case 3: g.setup.grids = latlon_whole(a, g.nx, g.ny); break;
        default: g.setup.grids = latlon_extract(a, o, g.nx, g.ny); break;
    }

    packed::GridConfig config = config_contents(md);
    if (o.reuse == 1) {
        if (!platform::file_exists(kConfigFile)) {
            throw Stop::plain(1)
                .line("Command line -q1 options requires both files ...")
                .line(" ascii: CFG_PKD")
                .line("binary: CFG_GRIB");
        }
        compare_existing(config);
    }
    return config;
}

void setgrid(Metdata& md, const Options& o, common::OutputFile& out) {
    log("SUBROUTINE setgrid ...");
    OutputGrid& g = md.output;
    const InputGrid& in = md.analysis.grid;
    g.option = o.grid;
    g.nx = o.nx;
    g.ny = o.ny;
    switch (g.option) {
        case 0: log("Configured conformal extract grid"); break;
        case 1: log("Configured northern hemisphere grid"); break;
        case 2: log("Configured southern hemisphere grid"); break;
        case 3:
            g.nx = in.nlon;
            g.ny = in.nlat;
            log("Configured global lat/lon output grid");
            break;
        default:
            g.nx = std::min(g.nx, in.nlon);
            g.ny = std::min(g.ny, in.nlat);
            log("Configured extract lat/lon grid");
            break;
    }
    if (g.nx > kMaxOutputSide || g.ny > kMaxOutputSide) {
        throw Stop::plain(1)
            .line("Output grid size: ", g.nx, g.ny)
            .line("Exceedes dimensions: ", kMaxOutputSide, kMaxOutputSide);
    }
    const auto points = static_cast<std::size_t>(g.nx) * static_cast<std::size_t>(g.ny);
    if (g.conformal()) {
        g.tlat.assign(points, 0.0f);
        g.tlon.assign(points, 0.0f);
    }
    log("Output array allocation: ", g.nx, g.ny);

    md.analysis.levels_found = md.analysis.nlvl;
    md.analysis.nlvl = std::min(o.levels, md.analysis.nlvl);
    const packed::GridConfig config = makndx(md, o);
    if (o.reuse == 1) {
        out.set_up_existing(kConfigFile);
    } else {
        out.set_up(kConfigFile, config);
    }
    g.nz = out.nz();
    log("Set grid from pakset: ", out.nx(), out.ny(), out.nz());

    if (g.conformal()) {
        const projection::MkgridStatus status = projection::mkgrid(g.setup, g.nx, g.ny, g.tlat, g.tlon);
        if (status != projection::MkgridStatus::ok) {
            throw Stop::plain(1).line("Output grid cannot be set up: ", projection::describe(status));
        }
    }
}

void open_data_file(const Options& o, common::OutputFile& out) {
    out.open_data_file();
    out.set_init_flag(o.init);
    log_rule(59);
}

}  // namespace multicentre
