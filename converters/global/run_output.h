// One run of a global converter, shared by every build: the family's part of
// the common record loop (the selection, the grid check of the first message
// taken against the build's input grid, which sets the output up, each
// field put onto the output grid) and the output side (the grid
// configuration file and the grid set-up, the time file, the packed data
// file with the run's one time period, the wind pass on a conformal grid).
// What a run leaves on disk is common::OutputFile's: a run that writes no
// field leaves the files of an earlier run as they were.
#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "common/interpolation.h"
#include "common/output_file.h"
#include "common/record_loop.h"
#include "common/run_status.h"
#include "common/wind_pairs.h"
#include "global.h"
#include "grib/record_scan.h"
#include "projection/conformal_grid.h"

namespace global {

// Whether a message's grid description (decoded header) is a
// latitude-longitude grid from the input grid's first point with rows
// running south and columns east, at its steps where the description gives
// them; matches_grid: of its ni by nj points too. The first message a run
// takes is checked so against the build's input grid; every later one is
// compared with that first message's grid (grib::same_geometry).
bool matches_geometry(const grib::Kgds& kgds, const common::LatLonGrid& input);
bool matches_grid(const grib::Kgds& kgds, const common::LatLonGrid& input);

// The grid description these checks want of a message (with_size: the
// check of matches_grid): the message's own, with the elements they check
// set to the input grid's, so that grib::geometry_differences between the
// two names just what fails them.
grib::Kgds wanted_grid(const grib::Kgds& kgds, const common::LatLonGrid& input, bool with_size);

// The line that skips a message not on the input grid (with_size: by the
// check of matches_grid): the lead, the message's place ("file F byte
// offset N") and field, and each element that check finds different, with
// the message's value and the input grid's (common::other_grid_line).
std::string input_grid_line(std::string lead, const common::Message& m, const std::string& field_name,
                            const grib::Kgds& kgds, const common::LatLonGrid& input, bool with_size);

// The output side of a run.
class RunOutput {
public:
    // The output of a run onto an nx by ny grid of these grid-definition
    // values. On a conformal grid (Grid Size not 0) the projection block
    // and every output point's position are set up now; a grid the
    // projection cannot place ends the run (plain stop, status 1) before
    // anything is written.
    RunOutput(const Files& files, int nx, int ny, const projection::Grids& grids);
    ~RunOutput();
    RunOutput(const RunOutput&) = delete;
    RunOutput& operator=(const RunOutput&) = delete;

    bool conformal() const { return conformal_; }

    // The input grid the fields come on (their values in message order); on
    // a conformal grid the interpolation weights from it.
    // Input that does not cover every output point ends the run (plain
    // stop, status 1).
    void take_input(const common::LatLonGrid& input);
    const common::LatLonGrid& input() const { return input_; }

    // Checks the configuration and sets the grid up from it; nothing is
    // written (the configuration file is written with the first field). A
    // conformal grid with points beyond the pole says how many there are,
    // in one warning line (common::beyond_pole_warning).
    void set_up(const packed::GridConfig& config);

    // The points of a conformal grid that lie beyond the pole of its cone
    // (projection::beyond_pole), one flag per output point; empty when there
    // are none. Such points take no value from the input: every field,
    // winds once turned too, gives them the value of the nearest valid
    // output point, and they are left out of the check that the input
    // covers the output grid. A grid whose every point lies beyond the pole
    // is refused when the output is made (plain stop, status 1).
    std::span<const bool> beyond_pole() const;
    // Opens the packed data file (OutputFile::open_data_file); true when it
    // is new. The output is then ready for fields.
    bool open_data_file();
    bool ready() const { return ready_; }
    common::OutputFile& file() { return out_; }

    // Writes one decoded field of the input grid (name: the field's name in
    // the lines): the field onto the output grid; the selection's
    // conversion; pakrec into its record, with the time file (the initial
    // time and forecast hour of the first field written). Wind components
    // on a conformal grid are written relative to east and north and turned
    // by finish().
    //
    // Points a bit map marks missing take no part: an interpolated point
    // takes its valid neighbours with their weights renormalised, and an
    // output point without any valid neighbour (on the global grid, every
    // missing point) takes the value of the nearest valid output point
    // (common::fill_missing; on the global grid across the meridian 0), so
    // the packing precision is what the valid points need; a warning line
    // gives the counts (output points beyond the pole, filled too, are not
    // among them). A field without any valid point is skipped with a line.
    // Returns whether the field was written. where: the place of the
    // field's message ("file F byte offset N"), for the lines of the wind
    // pass.
    bool write(const grib::GribField& field, const Selection& s, const std::string& name,
               const std::string& where = {});

    // Ends a run whose input is finished: false, and the outputs discarded,
    // when no field was written. Otherwise the index records (pakndx), on a
    // conformal grid the wind pairs of this run turned to the grid's axes
    // (a component without its partner left out: its record takes back the
    // placeholder, and status fails), the data file cut after the period
    // and closed. A stop that ends the run after a field was written
    // (a message longer than the buffer, say) closes the period and turns
    // the winds written so far the same way before the stop is said
    // (common::OutputFile::abandon); the stop decides the run's status.
    bool finish(common::RunStatus& status);

private:
    // The wind pass of a conformal grid (common::turn_written_winds).
    void turn_winds(common::RunStatus& status);
    // The field on the output grid in xvar_; false when it is skipped.
    bool place(const grib::GribField& field, const std::string& name);
    void check_cover(const common::LatLonGrid& input) const;
    bool columns_wrap() const;

    Files files_;
    int nx_, ny_;
    bool conformal_;
    projection::ConformalGrid projection_;
    std::vector<float> tlat_, tlon_;
    std::unique_ptr<bool[]> beyond_pole_;  // per output point of a conformal grid
    std::size_t beyond_count_ = 0;
    common::LatLonGrid input_;
    std::unique_ptr<common::BilinearInterpolation> interpolation_;
    common::OutputFile out_;
    std::vector<float> xvar_;
    std::unique_ptr<bool[]> holes_;  // per output point: no valid value (bit-mapped fields)
    std::string time_line_;          // the time file's line, given with the first field
    bool ready_ = false;
};

// The family's part of the record loop over a run's input file.
class Conversion final : public common::GribFamily {
public:
    // The first message taken, its header decoded (field_name: the name
    // of its field in the lines): checked against the build's input grid (a
    // line says why it is not on it: false) and, when it is on it, the
    // output is set up from it.
    using FirstMessage =
        std::function<bool(const common::Message& m, const grib::GribField& header, const std::string& field_name)>;

    Conversion(const SelectionRules& rules, std::size_t points, RunOutput& output, FirstMessage first);

    // The run over the input file: the record scan (a message longer than
    // buffer ends the run), the loop, the end of the output. Returns the
    // exit status: 1 when nothing was converted ("No wanted GRIB message
    // was converted from the input files:"), when a message was damaged or
    // did not decode, when a message the build wants was left out for its
    // grid (another grid identification, no grid description, another
    // grid than the input grid) or its parameter table; a field the packed writer refused ends the run with
    // its numbered stop once the rest is converted. scanned, when given,
    // runs once the file is scanned, before the output's end.
    int run(const std::string& input, std::size_t buffer, const std::function<void()>& scanned = {});

    bool wanted(const common::Message& m) override;
    common::Take header(const common::Message& m, const grib::GribField& header) override;
    const grib::Kgds* input_grid() const override { return output_.ready() ? &input_kgds_ : nullptr; }
    common::OtherGrid other_grid() const override;
    grib::GribField& values() override { return field_; }
    std::string field_name() const override;
    std::string_view accumulation_id() const override { return selection_->id; }
    void field(const common::Message& m, grib::GribField& field) override;

private:
    SelectionRules rules_;
    RunOutput& output_;
    FirstMessage first_;
    grib::GribField field_;
    std::optional<Selection> selection_;  // of the message in hand
    int level_value_ = 0;                 // its level line's value
    int taken_ = 0;                       // messages taken so far
    grib::Kgds input_kgds_{};             // of the message the output was set up from
    common::RunStatus status_;
};

}  // namespace global
