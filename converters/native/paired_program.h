// The engine of the native-grid programs that remap every field to the
// nearest input point and turn wind pairs to the output grid (brivant and
// colmera): a record converted is written at once (a scalar, the
// precipitation through its state files) or held until its wind partner of
// the same level comes (common::WindPairing), whatever the order of the two;
// a component followed by another of its kind before its partner came is
// the same field again, replaced by the later one (counted with the
// period's repeated fields); a component left without its partner at the
// end of its file cannot be turned and is settled by the program's rule
// (Run::lone): with winds turned it is left
// out and named, and its record keeps what the period holds there (the
// placeholder of a pre-written period). A program declares its tables and
// set-up and the few steps where it differs.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "common/wind_pairs.h"
#include "grib/grib.h"
#include "native.h"
#include "precipitation.h"
#include "records.h"

namespace native {

// The grid side: the nearest-point remapping and the turning of a pair.
class FieldRemap {
public:
    virtual ~FieldRemap() = default;
    virtual int nxp() const = 0;
    virtual int nyp() const = 0;
    std::size_t points() const { return static_cast<std::size_t>(nxp()) * static_cast<std::size_t>(nyp()); }
    virtual common::GridValues grids() const = 0;
    // A field of the input grid on the output grid, at the mass points
    // (scalar) or the wind points (a wind component).
    virtual void scalar(std::span<const float> input, std::span<float> out) const = 0;
    virtual void wind(std::span<const float> input, std::span<float> out) const = 0;
    // Turns a pair of components from the input grid's orientation to the
    // output grid's.
    virtual void rotate(std::span<float> u, std::span<float> v) const = 0;
};

class PairedProgram : public Program {
public:
    void convert(const Record& record, const Selected& selected, std::span<float> values, Run& run) final;
    // The components still waiting for their partner are settled.
    void end_file(Run& run) override;

protected:
    // u_keeps_its_row: the log line of a pair's U record carries the U
    // component's table row (otherwise the V component's).
    explicit PairedProgram(bool u_keeps_its_row) : u_keeps_its_row_(u_keeps_its_row) {}

    // The log line of a field written, with the product definition and the
    // time (its periods in hours) of the record it is written for.
    virtual std::string field_line(const grib::Kpds& pds, const grib::ValidTime& time, std::span<const float> field,
                                   std::string_view id, int row, int level) const = 0;

    // Set-up steps: the output work field (stop 999 when it cannot be had)
    // and the output itself with the precipitation state.
    void allocate_output();
    void open_output(Run& run, const LevelConfig& levels, std::string_view precipitation_id,
                     std::string_view heading);

    std::unique_ptr<FieldRemap> remap_;

private:
    // A wind component on the output grid, as read, with what its lines
    // and its record need.
    struct Component {
        std::string_view id;
        int row = 0;    // its table row
        int level = 0;  // its output level
        grib::Kpds pds{};
        grib::ValidTime time;
        std::string file;
        std::int64_t offset = 0;
        std::vector<float> field;
    };

    void write(Run& run, const grib::Kpds& pds, const grib::ValidTime& time, std::span<const float> field,
               std::string_view id, int row, int level);
    // A pair turned to the output grid and written, U first, both with the
    // level and periods of the record that completed it.
    void write_pair(Run& run, Component& u, Component& v, bool u_completes);
    // A component without its partner: named, and written as read or left
    // out by the program's rule.
    void write_lone(Run& run, const Component& c);

    bool u_keeps_its_row_;
    std::vector<float> svar_;
    std::unique_ptr<Precipitation> precipitation_;
    std::string_view precipitation_id_;
    common::WindPairing<Component> winds_;
};

}  // namespace native
