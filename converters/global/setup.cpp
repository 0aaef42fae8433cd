// The command line and the output grid of the global converters.
#include <algorithm>
#include <charconv>
#include <cmath>
#include <string>

#include "common/options.h"
#include "global.h"
#include "platform/fixed_format.h"
#include "platform/process.h"

namespace global {

namespace {

namespace fmt = platform::fmt;
using platform::Stop;

// The text of a positional value, checked against the width of its field.
std::string field_text(const std::string& text, std::size_t width, const std::string& argument) {
    // Empty or all-blank text counts as missing, because find_first_not_of(' ') gives npos for
    // both, and the refusal quotes the whole argument.
    if (text.find_first_not_of(' ') == std::string::npos) refuse("Option value is missing: " + argument);
    // The width counts every character, blanks included. For example, a width-1 field refuses "12"
    // with "longer than its field of 1 character".
    if (text.size() > width) {
        refuse("Option value is longer than its field of " + std::to_string(width) +
               (width == 1 ? " character: " : " characters: ") + argument);
    }
    return text;
}

}  // namespace

// This always throws a plain stop with status 1 and the given line, so no caller runs past a
// refusal.
void refuse(const std::string& line) { throw Stop::plain(1).line(line); }

// Fw.0: a number with or without a decimal point, as the nearest
// single-precision real.
float real_field(const std::string& value, std::size_t width, const std::string& argument) {
    // field_text refuses the value before any parsing, so the text below is never blank and never
    // wider than the field.
    const std::string text = field_text(value, width, argument);
    // read_F with zero implied decimals decides whether the text is a number at all. Its double is
    // used only when the direct float parse below does not take the whole text.
    const std::optional<double> v = fmt::read_F(text, 0);
    if (!v) refuse("Option value is not a number: " + argument);
    // Blanks are dropped from everywhere in the text, not just its ends, before the text is handed
    // to from_chars.
    std::string digits;
    for (char c : text) {
        if (c != ' ') digits += c;
    }
    // from_chars does not accept a leading '+', so the sign is skipped. digits[0] exists because
    // field_text already refused all-blank text.
    const char* first = digits.data() + (digits[0] == '+' ? 1 : 0);
    const char* last = digits.data() + digits.size();
    float number = 0.0f;
    // Parsing straight to float gives the nearest single-precision value, without first rounding
    // the text to double.
    const auto [end, error] = std::from_chars(first, last, number);
    // Only a parse that consumes the whole text is taken. Anything else falls back to narrowing
    // read_F's double.
    if (error == std::errc() && end == last) return number;
    return static_cast<float>(*v);
}

projection::Grids centred_grid(int points, float grid_size, const ProjectionRule& rule, float lat, float lon) {
    using namespace projection;
    Grids g{};
    g[kGridSize] = grid_size;
    // The sync point is the grid's middle. For example, 11 points give 6.0, and 12 points give
    // 6.5, between two points.
    g[kSyncX] = static_cast<float>(points + 1) / 2.0f;
    g[kSyncY] = static_cast<float>(points + 1) / 2.0f;
    g[kSyncLat] = lat;
    g[kSyncLon] = lon;
    const float size = std::fabs(lat);
    // The projection depends on |lat|. Above 60 it is polar, and exactly 60 is polar only when
    // rule.polar_at_60 is set. From 30 up it is Lambert, and below 30 it is Mercator. For example,
    // lat -45 gives Lambert with cone angle -45.
    if (size > 60.0f || (rule.polar_at_60 && size == 60.0f)) {
        // Polar stereographic.
        const PolarTrueAt& polar = rule.polar_true_at;
        g[kPoleLat] = lat > 0.0f ? 90.0f : -90.0f;
        // When rule.polar_pole_lon_zero is set, the pole longitude is 0 whatever the centre
        // longitude.
        g[kPoleLon] = rule.polar_pole_lon_zero ? 0.0f : lon;
        if (polar.at_centre) {
            g[kRefLat] = lat;
            g[kRefLon] = lon;
        } else {
            // The true-at latitude is mirrored into the centre's hemisphere. For example, 60
            // becomes -60 for a southern centre.
            g[kRefLat] = lat > 0.0f ? polar.latitude : -polar.latitude;
            g[kRefLon] = polar.meridian;
        }
        // The cone angle of a polar grid is ±90, the same value as the pole latitude.
        g[kConeAngle] = g[kPoleLat];
    } else if (size >= 30.0f) {
        // Lambert conformal, tangent at the centre's latitude.
        g[kPoleLat] = lat;
        g[kPoleLon] = lon;
        g[kRefLat] = lat;
        g[kRefLon] = lon;
        g[kConeAngle] = lat;
    } else {
        // Mercator.
        g[kPoleLat] = 0.0f;
        g[kPoleLon] = lon;
        g[kRefLat] = lat;
        g[kRefLon] = lon;
        g[kConeAngle] = 0.0f;
    }
    return g;
}

std::vector<packed::ConfigLevel> level_lines(const VariableTables& t, int decimals) {
    std::vector<packed::ConfigLevel> lines;
    for (std::size_t l = 0; l < t.levels.size(); ++l) {
        packed::ConfigLevel line;
        line.value = static_cast<double>(t.levels[l]);
        // A negative decimals asks level_decimals to derive the count from each level's own value,
        // as config_contents does with -1.
        line.decimals = decimals < 0 ? packed::level_decimals(line.value) : decimals;
        if (l == 0) {
            for (const SurfaceRow& row : t.surface) line.ids.push_back(row.id);
        } else {
            const auto count = static_cast<std::size_t>(t.upper_counts[l - 1]);
            for (std::size_t k = 0; k < count && k < t.upper.size(); ++k) line.ids.push_back(t.upper[k].id);
        }
        lines.push_back(std::move(line));
    }
    return lines;
}

Options parse_options(const GlobalBuild& build, const std::vector<std::string>& arguments) {
    using common::Field;
    using common::Limits;
    using Option = common::Option<Options>;
    // The options and both tables are built on the first call and shared by every later call.
    static const Option input{'i', Field::text, &Options::input};
    static const Option lon{'x', Field::real, &Options::centre_lon, Limits{.width = 10, .low = -360.0, .high = 360.0}};
    static const Option lat{'y', Field::real, &Options::centre_lat, Limits{.width = 10, .low = -90.0, .high = 90.0}};
    static const Option grid{'g', Field::integer, &Options::grid, Limits{.width = 1, .low = kExtract, .high = kGlobal}};
    // Fewer than 11 by 11 points cannot hold the period's header.
    static const Option points{'n', Field::integer, &Options::points, Limits{.width = 3, .low = 11, .high = 999}};
    static const Option init{'z', Field::integer, &Options::init, Limits{.width = 1, .low = 0, .high = 1}};
    static const common::OptionTable<Options> with_init{input, lon, lat, grid, points, init};
    static const common::OptionTable<Options> without_init{input, lon, lat, grid, points};
    // -z is recognised only in builds with z_option. Otherwise the table used does not contain it.
    return (build.z_option ? with_init : without_init).scan(arguments);
}

OutputGrid output_grid(const GlobalBuild& build, const Options& options) {
    using namespace projection;
    OutputGrid out;
    // options.grid, already held to the -g range kExtract..kGlobal, is used directly as the index
    // into model_types.
    out.model_type = build.model_types[static_cast<std::size_t>(options.grid)];
    Grids& g = out.grids;
    if (options.grid == kGlobal) {
        // The input grid itself, rows from the south: point (1, 1) at the
        // southern end of the first column.
        const common::LatLonGrid& in = build.input;
        out.nx = in.ni;
        out.ny = in.nj;
        g[kSyncX] = 1.0f;
        g[kSyncY] = 1.0f;
        g[kSyncLat] = -90.0f;
        g[kSyncLon] = 0.0f;
        // Here the pole fields hold the last point's latitude and longitude. For example, nj 181
        // with dlat 1 gives 180 * 1 - 90 = 90.
        g[kPoleLat] = static_cast<float>(out.ny - 1) * in.dlat + g[kSyncLat];
        g[kPoleLon] = static_cast<float>(out.nx - 1) * in.dlon + g[kSyncLon];
        // The reference fields hold the input spacings here, not a reference point.
        g[kRefLat] = in.dlat;
        g[kRefLon] = in.dlon;
        return out;  // Grid Size, Orientation, Cone Angle and Reserved 0
    }

    if (options.grid == kExtract) {
        // An extract is a square of -n points with grid size 100, centred on the -y/-x point.
        out.nx = out.ny = options.points;
        g = centred_grid(options.points, 100.0f, build.projection, options.centre_lat, options.centre_lon);
    } else {
        // Centred on its pole.
        out.nx = out.ny = build.polar.points;
        // The centre latitude is ±90, so centred_grid always takes its polar branch for these
        // grids.
        g = centred_grid(build.polar.points, build.polar.grid_size, build.projection,
                         options.grid == kNorthPolar ? 90.0f : -90.0f, 0.0f);
    }
    return out;
}

packed::GridConfig config_contents(const GlobalBuild& build, const OutputGrid& grid) {
    packed::GridConfig c;
    c.model_type = grid.model_type;
    c.grid_number = build.grid_number;
    // The vertical coordinate code and the grid decimals are fixed here; they are not taken from
    // the build.
    c.vertical_coordinate = 2;
    c.grids = grid.grids;
    c.grid_decimals = 2;
    c.nx = grid.nx;
    c.ny = grid.ny;
    c.repeat = build.ids_per_line;
    c.labelled = true;
    c.levels = level_lines(build.tables, -1);
    return c;
}

}  // namespace global
