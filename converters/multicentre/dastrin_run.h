// dastrin: GRIB edition 1 output of one forecast centre (ECMWF, UKMO, or the
// centres 7, 42 and 58) converted into one packed data file of many time
// periods. A run reads its command line, analyses its input files (or
// reloads the saved analysis with -q 1), fixes its output grid and opens
// "DATA.PKD"; then it assembles one time period after another from all its
// files (the periods are the valid times of the primary file, in its
// order), each closed by its index records and one line of "PKDTIME", and
// on a conformal grid turns to the grid's axes the winds it wrote relative
// to east and north.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "common/output_file.h"
#include "grib_input.h"
#include "metdata.h"
#include "options.h"
#include "regrid.h"

namespace multicentre {

// One run, step by step.
class Run {
public:
    explicit Run(Options options);
    ~Run();
    Run(const Run&) = delete;
    Run& operator=(const Run&) = delete;

    // Opens "MESSAGE" and logs the command line.
    void start();
    // Reloads "CFG_GRIB" (-q 1, when it exists); opens every input file
    // ("File not found:" and numbered stop 101 for one that does not exist
    // or cannot be opened) and, unless reloaded, analyses it.
    void read_inputs();
    // The output grid, "CFG_PKD", pakset, point positions, the weights of
    // the interpolation (numbered stop 104 for an output point outside the
    // input grid), "DATA.PKD".
    void set_up_output();
    // The period loop up to -t periods written, "PKDTIME" (written from its
    // start with the first period), the post-run wind rotation and the end
    // of the output. Returns the exit status: 1 when no period was written
    // (a data file this run created is removed; an earlier run's time file
    // is left as it was) or an input file was damaged, else 0. On a stop the
    // data file keeps the periods written and the current one, nothing after.
    int convert_periods();

    const Options& options() const { return options_; }
    const Metdata& state() const { return md_; }
    const common::OutputFile& output() const { return out_; }
    // Whether any input file held a message cut short.
    bool input_damaged() const;

private:
    Options options_;
    Metdata md_;
    std::vector<std::unique_ptr<GribInput>> inputs_;  // one per file slot
    common::OutputFile out_;
    std::unique_ptr<Regrid> regrid_;
    bool reloaded_ = false;

    int period_loop();
    void end_output(bool failed);
};

// The whole run over the arguments (without the program name); throws
// platform::Stop for every early end. Returns the exit status.
int convert(const std::vector<std::string>& arguments);

}  // namespace multicentre
