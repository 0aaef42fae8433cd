// Precipitation carried between runs. The model's precipitation field
// accumulates over a bucket that spans several output times; the packed
// data file wants the amount of the last three hours. A program that runs
// once per output time, in one working directory, keeps two state files
// there: "RAIN.SUM", the accumulated field at the last forecast hour
// divisible by 3, and "RAIN.3HR", the last three-hour field written. Each
// holds one length-framed binary record of nx*ny 4-byte reals (little
// endian), the output field row by row from the south-west corner; no date
// and no grid description. The state files are written with the run's
// first field (common::OutputFile::with_first_field): a run that writes no
// field leaves them as they were.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <vector>

#include "common/output_file.h"
#include "common/run_log.h"
#include "common/run_status.h"

namespace native {

class Precipitation {
public:
    // popt: 1 previous (the field of "RAIN.3HR"), 2 difference (the
    // accumulated field less "RAIN.SUM").
    Precipitation(int nx, int ny, int popt, common::RunLog& log);

    // Turns the accumulated field of a record with periods p1 and p2 (its
    // forecast hour the larger) into the field to write. The state files are
    // read and updated at the run's first precipitation record only; later
    // ones in the run work from the same state. A state file whose record
    // does not hold exactly the output grid counts as missing (logged). The
    // new state is written with the output's first field, at once when one
    // is written; a state file that cannot be written is named and the run
    // ends failed (status).
    void apply(std::span<float> field, int p1, int p2, common::OutputFile& output, common::RunStatus& status);

private:
    // The state file's field when it holds exactly the output grid.
    std::optional<std::vector<float>> read_state(const std::string& name);
    float sum(std::span<const float> field) const;

    std::size_t points_;
    int popt_;
    common::RunLog& log_;
    bool state_read_ = false;
    std::vector<float> sum_;                     // "RAIN.SUM" as the run found it (zeros when missing)
    std::optional<std::vector<float>> last_3h_;  // "RAIN.3HR" as the run found it (previous choice)
};

}  // namespace native
