// The output side of one run of a global converter, shared by every build:
// the grid configuration file and the grid set-up, the time file, the
// packed data file with the run's one time period, each field put onto the
// output grid (interpolated onto a conformal grid, or the input grid's rows
// from the south), and at the end, on a conformal grid, the wind rotation
// pass over the fields of this run before the index records. A run that
// writes no field leaves nothing behind.
#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "common/interpolation.h"
#include "common/output_file.h"
#include "global.h"
#include "grib/record_scan.h"
#include "projection/conformal_grid.h"

namespace global {

// Whether a message's grid description (decoded header) is a
// latitude-longitude grid from the input grid's first point with rows
// running south and columns east, at its steps where the description gives
// them; same_grid: of its ni by nj points too.
bool same_geometry(const grib::Kgds& kgds, const common::LatLonGrid& input);
bool same_grid(const grib::Kgds& kgds, const common::LatLonGrid& input);

// The line that skips a taken message on another grid than `expected`
// describes (input), with what its grid description says.
void skip_other_grid(const std::string& expected, const common::LatLonGrid& input, const Selection& s, int level_value,
                     const grib::Kgds& kgds);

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

    // Writes the grid configuration file and sets the grid up (pakset).
    void set_up(const packed::GridConfig& config);
    // Opens the packed data file (OutputFile::open_data_file); true when it
    // is new. The output is then ready for fields.
    bool open_data_file();
    bool ready() const { return ready_; }
    common::OutputFile& file() { return out_; }

    // Writes one decoded field of the input grid: the time file with the
    // first field's initial time and forecast hour; the field onto the
    // output grid; the selection's conversion; pakrec into its record.
    //
    // Points a bit map marks missing take no part: an interpolated point
    // takes its valid neighbours with their weights renormalised, and an
    // output point without any valid neighbour (on the global grid, every
    // missing point) takes the value of the nearest valid output point, so
    // the packing precision is what the valid points need; a warning line
    // gives the counts. A field without any valid point is skipped with a
    // line.
    void write(const grib::GribField& field, const Selection& s);

    int fields() const { return fields_; }

    // Ends a run whose input is finished. No field written: the outputs are
    // removed, a line names the input file, status 1. Otherwise the wind
    // pass on a conformal grid, the index records (pakndx), the data file
    // cut after the period and closed; status 1 when the scan met a damaged
    // message, else 0.
    int finish(const grib::GribScanner& scan);

    // After a stop: a run that wrote no field leaves none of its outputs.
    void abandon();

private:
    // The field on the output grid in xvar_; false when it is skipped.
    bool place(const grib::GribField& field, const Selection& s);
    void write_time_file(const grib::GribField& field, int forecast_hour);
    void discard();
    void check_cover(const common::LatLonGrid& input) const;

    Files files_;
    int nx_, ny_;
    bool conformal_;
    projection::ConformalGrid projection_;
    std::vector<float> tlat_, tlon_;
    common::LatLonGrid input_;
    std::unique_ptr<common::BilinearInterpolation> interpolation_;
    common::OutputFile out_;

    class PeriodSlots;
    std::unique_ptr<PeriodSlots> slots_;
    std::vector<bool> written_;  // per record of the period: a field of this run
    std::vector<float> xvar_;
    std::unique_ptr<bool[]> holes_;  // per output point: no valid value (bit-mapped fields)
    int fields_ = 0;
    bool ready_ = false;
    bool time_file_written_ = false;
};

// Whether a taken message goes on, from its grid description (decoded
// header, in kgds); prints the line of one it skips. It may set the output
// up.
using GridCheck = std::function<bool(const grib::Kgds& kgds, const Selection& s, int level_value)>;

// A run over its input file: the record scan (a message longer than buffer
// ends the run), each message the rules take read whole (one cut short ends
// the file), skipped with a line when it carries no grid description,
// passed on by `check`, decoded into field and written; then the end of the
// run. Returns the exit status (RunOutput::finish); after a stop, a run that
// wrote no field leaves none of its outputs.
int convert_file(const std::string& input, std::size_t buffer, const SelectionRules& rules, grib::GribField& field,
                 RunOutput& output, const GridCheck& check);

}  // namespace global
