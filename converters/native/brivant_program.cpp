// brivant: its command line, variable tables, output levels and record
// loop on the native-grid driver.
#include <algorithm>
#include <memory>
#include <optional>
#include <vector>

#include "brivant.h"
#include "brivant_grid.h"
#include "common/tables.h"
#include "paired_program.h"

namespace native::brivant {

namespace {

using common::SurfaceRow;
using common::UpperRow;
using platform::Stop;

// The grid type set_up requires of the first record.
constexpr int kEgridType = 203;
// select takes level fields only from records with this level type.
constexpr int kHybridLevelType = 109;

// glimit is the area given to EgridRemap: lower-left lat, lon, then upper-right lat, lon, with all
// four zero meaning the whole domain. vres 1 picks kCmaqLevels.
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
// The same id as a kSurface row; open_output receives it as the precipitation variable.
constexpr std::string_view kPrecipitation = "TPP3";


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
    // Native levels first, first + step, and so on, up to last: {5, 11, 2} gives 5, 7, 9 and 11.
    int first, last, step;
};
// Every run starts at 2 or above and ends at 61 or below, because output_levels reads the
// interface sigma at j - 2 and j - 1. The sets hold 22 levels here, 29 in kLowerLevels, 34 in
// kFullLevels and 39 in kFullPlusLevels.
constexpr LevelRun kCmaqLevels[] = {{2, 3, 1},   {5, 11, 2},  {15, 18, 3}, {21, 23, 2},
                                    {24, 32, 2}, {35, 38, 3}, {42, 50, 4}, {55, 59, 4}};
constexpr LevelRun kLowerLevels[] = {{2, 30, 1}};
constexpr LevelRun kFullLevels[] = {{2, 18, 1}, {20, 38, 2}, {41, 59, 3}};
constexpr LevelRun kFullPlusLevels[] = {{2, 18, 1}, {20, 58, 2}, {59, 60, 1}};
// Indexed by vertical resolution minus 1.
constexpr std::span<const LevelRun> kLevelMasks[] = {kCmaqLevels, kLowerLevels, kFullLevels, kFullPlusLevels};

class Brivant final : public PairedProgram {
public:
    explicit Brivant(const Options& options) : PairedProgram(false), options_(options) {}

    void set_up(const Record& record, Run& run) override;
    std::optional<Selected> select(const Record& record, Run& run) override;

private:
    std::string field_line(const grib::Kpds& pds, const grib::ValidTime& time, std::span<const float> field,
                           std::string_view id, int row, int level) const override;

    Options options_;
    OutputLevels levels_;
    std::vector<std::string_view> surface_ids_, level_ids_;
};

// The order matters. The record's grid steps are checked positive before EgridRemap uses them.
// levels_ is built before it is logged. open_output reads remap_'s size and grid values and
// levels_.sigma, so both exist by then.
void Brivant::set_up(const Record& record, Run& run) {
    check_input_grid(record, kEgridType, "rotated E-grid", 999);
    const grib::Kgds& g = record.header.kgds;
    if (g(9) <= 0 || g(10) <= 0) {
        throw Stop::numbered(999).line("Input grid steps not positive (millidegrees): ", g(10), g(9));
    }
    set_input_grid(g);
    common::RunLog& log = run.log();
    allocate_input(999);
    remap_ = std::make_unique<EgridRemap>(g, options_.glimit, log);

    levels_ = output_levels(options_.vres);
    log.line("Number of output sigma levels: ", levels_.count);
    // One line per native level: its output level and sigma, or the level 0 alone when the level
    // is not written.
    for (int j = 1; j <= kNativeLevels; ++j) {
        const int level = levels_.smask[static_cast<std::size_t>(j)];
        if (level > 0) {
            log.line(j, level, levels_.sigma[static_cast<std::size_t>(level - 1)]);
        } else {
            log.line(j, level);
        }
    }
    allocate_output();

    // The id lists are members, so the views given to open_output outlive this call.
    for (const SurfaceRow& row : kSurface) surface_ids_.push_back(row.id);
    for (const UpperRow& row : kLevels) level_ids_.push_back(row.id);
    open_output(run,
                {.model_type = "NAMS",
                 .grid_number = 99,
                 .vertical_coordinate = 1,
                 .grids = remap_->grids(),
                 .nx = remap_->nxp(),
                 .ny = remap_->nyp(),
                 .surface_ids = surface_ids_,
                 .level_ids = level_ids_,
                 .level_values = levels_.sigma},
                kPrecipitation, "   Lev  Var  Var Sigma Fhr1 Fhr2");
}

// Surface rows match first and are kept even with -x 2; level fields must have type 109 and a
// parameter in kLevels. Rows are numbered from 1 in table order, and surface fields get level 0.
// With vres 1, native level 5 becomes output level 3, because levels 2 and 3 take output levels 1
// and 2.
std::optional<Selected> Brivant::select(const Record& record, Run& run) {
    const grib::Kpds& pds = record.header.kpds;
    if (const auto k = surface_row(kSurface, pds)) {
        return Selected{kSurface[*k].id, static_cast<int>(*k) + 1, 0, kSurface[*k].conversion};
    }
    if (options_.xopt == 2 || pds(6) != kHybridLevelType) return std::nullopt;
    for (std::size_t k = 0; k < std::size(kLevels); ++k) {
        const UpperRow& row = kLevels[k];
        if (row.parameter != pds(5)) continue;
        const int native_level = pds(7);
        // Checked before smask is indexed, since smask has elements 0 to 61 only. A level out of
        // range is logged; a level the mask leaves out is dropped without a log line.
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

// The line carries the output level, table row, id, native level (pds(7)) and the time's p1 and
// p2; the field values are not used.
std::string Brivant::field_line(const grib::Kpds& pds, const grib::ValidTime& time, std::span<const float>,
                                std::string_view id, int row, int level) const {
    return record_line(level, row, id, pds(7), time.p1, time.p2);
}

}  // namespace

// vres is clamped, so 0 gives the kCmaqLevels set and 9 the kFullPlusLevels set. Output levels are
// numbered 1 upward in run order, and sigma element n - 1 belongs to output level n. For native
// level 2 the sigma is (1.0 + 0.9953) / 2 = 0.99765.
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

// Built once on first use and returned by reference; make_program gives each run a new Brivant
// holding its own copy of the options.
const NativeProgram& program() {
    static const NativeProgram brivant{
        .name = "brivant",
        .command_line = kCommandLine,
        .decode_stop = 210,
        .winds = common::Winds::turned,
        .make_program = [](const Options& options) { return std::make_unique<Brivant>(options); },
    };
    return brivant;
}

}  // namespace native::brivant
