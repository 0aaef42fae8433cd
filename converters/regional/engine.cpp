// The regional converter engine: driver, record loop, set-up and writing.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <filesystem>

#include "common/missing_points.h"
#include "common/output_file.h"
#include "common/record_loop.h"
#include "common/run_status.h"
#include "common/run.h"
#include "packed/packed.h"
#include "platform/fixed_format.h"
#include "platform/process.h"
#include "regional.h"

namespace regional {

namespace {

using platform::Stop;

// The regional family's part of the record loop: the selection by the
// program's tables from the peek, the set-up from the first wanted message,
// the factor step and pakrec.
class Run final : public common::GribFamily, public FieldWriter {
public:
    Run(const RegionalProgram& program, common::RunStatus& status)
        : p_(program),
          status_(status),
          state_(program.make_state ? program.make_state() : nullptr),
          field_(static_cast<std::size_t>(std::max(program.limits.max_x, 1)) *
                 static_cast<std::size_t>(std::max(program.limits.max_y, 1))),
          out_file_("DATA." + std::string(program.tag)) {}

    void start_file(const common::InputFile& file) {
        file_ = &file;
        if (state_) state_->start_file();
    }
    void end_file() {
        if (state_) state_->end_file();
    }
    // Closes the period (pakndx) and the data file; false (and no output
    // left behind) when no field was written.
    bool finish();

    bool wanted(const common::Message& m) override;
    common::Take header(const common::Message& m, const grib::GribField& header) override;
    const grib::Kgds* input_grid() const override { return ready_ ? &output_kgds_ : nullptr; }
    common::OtherGrid other_grid() const override {
        return {"Record skipped, its grid differs from the output grid:", "output grid"};
    }
    grib::GribField& values() override { return field_; }
    void decoded(const common::Message& m, grib::GribField& field) override;
    std::optional<common::Window> fill_window() const override {
        return common::Window{grid_.i1, grid_.j1, grid_.i2, grid_.j2};
    }
    std::string field_name() const override {
        return std::string(selection_->id) + " at level " + std::to_string(selection_->level_index);
    }
    std::string_view accumulation_id() const override { return selection_->id; }
    void field(const common::Message& m, grib::GribField& field) override;

    void write(std::span<const float> field, std::string_view id, int level_index) override;

private:
    void check_first_grid(const grib::Kgds& kgds) const;
    void set_up(const grib::ValidTime& time);

    const RegionalProgram& p_;
    common::RunStatus& status_;
    std::unique_ptr<ProgramState> state_;
    grib::GribField field_;       // decoder outputs; values is the field array
    std::vector<float> out_;      // output field of programs that build their own
    common::OutputFile out_file_;
    const common::InputFile* file_ = nullptr;
    std::optional<Selection> selection_;  // of the message in hand
    grib::PdsPeek peek_;
    grib::ValidTime time_;                // of the message in hand
    int krec_ = 0;                // wanted messages of the run
    bool ready_ = false;          // the output is set up
    // Grid description of the input message the output was set up from (the
    // whole input grid, also when a program writes only a window of it).
    grib::Kgds output_kgds_{};
    GridDefinition grid_;
};

std::string_view model_type_of(const RegionalProgram& p) { return p.model_type.empty() ? p.tag : p.model_type; }

// Variables per level line: the surface table, then the upper table on every upper line.
std::vector<int> variable_counts(const RegionalProgram& p) {
    std::vector<int> counts;
    for (std::size_t l = 0; l < p.levels.size(); ++l) {
        counts.push_back(static_cast<int>(l == 0 ? p.surface.size() : p.upper.size()));
    }
    return counts;
}

// The grid values as a reader of the configuration file gets them back:
// each rounded to the decimals of its field.
// A grid as its values describe it: "Lambert conformal tangent at 25, 40 km at latitude 35".
std::string describe_values(const common::GridValues& g) {
    using namespace common;
    if (g[kGridSize] == 0.0f) return "a latitude-longitude grid";
    const float cone = g[kConeAngle];
    const std::string size = platform::message_line(g[kGridSize], "km at latitude", g[kRefLat]);
    if (std::fabs(cone) == 90.0f) {
        return std::string("polar stereographic on the ") + (cone > 0.0f ? "north" : "south") + " pole, " + size;
    }
    if (cone == 0.0f) return "Mercator, " + size;
    return platform::message_line("Lambert conformal tangent at", cone) + ", " + size;
}

// The input grid as its grid description gives it: type, spacing (both
// lengths when the rows lie another length apart than the columns) and the
// latitudes that fix the projection.
std::string describe_input(const grib::Kgds& k) {
    using common::thousandths;
    const auto lengths = [](int x, int y) {
        if (y == 0 || y == x) return platform::message_line(thousandths(x), "km");
        return platform::message_line(thousandths(x), "km by", thousandths(y), "km");
    };
    switch (k(1)) {
        case 1:
            return platform::message_line("Mercator,", lengths(k(12), k(13)), "at latitude", thousandths(k(9)));
        case 3:
            return platform::message_line("Lambert conformal,", lengths(k(8), k(9)) + ", standard latitudes",
                                          thousandths(k(12)), "and", thousandths(k(13)));
        case 5:
            return platform::message_line(std::string("polar stereographic on the ") +
                                              ((k(10) & 128) != 0 ? "south" : "north") + " pole,",
                                          lengths(k(8), k(9)));
        default:
            return platform::message_line("grid type", k(1));
    }
}

// "27.33 N 118.96 W", the longitude within (-180, 180], with `decimals`
// decimals.
std::string position(double lat, double lon, int decimals) {
    lon = std::fmod(lon, 360.0);
    if (lon > 180.0) lon -= 360.0;
    if (lon <= -180.0) lon += 360.0;
    char text[48];
    std::snprintf(text, sizeof text, "%.*f %c %.*f %c", decimals, std::fabs(lat), lat < 0.0 ? 'S' : 'N', decimals,
                  std::fabs(lon), lon < 0.0 ? 'W' : 'E');
    return text;
}

// "would lie at A, K km from B": the two positions with the decimals that
// tell them apart (two, or up to five for points a few metres apart).
std::string apart(const common::PointOffset& p) {
    int decimals = 2;
    while (decimals < 5 && position(p.lat, p.lon, decimals) == position(p.input_lat, p.input_lon, decimals)) ++decimals;
    const double km = p.km;
    const std::string distance = km >= 10.0 ? std::to_string(std::lround(km)) : platform::message_line(
                                                                                   std::round(km * 10.0) / 10.0);
    return "would lie at " + position(p.lat, p.lon, decimals) + ", " + distance + " km from " +
           position(p.input_lat, p.input_lon, decimals);
}

// The output grid must be the input grid: the grid values the program
// writes must place every output point within half a grid length of where
// the input's grid description places that point, or the fields would be
// written somewhere else. The two are compared at every point of the outer
// rows and columns, which bounds the error over the whole grid
// (common::compare_grid). Refused (plain stop, status 1) before anything is
// written, naming the input grid, what the program's values describe, the
// point where the two lie farthest apart and, where its values pass the same
// check, the program that takes the grid from the input. A grid whose rows
// lie another length apart than its columns is refused so by every program:
// the one grid size written cannot describe it.
void check_describes_input(const RegionalProgram& p, const GridDefinition& grid, const grib::GribField& field) {
    GridDefinition written = grid;
    written.grids = common::as_written(grid.grids, p.config.grid_decimals);
    const common::GridComparison compared = common::compare_grid(written, field.kgds);
    if (compared.agrees()) return;

    std::string line = "Input grid (" + describe_input(field.kgds) + ") is not the grid " + std::string(p.name) +
                       " writes (" + describe_values(written.grids) + "): ";
    const common::PointOffset& far = compared.farthest;
    const std::string point = "point (" + std::to_string(far.i) + ", " + std::to_string(far.j) + ")";
    if (compared.input_places_nothing || std::isnan(far.input_lat)) {
        line += "the input's grid description places no " + (compared.input_places_nothing ? std::string("point") : point);
    } else if (compared.values_place_nothing || std::isnan(far.lat) || !far.placed()) {
        line += "its values place no " + point;
    } else {
        line += "its " + point + " " + apart(far);
    }
    if (const GridAlternative& other = p.grid_alternative; !other.program.empty() && other.grid_values) {
        GridDefinition theirs = other.grid_values(field);
        theirs.grids = common::as_written(theirs.grids, p.config.grid_decimals);
        const bool fits = theirs.nx <= other.limits.max_x && theirs.ny <= other.limits.max_y &&
                          static_cast<long long>(theirs.nx) * theirs.ny <= other.limits.max_points;
        if (fits && common::compare_grid(theirs, field.kgds).agrees()) {
            line += "; " + std::string(other.program) + " takes the grid from the input";
        }
    }
    throw Stop::plain(1).line(line);
}

bool Run::wanted(const common::Message& m) {
    // A message of another centre's table is not the field its number
    // names here: it leaves the state of the selection (a field taken once
    // per file) as it is.
    const bool table_read = common::reads_ncep_numbers(m.peek.centre(), m.peek.table_version());
    ProgramState* state = table_read ? state_.get() : nullptr;
    selection_ = p_.select ? p_.select(p_, m.peek, state) : select_by_tables(p_, m.peek, state, file_);
    if (!selection_) return false;
    if (!common::ncep_table_read(m, status_)) {
        selection_.reset();
        return false;
    }
    // Counted also when it turns out cut short.
    ++krec_;
    peek_ = m.peek;
    return true;
}

common::Take Run::header(const common::Message&, const grib::GribField& header) {
    // The grid is examined from the header before any value is stored.
    if (!ready_) check_first_grid(header.kgds);
    return common::Take::yes;
}

// The grid of the first wanted message: the program's print, the grid type
// and the size of the value array, all before any value is decoded.
void Run::check_first_grid(const grib::Kgds& kgds) const {
    if (p_.print_grid_description) p_.print_grid_description(kgds);
    if (std::find(p_.grid_types.begin(), p_.grid_types.end(), kgds(1)) == p_.grid_types.end()) {
        throw Stop::plain(1).line("Undefined projection: ", kgds(1));
    }
    // The values are taken as the rows of the output grid from its south-west
    // corner: points stored in another order would be put in the wrong places.
    if (kgds(11) != grib::kRowsFromTheSouth) {
        throw Stop::plain(1).line("Grid scanning mode " + std::to_string(kgds(11)) + " (" + grib::scanning_name(kgds(11)) +
                                  ") is not read by this program, which takes " + grib::scanning_name(grib::kRowsFromTheSouth));
    }
    if (kgds(2) > p_.limits.max_x || kgds(3) > p_.limits.max_y) {
        throw Stop::plain(1)
            .line("Real array size: ", kgds(2), kgds(3))
            .line("Exceedes dimensions: ", p_.limits.max_x, p_.limits.max_y);
    }
}

void Run::decoded(const common::Message&, grib::GribField& field) {
    time_ = grib::valid_time(field.kpds);
    if (!ready_) set_up(time_);
}

void Run::set_up(const grib::ValidTime& time) {
    output_kgds_ = field_.kgds;
    grid_ = p_.grid_values ? p_.grid_values(field_)
                           : common::input_grid(field_.kgds).value_or(common::common_frame(field_.kgds));

    // The output grid must fit the field and packed arrays; refused before
    // any output file is written.
    if (grid_.nx > p_.limits.max_x || grid_.ny > p_.limits.max_y) {
        throw Stop::plain(1)
            .line("Real array size: ", grid_.nx, grid_.ny)
            .line("Exceedes dimensions: ", p_.limits.max_x, p_.limits.max_y);
    }
    const long long points = static_cast<long long>(grid_.nx) * grid_.ny;
    if (points > p_.limits.max_points) {
        throw Stop::plain(1).line("Packed output array: ", points).line("Exceeds dimensions: ", p_.limits.max_points);
    }

    check_describes_input(p_, grid_, field_);

    out_file_.set_up("CFG_" + std::string(p_.tag), config_contents(p_, grid_));
    out_file_.write_with_first_field(std::string(p_.tag) + "TIME", {time_line(time)}, "time file");

    const bool is_new = out_file_.open_data_file();
    if (p_.init == DataFileInit::PreWriter) {
        out_file_.set_init_flag(0);
        if (is_new && p_.prewrite_period) {
            std::vector<std::string_view> surface_ids;
            for (const SurfaceRow& row : p_.surface) surface_ids.push_back(row.id);
            p_.prewrite_period({.writer = out_file_.writer(),
                                .nx = out_file_.nx(),
                                .ny = out_file_.ny(),
                                .nxy = out_file_.nxy(),
                                .variable_counts = variable_counts(p_),
                                .surface_ids = std::move(surface_ids),
                                .grid_number = p_.grid_number,
                                .time = time});
        }
    }
    if (p_.init_report == InitReport::Always || (p_.init_report == InitReport::NewFileOnly && is_new)) {
        platform::say("Initialized output data set: ", out_file_.data_file());
    }

    if (p_.extract) out_.assign(static_cast<std::size_t>(out_file_.nxy()), 0.0f);
    ready_ = true;
}

void Run::field(const common::Message&, grib::GribField&) {
    const Selection& selection = *selection_;
    const int level_value = p_.levels[static_cast<std::size_t>(selection.level_index - 1)];
    const RecordContext context{krec_, peek_, selection, level_value, time_, field_, grid_, *file_};
    const auto nxy = static_cast<std::size_t>(out_file_.nxy());
    std::span<float> field;
    if (p_.extract) {
        const auto input_points = static_cast<std::size_t>(output_kgds_(2)) * static_cast<std::size_t>(output_kgds_(3));
        field = std::span<float>(out_.data(), nxy);
        p_.extract(context, std::span<const float>(field_.values.data(), input_points), field);
    } else {
        field = std::span<float>(field_.values.data(), nxy);
        if (!selection.conversion.is_identity()) {
            common::datcnv(field, out_file_.nx(), out_file_.ny(), selection.conversion);
        }
    }
    if (p_.print_record) p_.print_record(context);
    if (p_.write) {
        p_.write(context, field, *this, state_.get());
    } else {
        write(field, selection.id, selection.level_index);
    }
}

void Run::write(std::span<const float> field, std::string_view id, int level_index) {
    out_file_.write(field, id, level_index, common::field_time(time_));
}

bool Run::finish() {
    if (out_file_.fields_written() == 0) {
        out_file_.discard();
        return false;
    }
    out_file_.close_period();
    out_file_.finish();
    return true;
}

}  // namespace

std::optional<Selection> select_by_tables(const RegionalProgram& p, const grib::PdsPeek& peek, ProgramState* state,
                                          const common::InputFile* file) {
    const common::MessageKeys keys{peek.parameter(), peek.level_type(), peek.level_value(), file};
    common::SurfaceRule rule;
    if (p.take_surface) {
        rule = [&](const SurfaceRow& row, const common::MessageKeys&) { return p.take_surface(row, peek, state); };
    }
    return common::select_by_tables({p.levels, p.surface, p.upper}, keys, rule);
}

packed::GridConfig config_contents(const RegionalProgram& p, const GridDefinition& grid) {
    packed::GridConfig c;
    c.model_type = model_type_of(p);
    c.grid_number = p.grid_number;
    c.vertical_coordinate = p.vertical_coordinate;
    c.grids = grid.grids;
    c.grid_decimals = p.config.grid_decimals;
    c.nx = grid.nx;
    c.ny = grid.ny;
    c.repeat = p.config.repeat;
    for (std::size_t l = 0; l < p.levels.size(); ++l) {
        packed::ConfigLevel line;
        line.value = static_cast<float>(p.levels[l]) / p.config.level_divisor;
        line.decimals = l == 0 ? p.config.surface_decimals : p.config.level_decimals;
        if (l == 0) {
            for (const SurfaceRow& row : p.surface) line.ids.push_back(row.id);
        } else {
            for (const UpperRow& row : p.upper) line.ids.push_back(row.id);
        }
        c.levels.push_back(std::move(line));
    }
    return c;
}

int convert(const RegionalProgram& program, const std::vector<std::string>& arguments) {
    if (arguments.empty()) {
        for (std::string_view line : program.usage) platform::say(line);
        return 0;
    }
    common::RunStatus status;
    Run run(program, status);
    common::RecordLoop loop(run, status);
    int index = 0;
    std::vector<std::string> inputs;
    for (auto it = arguments.rbegin(); it != arguments.rend(); ++it) {
        const std::string& name = *it;
        if (program.is_option && program.is_option(name)) continue;
        inputs.push_back(name);
        const common::InputFile file{name, ++index};
        if (!platform::file_exists(name)) {
            platform::say("File not found:", name);
            status.fail();
            continue;
        }
        // A file that exists but cannot be opened (fcopen says why) is
        // passed over like a missing one.
        grib::GribScanner scan(name, program.limits.buffer);
        if (!scan.is_open()) {
            status.fail();
            continue;
        }
        platform::say("Started processing: ", name);
        run.start_file(file);
        loop.scan(scan, file);
        run.end_file();
    }
    if (!run.finish()) {
        common::say_nothing_converted(inputs, status);
        status.fail();
    }
    // The period holds what the readable files gave; an input file that is
    // missing, unreadable or damaged, or a message that could not be
    // converted, still makes the run end as failed.
    return status.end();
}

std::string time_line(const grib::ValidTime& t) {
    return platform::fmt::Line().I(t.year, 2).I(t.month, 2).I(t.day, 2).I(t.hour, 2).I(t.forecast_hour, 2).str();
}

int run_regional(const RegionalProgram& program, int argc, char** argv) {
    return common::run_program(argc, argv,
                               [&](const std::vector<std::string>& arguments) { return convert(program, arguments); });
}

}  // namespace regional
