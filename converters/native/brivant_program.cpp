// brivant: its command line, variable tables, output levels and record
// loop on the native-grid driver.
#include <algorithm>
#include <memory>
#include <new>
#include <optional>
#include <vector>

#include "brivant.h"
#include "brivant_grid.h"
#include "common/missing_points.h"
#include "common/tables.h"
#include "precipitation.h"

namespace native::brivant {

namespace {

using common::SurfaceRow;
using common::UpperRow;
using platform::Stop;

// Input grids larger than this are refused before anything is allocated.
constexpr long long kMaxInputPoints = 20'000'000;
constexpr int kEgridType = 203;
constexpr int kMinInputPoints = 3;  // each way
constexpr int kHybridLevelType = 109;

const CommandLine kCommandLine{
    .usage = {"Converts output from the nonhydrostactic mesoscale model to kestron",
              "format. Input grib data are on the native model staggered Arakawa",
              "e-grid and the hybrid vertical coordinate.",
              " ",
              "Usage: brivant [-options]",
              " -i[primary grib data: file name {required}]",
              " -s[supplemental grib data: file name {optional}]",
              " -g[grid: {none}=aqm; 0,0,0,0=full; ",
              "    lower left lat,lon, upper right lat,lon]",
              " -p[precip options:  p=previous, {d}=difference]",
              " -v[vertical resolution: {1}=cmaq, 2=<700 3=full 4=full+]",
              " -x[extract: {1}=all, 2=2D variables]"},
    .glimit = {20.0f, -125.0f, 50.0f, -55.0f},
    .vres = 1,
    .no_input_message = "ERROR - no input file, possibly other inputs missing",
};

// Surface fields by parameter, level type and level value.
constexpr SurfaceRow kSurface[] = {
    {"SHGT", 7, 1, 0, 1.0f},      {"MSLP", 2, 102, 0, 0.01f},  {"TPP3", 61, 1, 0, 0.001f},
    {"T02M", 11, 105, 2, 1.0f},   {"RH2M", 52, 105, 2, 1.0f},  {"U10M", 33, 105, 10, 1.0f},
    {"V10M", 34, 105, 10, 1.0f},  {"PRSS", 1, 1, 0, 0.01f},    {"LHTF", 121, 1, 0, 1.0f},
    {"SHTF", 122, 1, 0, 1.0f},    {"USTR", 253, 1, 0, 1.0f},   {"RGHS", 83, 1, 0, 1.0f},
    {"DSWF", 204, 1, 0, 1.0f},    {"PBLH", 221, 1, 0, 1.0f},
};
// Fields on hybrid model levels (level type 109) by parameter.
constexpr UpperRow kLevels[] = {
    {"TEMP", 11, 1.0f}, {"UWND", 33, 1.0f}, {"VWND", 34, 1.0f},
    {"WWND", 39, 0.01f}, {"SPHU", 51, 1.0f}, {"TKEN", 158, 1.0f},
};
constexpr std::string_view kPrecipitation = "TPP3";

// The wind pairs: a U component and the V component that completes it.
struct WindPair {
    std::string_view u, v;
};
constexpr WindPair kWindPairs[] = {{"U10M", "V10M"}, {"UWND", "VWND"}};

// Sigma of the model's layer interfaces from the ground to the top.
constexpr std::array<float, kNativeLevels> kInterfaceSigma = {
    1.0f,    0.9953f, 0.9905f, 0.9857f, 0.9808f, 0.9758f, 0.9707f, 0.9655f, 0.9602f, 0.9547f, 0.9490f,
    0.9431f, 0.9369f, 0.9304f, 0.9236f, 0.9164f, 0.9084f, 0.8995f, 0.8888f, 0.8768f, 0.8633f, 0.8491f,
    0.8339f, 0.8177f, 0.8010f, 0.7836f, 0.7658f, 0.7472f, 0.7281f, 0.7084f, 0.6882f, 0.6673f, 0.6457f,
    0.6235f, 0.6006f, 0.5773f, 0.5537f, 0.5298f, 0.5058f, 0.4817f, 0.4576f, 0.4333f, 0.4088f, 0.3842f,
    0.3597f, 0.3354f, 0.3115f, 0.2880f, 0.2660f, 0.2452f, 0.2260f, 0.2080f, 0.1898f, 0.1705f, 0.1481f,
    0.1238f, 0.0992f, 0.0744f, 0.0496f, 0.0248f, 0.0f};

// The native levels each vertical resolution writes, as runs first..last
// by step.
struct LevelRun {
    int first, last, step;
};
constexpr LevelRun kCmaqLevels[] = {{2, 3, 1},   {5, 11, 2},  {15, 18, 3}, {21, 23, 2},
                                    {24, 32, 2}, {35, 38, 3}, {42, 50, 4}, {55, 59, 4}};
constexpr LevelRun kLowerLevels[] = {{2, 30, 1}};
constexpr LevelRun kFullLevels[] = {{2, 18, 1}, {20, 38, 2}, {41, 59, 3}};
constexpr LevelRun kFullPlusLevels[] = {{2, 18, 1}, {20, 58, 2}, {59, 60, 1}};
constexpr std::span<const LevelRun> kLevelMasks[] = {kCmaqLevels, kLowerLevels, kFullLevels, kFullPlusLevels};

bool is_wind(std::string_view id) { return (id[0] == 'U' || id[0] == 'V') && id != "USTR"; }
bool is_u_component(std::string_view id) {
    return std::any_of(std::begin(kWindPairs), std::end(kWindPairs), [&](const WindPair& p) { return p.u == id; });
}
bool completes(std::string_view u, std::string_view v) {
    return std::any_of(std::begin(kWindPairs), std::end(kWindPairs),
                       [&](const WindPair& p) { return p.u == u && p.v == v; });
}

// A record the tables select.
struct Selected {
    std::string_view id;
    int row = 0;    // row of its table, from 1
    int level = 0;  // output level, 0 for the surface
    common::Conversion conversion;
};

class Brivant final : public Program {
public:
    explicit Brivant(const Options& options) : options_(options) {}

    void set_up(const Record& record, Run& run) override;
    void process(const Record& record, Run& run) override;
    void end_file(Run& run) override { drop_held(run); }

private:
    std::optional<Selected> select(const Record& record, Run& run) const;
    bool on_input_grid(const grib::Kgds& kgds) const;
    void write(Run& run, const Record& record, std::span<const float> field, std::string_view id, int row,
               int level);
    void drop_held(Run& run);

    Options options_;
    grib::Kgds input_kgds_{};
    std::unique_ptr<EgridRemap> remap_;
    std::unique_ptr<grib::GribField> field_;  // decoded values on the input grid
    OutputLevels levels_;
    std::vector<float> svar_, tvar_;
    std::unique_ptr<Precipitation> precipitation_;
    std::vector<std::string_view> surface_ids_, level_ids_;
    // A U component waiting for its V component: identifier and output level.
    struct HeldWind {
        std::string_view id;
        int level = 0;
    };
    std::optional<HeldWind> held_;
};

void Brivant::set_up(const Record& record, Run& run) {
    const grib::Kgds& g = record.header.kgds;
    if ((record.header.kpds(4) & 128) == 0) {
        throw Stop::numbered(999).line("First record carries no grid description: file", record.scan.path(),
                                       "byte offset", record.scan.offset());
    }
    if (g(1) != kEgridType) {
        throw Stop::numbered(999).line("Input grid is not a rotated E-grid (grid type 203): ", g(1));
    }
    if (g(2) < kMinInputPoints || g(3) < kMinInputPoints) {
        throw Stop::numbered(999).line("Input grid size: ", g(2), g(3)).line("Input points needed each way: ", 3);
    }
    if (g(9) <= 0 || g(10) <= 0) {
        throw Stop::numbered(999).line("Input grid steps not positive (millidegrees): ", g(10), g(9));
    }
    const long long points = static_cast<long long>(g(2)) * g(3);
    if (points > kMaxInputPoints) {
        throw Stop::numbered(999).line("Input grid points: ", points).line("Exceedes dimensions: ", kMaxInputPoints);
    }
    input_kgds_ = g;
    Log& log = run.log();
    try {
        field_ = std::make_unique<grib::GribField>(static_cast<std::size_t>(points));
    } catch (const std::bad_alloc&) {
        throw Stop::numbered(999).line("RVAR allocation error: ", 1, g(2), g(3));
    }
    remap_ = std::make_unique<EgridRemap>(g, options_.glimit, log);

    levels_ = output_levels(options_.vres);
    log.line("Number of output sigma levels: ", levels_.count);
    for (int j = 1; j <= kNativeLevels; ++j) {
        const int level = levels_.smask[static_cast<std::size_t>(j)];
        if (level > 0) {
            log.line(j, level, levels_.sigma[static_cast<std::size_t>(level - 1)]);
        } else {
            log.line(j, level);
        }
    }

    try {
        svar_.assign(remap_->points(), 0.0f);
        tvar_.assign(remap_->points(), 0.0f);
    } catch (const std::bad_alloc&) {
        throw Stop::numbered(999).line("Output array allocation error: ", 1, remap_->points(), remap_->nxp(),
                                       remap_->nyp());
    }

    for (const SurfaceRow& row : kSurface) surface_ids_.push_back(row.id);
    for (const UpperRow& row : kLevels) level_ids_.push_back(row.id);
    const packed::GridConfig config = makndx({.model_type = "NAMS",
                                              .grid_number = 99,
                                              .vertical_coordinate = 1,
                                              .grids = remap_->grids(),
                                              .nx = remap_->nxp(),
                                              .ny = remap_->nyp(),
                                              .surface_ids = surface_ids_,
                                              .level_ids = level_ids_,
                                              .level_values = levels_.sigma});
    run.open_output("CFG.NAMS", "DATA.NAMS", config);
    precipitation_ = std::make_unique<Precipitation>(remap_->nxp(), remap_->nyp(), options_.popt, log);
    log.write("   Lev  Var  Var Sigma Fhr1 Fhr2");
}

std::optional<Selected> Brivant::select(const Record& record, Run& run) const {
    const grib::Kpds& pds = record.header.kpds;
    for (std::size_t k = 0; k < std::size(kSurface); ++k) {
        const SurfaceRow& row = kSurface[k];
        if (row.parameter == pds(5) && row.level_type == pds(6) && row.level_value == pds(7)) {
            return Selected{row.id, static_cast<int>(k) + 1, 0, row.conversion};
        }
    }
    if (options_.xopt == 2 || pds(6) != kHybridLevelType) return std::nullopt;
    for (std::size_t k = 0; k < std::size(kLevels); ++k) {
        const UpperRow& row = kLevels[k];
        if (row.parameter != pds(5)) continue;
        const int native_level = pds(7);
        if (native_level < 1 || native_level > kNativeLevels) {
            run.log().line("Record skipped, hybrid level outside 1 to 61:", row.id, native_level);
            return std::nullopt;
        }
        const int level = levels_.smask[static_cast<std::size_t>(native_level)];
        if (level == 0) return std::nullopt;
        return Selected{row.id, static_cast<int>(k) + 1, level, row.conversion};
    }
    return std::nullopt;
}

// Every element the decoder sets for an E-grid: type, size, first point,
// flags, centre, steps and scanning mode.
bool Brivant::on_input_grid(const grib::Kgds& kgds) const {
    for (int element = 1; element <= 11; ++element) {
        if (kgds(element) != input_kgds_(element)) return false;
    }
    return true;
}

void Brivant::process(const Record& record, Run& run) {
    const std::optional<Selected> selected = select(record, run);
    if (!selected) return;
    const grib::Kpds& pds = record.header.kpds;
    const grib::Kgds& kgds = record.header.kgds;
    if (!on_input_grid(kgds)) {
        run.log().line("Record skipped, its grid differs from the input grid:", selected->id, "native level",
                       pds(7), "grid type", kgds(1), "nx", kgds(2), "ny", kgds(3));
        return;
    }

    const int status = run.decode(record, *field_);
    if (status != 0) {
        run.log().line("Error GRBDEC: ", status);
        platform::say("Error GRBDEC: ", status);
        platform::say("Record skipped: file", record.scan.path(), "byte offset", record.scan.offset(),
                      selected->id, "native level", pds(7));
        run.end_with(Stop::numbered(210));
        return;
    }

    const projection::Stageg& input = remap_->input();
    const std::span<float> values(field_->values.data(),
                                  static_cast<std::size_t>(input.nxe) * static_cast<std::size_t>(input.nye));
    if ((pds(4) & 64) != 0) {
        const common::FillResult fill = common::fill_missing(values, field_->kbms(), input.nxe,
                                                             {1, 1, input.nxe, input.nye});
        if (fill.missing > 0) {
            const std::string field = "*WARNING* bit map: " + std::string(selected->id) + " at native level " +
                                      std::to_string(pds(7)) + ":";
            if (!fill.any_valid()) {
                platform::say(field, "no valid point, field skipped");
                return;
            }
            platform::say(field, fill.missing, "of", fill.points, "points missing, filled from the nearest valid point");
        }
    }
    common::datcnv(values, input.nxe, input.nye, selected->conversion);

    const std::string_view id = selected->id;
    if (!is_wind(id)) {
        drop_held(run);
        remap_->scalar(values, svar_);
        if (id == kPrecipitation && !precipitation_->apply(svar_, pds(14), pds(15))) run.mark_failed();
        write(run, record, svar_, id, selected->row, selected->level);
        return;
    }
    if (is_u_component(id)) {
        drop_held(run);
        remap_->wind(values, svar_);
        held_ = HeldWind{id, selected->level};
        return;
    }
    // A V component completes the held U component of its pair at its level.
    if (!held_ || !completes(held_->id, id) || held_->level != selected->level) {
        drop_held(run);
        run.log().line("Wind component dropped, no U component of its pair before it:", id, "level",
                       selected->level, "native level", pds(7));
        return;
    }
    remap_->wind(values, tvar_);
    remap_->rotate(svar_, tvar_);
    const std::string_view u_id = held_->id;
    held_.reset();
    write(run, record, svar_, u_id, selected->row, selected->level);
    write(run, record, tvar_, id, selected->row, selected->level);
}

void Brivant::write(Run& run, const Record& record, std::span<const float> field, std::string_view id, int row,
                    int level) {
    const grib::Kpds& pds = record.header.kpds;
    run.log().write(record_line(level, row, id, pds(7), pds(14), pds(15)));
    run.write(field, id, level + 1, record.time);
}

void Brivant::drop_held(Run& run) {
    if (!held_) return;
    run.log().line("Wind component dropped, no V component of its pair after it:", held_->id, "level", held_->level);
    held_.reset();
}

}  // namespace

OutputLevels output_levels(int vres) {
    OutputLevels levels;
    const std::span<const LevelRun> mask = kLevelMasks[static_cast<std::size_t>(std::clamp(vres, 1, 4) - 1)];
    for (const LevelRun& run : mask) {
        for (int j = run.first; j <= run.last; j += run.step) {
            levels.smask[static_cast<std::size_t>(j)] = ++levels.count;
            const float lower = kInterfaceSigma[static_cast<std::size_t>(j - 2)];
            const float upper = kInterfaceSigma[static_cast<std::size_t>(j - 1)];
            levels.sigma.push_back(0.5f * (lower + upper));
        }
    }
    return levels;
}

const NativeProgram& program() {
    static const NativeProgram brivant{
        .name = "brivant",
        .command_line = kCommandLine,
        .make_program = [](const Options& options) { return std::make_unique<Brivant>(options); },
    };
    return brivant;
}

}  // namespace native::brivant
