// The engine of the native-grid programs that remap every field to the
// nearest input point and turn wind pairs to the output grid (brivant and
// colmera): a selected record is checked against the input grid, decoded,
// filled and converted, then written at once (a scalar, the precipitation
// through its state files) or held until its wind pair is complete. A
// program declares its tables and set-up and the few steps where it
// differs.
#pragma once

#include <memory>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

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
    void process(const Record& record, Run& run) final;
    void end_file(Run& run) override { winds_.drop(run.log()); }

protected:
    // level_name: what the program calls the level value of a record in
    // its lines. u_keeps_its_row: the log line of a pair's U record carries
    // the U component's table row (otherwise the V component's).
    PairedProgram(std::string_view level_name, bool u_keeps_its_row)
        : level_name_(level_name), u_keeps_its_row_(u_keeps_its_row) {}

    // The record's table row and output level; nullopt skips it.
    virtual std::optional<Selected> select(const Record& record, Run& run) const = 0;
    // A last test before decoding; false skips the record (the program
    // says why).
    virtual bool accept(const Record&, const Selected&, Run&) { return true; }
    // The record's data do not decode: the program's lines and its stop.
    virtual void decode_failed(const Record& record, const Selected& selected, int status, Run& run) = 0;
    // A V component whose U component is on another level. By default both
    // are dropped as components without their partner.
    virtual void levels_differ(const Record& record, const Selected& v, const WindPairs::Component& u, Run& run);
    // The log line of a field written.
    virtual std::string field_line(const Record& record, std::span<const float> field, std::string_view id, int row,
                                   int level) const = 0;

    // Set-up steps: storage for the decoded field of the input grid (stop
    // 999 when it cannot be had), the output work fields, and the output
    // itself with the precipitation state.
    void allocate_input(const grib::Kgds& kgds);
    void allocate_output();
    void open_output(Run& run, const LevelConfig& levels, std::string_view precipitation_id,
                     std::string_view heading);

    grib::Kgds input_kgds_{};
    std::unique_ptr<FieldRemap> remap_;

private:
    void write(Run& run, const Record& record, std::span<const float> field, std::string_view id, int row,
               int level);
    void unpaired(const Record& record, const Selected& v, Run& run);

    std::string_view level_name_;
    bool u_keeps_its_row_;
    std::unique_ptr<grib::GribField> field_;  // decoded values on the input grid
    std::vector<float> svar_, tvar_;
    std::unique_ptr<Precipitation> precipitation_;
    std::string_view precipitation_id_;
    WindPairs winds_;
};

}  // namespace native
