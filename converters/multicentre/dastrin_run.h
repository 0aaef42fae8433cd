// dastrin: GRIB edition 1 output of one forecast centre (ECMWF, UKMO, or the
// centres 7, 42 and 58) converted into one packed data file of many time
// periods. A run reads its command line, analyses its input files (or
// reloads the saved analysis with -q 1), fixes its output grid and opens
// "DATA.PKD"; the conversion of the time periods follows the set-up.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "common/output_file.h"
#include "grib_input.h"
#include "metdata.h"
#include "options.h"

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
    // The output grid, "CFG_PKD", pakset, point positions, "DATA.PKD".
    void set_up_output();
    // Ends a run that converts no period: the data file is closed (and
    // removed when this run created it). Returns the exit status.
    int end_after_set_up();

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
    bool reloaded_ = false;
};

// The whole run over the arguments (without the program name); throws
// platform::Stop for every early end. Returns the exit status.
int convert(const std::vector<std::string>& arguments);

}  // namespace multicentre
