// dastrin: GRIB edition 1 output of one forecast centre (ECMWF, UKMO, or the
// centres 7, 42 and 58) converted into one packed data file of many time
// periods. A run reads its command line, claims its log "MESSAGE", notes
// where each message of its dated files stands and when it is valid,
// analyses its input files (or reloads the saved analysis with -q 1), fixes
// its output grid and opens "DATA.PKD"; then it assembles one time period
// after another from all its files (the periods are the valid times of the
// primary file's wanted messages, from the earliest, each with the
// messages of its time from every file wherever they stand), each closed by
// its index records and listed in "PKDTIME", and on a conformal grid turns
// to the grid's axes the winds it wrote relative to east and north.
//
// What a run leaves is common::OutputFile's: "CFG_PKD", "CFG_GRIB" and
// "PKDTIME" are written with the first field, so a run that ends or stops
// before it leaves every file of an earlier run as it was.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "common/output_file.h"
#include "common/run_log.h"
#include "common/run_status.h"
#include "common/wind_pairs.h"
#include "extraction.h"
#include "grib/record_scan.h"
#include "message_log.h"
#include "metdata.h"
#include "options.h"
#include "regrid.h"
#include "time_index.h"

namespace multicentre {

// One run, step by step.
class Run {
public:
    explicit Run(Options options);
    ~Run();
    Run(const Run&) = delete;
    Run& operator=(const Run&) = delete;

    // Claims "MESSAGE" (a second run in the folder refuses at once: "Another
    // run is writing MESSAGE in this folder", status 1) and logs the command
    // line.
    void start();
    // Reloads "CFG_GRIB" (-q 1, when it exists); opens every input file
    // ("File not found:" and numbered stop 101 for one that does not exist
    // or cannot be opened), notes where each message of a primary or
    // supplemental file stands and when it is valid (index_messages) and,
    // unless reloaded, analyses the file; a header the
    // analysis could not decode ends the run with numbered stop 108 once
    // every file is analysed, before anything is written.
    void read_inputs();
    // The output grid and the writer's set-up, the weights of the
    // interpolation (numbered stop 104 for an output point outside the input
    // grid), "DATA.PKD" opened under the run's lock; nothing written.
    void set_up_output();
    // The period loop up to -t periods written, the post-run wind rotation
    // and the end of the output. Returns the exit status: 1 when no field
    // was written (a data file this run created is removed, nothing else
    // was written) or an input file was damaged or a message was left out;
    // throws the numbered stop a failure kept (102, 103, 900) once the rest
    // is converted. The messages of table variables that "CFG_PKD" has no
    // record for are named after the periods (LeftOutMessages). On any
    // other stop the data file keeps the periods written and the current
    // one, closed, nothing after.
    int convert_periods();

    // Names the messages left out so far (LeftOutMessages), then writes the
    // lines of a stop that ends the run to the log.
    void log_stop(const platform::Stop& stop);

    const Options& options() const { return options_; }
    const Metdata& state() const { return md_; }
    const common::OutputFile& output() const { return out_; }
    // Whether any input file held a damaged message.
    bool input_damaged() const;

private:
    Options options_;
    Metdata md_;
    common::RunStatus status_;
    std::unique_ptr<common::RunLog> log_;
    std::unique_ptr<LogInUse> log_in_use_;
    std::unique_ptr<common::LoneComponents> lone_;
    LeftOutMessages left_out_;
    std::vector<std::unique_ptr<grib::GribScanner>> inputs_;  // one per file slot
    std::vector<std::vector<IndexedMessage>> indexes_;        // the messages of each dated file
    common::OutputFile out_;
    std::unique_ptr<Regrid> regrid_;
    bool reloaded_ = false;

    int period_loop();
    void turn_winds();
    // The lines of a run that converted nothing (common::say_nothing_converted).
    void say_nothing_converted() const;
};

// The whole run over the arguments (without the program name); throws
// platform::Stop for every early end. Returns the exit status.
int convert(const std::vector<std::string>& arguments);

}  // namespace multicentre
