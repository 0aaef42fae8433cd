// The shared part of ulmerak and vestrop.
#include "rapid_update.h"

#include <memory>
#include <string>

#include "platform/process.h"

namespace regional::rapid {

namespace {

// The precipitation pair of the file being read: which of its two parameters
// have been taken (each once per file), and the fields held until the other
// one arrives. Nothing is carried from one file to the next.
class PrecipitationPair final : public ProgramState {
public:
    explicit PrecipitationPair(std::span<const SurfaceRow> surface) {
        parts_[0].parameter = kLargeScalePrecipitation;
        parts_[1].parameter = kConvectivePrecipitation;
        for (const SurfaceRow& row : surface) {
            if (is_precipitation(row.parameter)) parts_[slot(row.parameter)].table_id = row.id;
        }
    }

    void start_file() override {
        for (Part& part : parts_) {
            part.taken = false;
            part.held = false;
        }
    }

    // A file that ends with one half of the pair writes neither.
    void end_file() override {
        const Part& large = parts_[0];
        const Part& convective = parts_[1];
        if (large.held == convective.held) return;
        const Part& missing = large.held ? convective : large;
        platform::say("*WARNING* pcpsum: no", large.held ? "convective" : "large-scale",
                      "precipitation (parameter", std::to_string(missing.parameter) + ") in this file:",
                      large.table_id, "and", convective.table_id, "not written");
    }

    // Once per file for each parameter of the pair.
    bool take(int parameter) {
        Part& part = parts_[slot(parameter)];
        if (part.taken) return false;
        part.taken = true;
        return true;
    }

    struct Part {
        int parameter = 0;
        std::string_view table_id;  // the identifier of its surface row
        bool taken = false;         // a message of this parameter was taken from this file
        bool held = false;          // its field is held below
        std::vector<float> field;
        std::string_view id;
        int level_index = 0;
    };

    Part& part(int parameter) { return parts_[slot(parameter)]; }
    bool complete() const { return parts_[0].held && parts_[1].held; }
    void release() {
        for (Part& part : parts_) part.held = false;
    }

private:
    static std::size_t slot(int parameter) { return parameter == kLargeScalePrecipitation ? 0 : 1; }
    std::array<Part, 2> parts_{};
};

// The model's longitudes run from 0 to 360 east; they are written 360 less.
GridDefinition grid_values(const grib::GribField& field) {
    using From = common::LambertChoice::From;
    GridDefinition g = common::lambert_grid(field.kgds, {.ref_lat = From::Latin1, .grid_size = From::Dx, .cone = From::Latin1});
    g.grids[common::kRefLon] = g.grids[common::kRefLon] - 360.0f;
    g.grids[common::kSyncLon] = g.grids[common::kSyncLon] - 360.0f;
    return g;
}

// Writes a record; a precipitation record is clipped at zero (negative
// amounts are packing noise, not precipitation) and held until the other
// half of its pair from the same file arrives, in either order. Then the
// total (large-scale plus convective) goes out under the large-scale row's
// identifier and level, followed by the convective field under its own.
void pcpsum(const RecordContext& record, std::span<float> field, FieldWriter& out, ProgramState* state) {
    const int parameter = record.peek.parameter();
    if (!is_precipitation(parameter) || state == nullptr) {
        out.write(field, record.selection.id, record.selection.level_index);
        return;
    }
    for (float& value : field) {
        if (value < 0.0f) value = 0.0f;
    }
    auto& pair = static_cast<PrecipitationPair&>(*state);
    PrecipitationPair::Part& part = pair.part(parameter);
    part.field.assign(field.begin(), field.end());
    part.id = record.selection.id;
    part.level_index = record.selection.level_index;
    part.held = true;
    if (!pair.complete()) return;

    const PrecipitationPair::Part& large = pair.part(kLargeScalePrecipitation);
    const PrecipitationPair::Part& convective = pair.part(kConvectivePrecipitation);
    std::vector<float> total(large.field.size());
    for (std::size_t i = 0; i < total.size(); ++i) total[i] = large.field[i] + convective.field[i];
    out.write(total, large.id, large.level_index);
    out.write(convective.field, convective.id, convective.level_index);
    pair.release();
}

}  // namespace

RegionalProgram program(const Variant& v) {
    return RegionalProgram{
        .name = v.name,
        .usage = v.usage,
        .tag = v.tag,
        .grid_number = 21,
        .vertical_coordinate = 2,
        .limits = {.buffer = 280000, .max_x = 301, .max_y = 225, .max_points = 280000},
        .levels = kLevels,
        .surface = v.surface,
        .upper = kUpper,
        .grid_values = grid_values,
        .config = {.repeat = 21},
        .init = DataFileInit::LibraryFlag,
        .init_report = InitReport::Never,
        .make_state = [surface = v.surface]() -> std::unique_ptr<ProgramState> {
            return std::make_unique<PrecipitationPair>(surface);
        },
        .take_surface = [rule = v.take_surface](const SurfaceRow& row, const grib::PdsPeek& peek,
                                                ProgramState* state) {
            if (!rule(row, peek)) return false;
            if (!is_precipitation(row.parameter) || state == nullptr) return true;
            return static_cast<PrecipitationPair*>(state)->take(row.parameter);
        },
        .write = pcpsum,
    };
}

}  // namespace regional::rapid
