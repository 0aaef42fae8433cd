// colmera: its command line, variable tables, vertical profile and record
// loop on the native-grid driver.
#include <algorithm>
#include <memory>
#include <optional>
#include <vector>

#include "colmera.h"
#include "colmera_grid.h"
#include "common/run.h"
#include "common/tables.h"
#include "paired_program.h"
#include "platform/fixed_format.h"

namespace native::colmera {

namespace {

using common::SurfaceRow;
using common::UpperRow;
using platform::Stop;

// Only this grid type is accepted; set_up checks the first record and stops with 999 otherwise.
constexpr int kBgridType = 205;
constexpr int kHybridLevelType = 109;
// accept checks the accumulation periods of this parameter when -a 1 is given.
constexpr int kPrecipitationParameter = 61;

// glimit is the default area. When it is all 0, BgridRemap overwrites the copy in options_ with
// the square's corners.
const CommandLine kCommandLine{
    .usage = {"Converts output from the nonhydrostactic mesoscale model to KESTRON",
              "format. Input grib data are on the native model staggered Arakawa",
              "B-grid remapped to a Lambert Conformal A-grid projection. The native",
              "hybrid vertical coordinate is used by KESTRON. A default profile is",
              "used unless the file nmmprofile.txt is found in the root directory.",
              " ",
              "Usage: colmera [-options]",
              " -i[primary grib data: file name {required}]",
              " -s[supplemental grib data: file name {optional}]",
              " -g[grid: {missing} = default to egrid domain;",
              "    lower left lat,lon, upper right lat,lon;",
              "   0,0,0,0 = set to square dimensions then optimize;",
              " -p[precip options:  p=previous, {d}=difference]",
              " -a[accumulation time (h) for precip: 1 or (3)]",
              " -v[vertical resolution: 1=all, 2=<700 3=full {4}=full+]",
              " -x[extract: {1}=all, 2=2D variables]"},
    .glimit = {-3.0f, -146.0f, 38.0f, 11.0f},
    .vres = 4,
    .accumulation_option = true,
    .no_input_message = "FATAL ERROR - no input file, possibly other inputs missing",
};

// Surface fields by parameter, level type and level value. The third row is
// the one-hour accumulation TPP1 when -a is given.
constexpr std::size_t kPrecipitationRow = 2;
// Row order matters: each row's 1-based number goes into Selected, and set_up may replace the
// third row's id with TPP1.
constexpr SurfaceRow kSurface[] = {
    {"SHGT", 7, 1, 0, 1.0f},     {"MSLP", 2, 102, 0, 0.01f},  {"TPP3", 61, 1, 0, 0.001f},
    {"T02M", 11, 105, 2, 1.0f},  {"SOLM", 86, 112, 200, 1.0f}, {"RH2M", 52, 105, 2, 1.0f},
    {"U10M", 33, 105, 10, 1.0f}, {"V10M", 34, 105, 10, 1.0f},  {"PRSS", 1, 1, 0, 0.01f},
    {"LHTF", 121, 1, 0, 1.0f},   {"SHTF", 122, 1, 0, 1.0f},    {"USTR", 253, 1, 0, 1.0f},
    {"RGHS", 83, 1, 0, 1.0f},    {"DSWF", 204, 1, 0, 1.0f},    {"PBLH", 221, 1, 0, 1.0f},
    {"TCLD", 71, 200, 0, 1.0f},  {"LCLD", 73, 214, 0, 1.0f},   {"MCLD", 74, 224, 0, 1.0f},
    {"HCLD", 75, 234, 0, 1.0f},
};
// Fields on hybrid levels (level type 109) by parameter.
constexpr UpperRow kLevels[] = {
    {"TEMP", 11, 1.0f}, {"UWND", 33, 1.0f},  {"VWND", 34, 1.0f}, {"WWND", 39, 0.01f},
    {"SPHU", 51, 1.0f}, {"TKEN", 158, 1.0f}, {"PRES", 1, 0.01f},
};
// Parameters whose records are taken only as instantaneous values (time-range
// indicator 0 or 10): fluxes, radiation and cloud cover.
constexpr int kInstantaneousOnly[] = {121, 122, 204, 71};

// This id is passed to open_output and is what written_as_given excludes; TPP1 replaces it only in
// surface_ids_.
constexpr std::string_view kThreeHourPrecipitation = "TPP3";
constexpr std::string_view kOneHourPrecipitation = "TPP1";

class Colmera final : public PairedProgram {
public:
    // options_ is a copy, so the area that the remap may rewrite belongs to this program alone.
    explicit Colmera(const Options& options) : PairedProgram(true), options_(options) {}

    void set_up(const Record& record, Run& run) override;
    std::optional<Selected> select(const Record& record, Run& run) override;
    // Every field but the three-hour precipitation, which comes from the
    // bucket differenced between runs (the one-hour one is written as read).
    bool written_as_given(const Selected& selected) const override {
        // The test compares ids, so when -a 1 renames the third row to TPP1, that field is written
        // as given.
        return selected.id != kThreeHourPrecipitation;
    }

private:
    std::optional<Selected> select_by_tables(const Record& record, Run& run) const;
    // The one-hour precipitation's periods: P1 one accumulation before P2 = 6.
    bool accept(const Record& record, const Selected& selected, Run& run) const;
    std::string field_line(const grib::Kpds& pds, const grib::ValidTime& time, std::span<const float> field,
                           std::string_view id, int row, int level) const override;

    Options options_;
    OutputLevels levels_;
    // surface_ids_ follows kSurface row for row, except that its third entry may be TPP1. Selected
    // takes its id from here, not from the table.
    std::vector<std::string_view> surface_ids_, level_ids_;
};

void Colmera::set_up(const Record& record, Run& run) {
    // The remap must exist before open_output, which takes its grid values and sizes, and levels_
    // must be set before any record is selected, since select reads smask.
    check_input_grid(record, kBgridType, "rotated B-grid", 999);
    const grib::Kgds& g = record.header.kgds;
    set_input_grid(g);
    common::RunLog& log = run.log();
    remap_ = std::make_unique<BgridRemap>(g, options_.glimit, log);
    allocate_input(999);

    for (const SurfaceRow& row : kSurface) surface_ids_.push_back(row.id);
    // With -a 1 the third surface field becomes the one-hour accumulation.
    if (options_.nacc == 1) surface_ids_[kPrecipitationRow] = kOneHourPrecipitation;
    for (const UpperRow& row : kLevels) level_ids_.push_back(row.id);

    // The profile: read from the file when there is one, and echoed.
    const std::optional<LayerValues> from_file = read_profile("nmmprofile.txt");
    // values refers either into from_file or to the built-in table; both stay alive for the rest
    // of set_up.
    const LayerValues& values = from_file ? *from_file : builtin_layer_values();
    // -v picks the layers written. Output levels count up from the lowest layer, so output level 1
    // is layer 60.
    levels_ = output_levels(options_.vres, values);
    if (from_file) {
        log.write("Using sigma levels from nmmprofile.txt");
    } else {
        log.write("Using sigma levels from internal data statement");
    }
    log.line("Number of output sigma levels: ", levels_.count);
    for (const std::string& line : level_table(levels_, values)) log.write(line);
    allocate_output();

    open_output(run,
                {.model_type = "NAMS",
                 .grid_number = 99,
                 .vertical_coordinate = 4,
                 .grids = remap_->grids(),
                 .nx = remap_->nxp(),
                 .ny = remap_->nyp(),
                 .surface_ids = surface_ids_,
                 .level_ids = level_ids_,
                 .level_values = levels_.values},
                kThreeHourPrecipitation, "   Lev  Var  Var Sigma Fhr1 Fhr2  Value(center)");
    // The profile read is echoed with the run's first field.
    if (from_file) {
        // The lines are built now and held by the closure, because values is gone once set_up
        // returns. A failed write is reported and marks the run failed, but it does not throw.
        run.output().with_first_field([lines = profile_lines(values), &status = run.status()] {
            if (!common::write_lines("kestron_sigma.txt", lines)) {
                platform::say("Unable to write the profile file: ", "kestron_sigma.txt");
                status.fail();
            }
        });
    }
}

std::optional<Selected> Colmera::select(const Record& record, Run& run) {
    // accept runs only on a record that the tables matched; it may set stop 888 as how the run
    // ends.
    std::optional<Selected> selected = select_by_tables(record, run);
    if (selected && !accept(record, *selected, run)) return std::nullopt;
    return selected;
}

std::optional<Selected> Colmera::select_by_tables(const Record& record, Run& run) const {
    const grib::Kpds& pds = record.header.kpds;
    // pds(16) is tested as the time-range indicator and pds(5) as the parameter. Non-instantaneous
    // records of the listed parameters are dropped before any table lookup.
    if (!grib::is_instantaneous(pds(16)) &&
        std::find(std::begin(kInstantaneousOnly), std::end(kInstantaneousOnly), pds(5)) != std::end(kInstantaneousOnly)) {
        return std::nullopt;
    }
    if (const auto k = surface_row(kSurface, pds)) {
        // Surface fields take level 0 and the 1-based row number from kSurface.
        return Selected{surface_ids_[*k], static_cast<int>(*k) + 1, 0, kSurface[*k].conversion};
    }
    // -x 2 keeps only surface fields, and an upper record must be on level type 109.
    if (options_.xopt == 2 || pds(6) != kHybridLevelType) return std::nullopt;
    for (std::size_t k = 0; k < std::size(kLevels); ++k) {
        const UpperRow& row = kLevels[k];
        if (row.parameter != pds(5)) continue;
        // Hybrid level 1 is the lowest layer, the last from the top.
        const int hybrid_level = pds(7);
        if (hybrid_level < 1 || hybrid_level > kLayers) {
            run.log().line("Record skipped, hybrid level outside 1 to 60:", row.id, hybrid_level);
            return std::nullopt;
        }
        // smask is indexed by layer from the top. With -v 4, hybrid level 20 is layer 41, written
        // as output level 20 after the 19 layers 60 to 42. Hybrid level 21 is layer 40, which is
        // not written, so level is 0.
        const int level = levels_.smask[static_cast<std::size_t>(kLayers + 1 - hybrid_level)];
        if (level == 0) return std::nullopt;
        return Selected{row.id, static_cast<int>(k) + 1, level, row.conversion};
    }
    return std::nullopt;
}

bool Colmera::accept(const Record& record, const Selected& selected, Run& run) const {
    const grib::Kpds& pds = record.header.kpds;
    const grib::ValidTime& t = record.time;
    // Periods are checked only with -a 1, for precipitation records whose P2 is 6; every other
    // record passes.
    if (options_.nacc != 1 || pds(5) != kPrecipitationParameter || t.p2 != 6) return true;
    // The period must be 5 to 6. Any other start is reported, the record is skipped and stop 888
    // is set as how the run ends.
    if (t.p1 == 6 - options_.nacc) return true;
    run.say("FATAL ERROR - mismatch between P1, P2, and accum: ", t.p1, t.p2, options_.nacc);
    run.say("Record skipped:", record.message.place(), field_name(selected.id, pds(7)));
    run.status().end_with(Stop::numbered(888));
    return false;
}

std::string Colmera::field_line(const grib::Kpds& pds, const grib::ValidTime& time, std::span<const float> field,
                                std::string_view id, int row, int level) const {
    // The logged value is at the point log_point picks along each axis, indexed row by row as in
    // the remapped field.
    const std::size_t centre =
        static_cast<std::size_t>(log_point(remap_->nyp()) - 1) * static_cast<std::size_t>(remap_->nxp()) +
        static_cast<std::size_t>(log_point(remap_->nxp()) - 1);
    // The line holds the record's level, row, id, level value and periods, then that one value in
    // E format, 12 wide with 3 decimals.
    return record_line(level, row, id, pds(7), time.p1, time.p2) + platform::fmt::E(field[centre], 12, 3);
}

}  // namespace

const NativeProgram& program() {
    // The object is built once, on the first call, and returned by reference. make_program creates
    // a new Colmera from the options it is given.
    static const NativeProgram colmera{
        .name = "colmera",
        .command_line = kCommandLine,
        .level_name = "hybrid level",
        .decode_stop = 777,
        .winds = common::Winds::turned,
        .make_program = [](const Options& options) { return std::make_unique<Colmera>(options); },
    };
    return colmera;
}

}  // namespace native::colmera
