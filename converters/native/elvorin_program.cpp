// elvorin: its tables, vertical coordinate and record loop on the
// native-grid driver.
#include <array>
#include <cstdio>
#include <memory>
#include <optional>
#include <vector>

#include "common/tables.h"
#include "elvorin.h"
#include "elvorin_grid.h"
#include "records.h"

namespace native::elvorin {

namespace {

using common::SurfaceRow;
using common::UpperRow;
using platform::Stop;

constexpr int kStop = 210;
constexpr int kEgridType = 203;
constexpr int kHybridLevelType = 109;
// The model's own centre: upper-level records of other centres are not taken.
constexpr int kModelCentre = 7;

const CommandLine kCommandLine{
    .usage = {"Converts output from the nonhydrostactic mesoscale model", "Replaced by brivant",
              "Usage: elvorin [file_1] [file_2] [...]"},
    .no_input_message = {},
    .positional = true,
};

// Surface fields by parameter, level type and level value.
constexpr SurfaceRow kSurface[] = {
    {"PRSS", 1, 1, 0, 0.01f},     {"TPP6", 61, 1, 0, 0.001f}, {"U10M", 33, 105, 10, 1.0f},
    {"V10M", 34, 105, 10, 1.0f},  {"T02M", 11, 105, 2, 1.0f},
};
// Fields on the lowest 40 hybrid levels (level type 109) by parameter.
constexpr UpperRow kUpper[] = {
    {"TEMP", 11, 1.0f}, {"UWND", 33, 1.0f}, {"VWND", 34, 1.0f}, {"WWND", 39, 0.01f}, {"SPHU", 51, 1.0f},
};

// Thickness of each of the model's 60 layers as a fraction of the column,
// from the top layer down.
constexpr std::array<float, 60> kLayerThickness = {
    0.02835192f, 0.02916347f, 0.02994705f, 0.02971081f, 0.02792074f, 0.0247865f,  0.02119629f, 0.01821432f,
    0.01657202f, 0.01662089f, 0.01739752f, 0.01824192f, 0.01889966f, 0.0196182f,  0.02049084f, 0.02137079f,
    0.02209854f, 0.02265381f, 0.02308464f, 0.02332395f, 0.02336217f, 0.02293201f, 0.02249343f, 0.02223221f,
    0.02206148f, 0.02186187f, 0.02162075f, 0.02138152f, 0.0211394f,  0.02078838f, 0.02017513f, 0.01926569f,
    0.01825996f, 0.01743231f, 0.01687049f, 0.01646386f, 0.01607185f, 0.01562498f, 0.01511582f, 0.01457278f,
    0.01405813f, 0.01360196f, 0.01311248f, 0.01240457f, 0.01132916f, 0.00997069f, 0.00870742f, 0.00787578f,
    0.0074375f,  0.00712628f, 0.00677314f, 0.00639189f, 0.00604119f, 0.00570599f, 0.00537055f, 0.00510294f,
    0.00496033f, 0.00490722f, 0.00488027f, 0.00485253f};
// The pressure at the model top, the column's reference span and the limit
// of the transition to the lower domain (Pa).
constexpr float kTopPressure = 2500.0f;
constexpr float kReferenceSpan = 98800.0f;
constexpr float kTransitionLimit = 42000.0f;

class Elvorin final : public Program {
public:
    void set_up(const Record& record, Run& run) override;
    std::optional<Selected> select(const Record& record, Run& run) override;
    void convert(const Record& record, const Selected& selected, std::span<float> values, Run& run) override;
    // TPP6 is the accumulation the message holds.
    bool written_as_given(const Selected&) const override { return true; }

private:
    std::unique_ptr<ElvorinRemap> remap_;
    std::vector<float> svar_;
    std::vector<std::string_view> surface_ids_, level_ids_;
};

void Elvorin::set_up(const Record& record, Run& run) {
    check_input_grid(record, kEgridType, "rotated E-grid", kStop);
    const grib::Kgds& g = record.header.kgds;
    set_input_grid(g);
    common::RunLog& log = run.log();
    remap_ = std::make_unique<ElvorinRemap>(g, log);
    allocate_input(kStop);

    for (const SurfaceRow& row : kSurface) surface_ids_.push_back(row.id);
    for (const UpperRow& row : kUpper) level_ids_.push_back(row.id);
    const VerticalCoordinate vertical = vertical_coordinate();
    svar_ = allocate<float>("Output array allocation error: ", remap_->points(), remap_->nxp(), remap_->nyp(), kStop);

    const packed::GridConfig config = makndx({.model_type = "NMM ",
                                              .grid_number = 99,
                                              .vertical_coordinate = 1,
                                              .grids = remap_->grids(vertical.transition_pressure / 100.0f),
                                              .nx = remap_->nxp(),
                                              .ny = remap_->nyp(),
                                              .surface_ids = surface_ids_,
                                              .level_ids = level_ids_,
                                              .level_values = vertical.sigma});
    const int hour = record.time.forecast_hour;
    run.open_output(config_file_name(hour), data_file_name(hour), config);
    log.write("   Lev  Var  Var Sigma  Forecast");
}

std::optional<Selected> Elvorin::select(const Record& record, Run&) {
    const grib::Kpds& pds = record.header.kpds;
    if (const auto k = surface_row(kSurface, pds)) {
        return Selected{kSurface[*k].id, static_cast<int>(*k) + 1, 0, kSurface[*k].conversion};
    }
    for (std::size_t k = 0; k < std::size(kUpper); ++k) {
        const UpperRow& row = kUpper[k];
        if (row.parameter != pds(5)) continue;
        // The model's own levels, counted from the ground.
        if (pds(1) != kModelCentre || pds(6) != kHybridLevelType || pds(7) < 1 || pds(7) > kLevels) {
            return std::nullopt;
        }
        return Selected{row.id, static_cast<int>(k) + 1, pds(7), row.conversion};
    }
    return std::nullopt;
}

void Elvorin::convert(const Record& record, const Selected& selected, std::span<float> values, Run& run) {
    const grib::Kpds& pds = record.header.kpds;
    // Wind components stay in the input grid's orientation.
    remap_->remap(values, common::is_wind(selected.id), svar_);
    run.log().write(record_line(selected.level, selected.row, selected.id, pds(7), record.time.p1, record.time.p2));
    run.write(svar_, selected.id, selected.level + 1, record.time);
}

}  // namespace

VerticalCoordinate vertical_coordinate() {
    constexpr int layers = static_cast<int>(kLayerThickness.size());
    auto dsg = [&](int l) { return kLayerThickness[static_cast<std::size_t>(l - 1)]; };
    // Interfaces from the top, element l for interface l (element 0 unused).
    std::array<float, layers + 2> sgm{};
    for (int l = 1; l <= layers; ++l) sgm[static_cast<std::size_t>(l + 1)] = sgm[static_cast<std::size_t>(l)] + dsg(l);

    // The last interface above the transition limit starts the lower domain.
    int lpt2 = 0;
    for (int l = 1; l <= layers + 1; ++l) {
        if (sgm[static_cast<std::size_t>(l)] * kReferenceSpan + kTopPressure < kTransitionLimit) lpt2 = l;
    }
    VerticalCoordinate v;
    v.transition_pressure =
        lpt2 == 0 ? kTopPressure : sgm[static_cast<std::size_t>(lpt2)] * kReferenceSpan + kTopPressure;

    // The lower domain's interfaces as fractions of its own column.
    std::array<float, layers + 2> sg2{};
    for (int l = lpt2 + 1; l <= layers; ++l) sg2[static_cast<std::size_t>(l + 1)] = sg2[static_cast<std::size_t>(l)] + dsg(l);
    for (int l = lpt2 + 2; l <= layers; ++l) sg2[static_cast<std::size_t>(l)] /= sg2[layers + 1];
    sg2[layers + 1] = 1.0f;
    // Output level k is layer 61 - k, counted from the ground.
    for (int k = 1; k <= kLevels; ++k) {
        const int l = layers + 1 - k;
        const float mid = l > lpt2 ? (sg2[static_cast<std::size_t>(l)] + sg2[static_cast<std::size_t>(l + 1)]) * 0.5f : 0.0f;
        v.sigma[static_cast<std::size_t>(k - 1)] = mid;
    }
    return v;
}

std::string config_file_name(int forecast_hour) {
    char hour[16];
    std::snprintf(hour, sizeof hour, "%02d", forecast_hour);
    return std::string("CFG_NMM") + hour;
}

std::string data_file_name(int forecast_hour) {
    char hour[16];
    std::snprintf(hour, sizeof hour, "%02d", forecast_hour);
    return std::string("DATA.NMM") + hour;
}

const NativeProgram& program() {
    static const NativeProgram elvorin{
        .name = "elvorin",
        .command_line = kCommandLine,
        .log_file = "elvorin.msg",
        .log_current_time = false,
        .level_name = "level",
        .decode_stop = kStop,
        .make_program = [](const Options&) { return std::make_unique<Elvorin>(); },
    };
    return elvorin;
}

}  // namespace native::elvorin
