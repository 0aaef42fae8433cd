// dastrin's run.
#include "dastrin_run.h"

#include <filesystem>
#include <system_error>

#include "analysis.h"
#include "calendar/calendar.h"
#include "output_grid.h"
#include "platform/process.h"

namespace multicentre {

using platform::Stop;

Run::Run(Options options) : options_(std::move(options)), out_(kDataFile) {}

// The output ends before the weights and the log its wind pass uses go.
Run::~Run() { out_.abandon(); }

void Run::start() {
    calendar::tminit();
    log_ = std::make_unique<common::RunLog>(kLogFile);
    log_in_use_ = std::make_unique<LogInUse>(*log_);
    for (const std::string& line : command_log_lines(options_)) log_text(line);
}

void Run::log_stop(const Stop& stop) {
    // The messages left out so far are named before the stop's lines, and
    // the output ends (the winds written so far turned) before them too.
    left_out_.name();
    out_.abandon();
    if (log_) log_->logged(stop);
}

void Run::read_inputs() {
    if (options_.reuse == 1 && platform::file_exists(kSavedAnalysisFile)) {
        setprog(md_);
        reloaded_ = true;
    }
    // The analysis's own status: a header it cannot decode ends the run
    // before anything is written.
    common::RunStatus analysis_status;
    FileAnalysis analysis(md_, options_, analysis_status, log_.get());
    for (std::size_t i = 0; i < options_.files.size(); ++i) {
        const FileSlot& slot = options_.files[i];
        auto input = platform::file_exists(slot.name) ? std::make_unique<grib::GribScanner>(slot.name, message_limit())
                                                      : nullptr;
        if (!input || !input->is_open()) {
            platform::say("File not found:", slot.name);
            log("File not found:", slot.name);
            throw Stop::numbered(101);
        }
        log("Opened file: ", slot.name.substr(0, 40));
        log_rule(53);
        // Where each message of a dated file stands and when it is valid.
        std::vector<IndexedMessage> messages;
        if (slot.type == kPrimary || slot.type == kSupplemental) messages = index_messages(*input);
        if (!reloaded_) {
            analysis.analyze(*input, {slot.name, static_cast<int>(i) + 1}, slot.type, analysis_end(messages),
                             in_time_order(messages));
        }
        inputs_.push_back(std::move(input));
        indexes_.push_back(std::move(messages));
    }
    status_.inventory().merge(analysis_status.inventory());
    if (reloaded_) return;
    if (analysis_status.end() != 0) status_.fail();
    if (analysis.messages() == 0 && status_.inventory().messages() > 0) {
        // Every message found was passed over (named as damaged): the run
        // converts nothing, and says what its input files hold.
        say_nothing_converted();
        throw Stop::plain(1);
    }
    analysis.finish();
    // Saved as the analysis left it (before the output grid cuts its levels),
    // with the first field.
    out_.with_first_field([saved = md_.analysis] { save_analysis(saved); });
}

void Run::set_up_output() {
    setgrid(md_, options_, out_);
    // The weights before the data file: an output point outside the input
    // grid ends the run before the data file is opened.
    regrid_ = std::make_unique<Regrid>(md_);
    open_data_file(options_, out_);
    // Winds are turned to the axes of a conformal grid only: after the last
    // period, or at a stop after some were written.
    lone_ = std::make_unique<common::LoneComponents>(
        md_.output.conformal() ? common::Winds::turned : common::Winds::as_read, &status_, log_.get());
    if (md_.output.conformal()) out_.set_earth_pass([this](common::RunStatus&) { turn_winds(); }, log_.get());
}

void Run::say_nothing_converted() const {
    std::vector<std::string> names;
    for (const FileSlot& slot : options_.files) names.push_back(slot.name);
    common::say_nothing_converted(names, status_, log_.get());
}

bool Run::input_damaged() const {
    for (const auto& input : inputs_) {
        if (input->damaged()) return true;
    }
    return false;
}

int Run::convert_periods() {
    const int periods = period_loop();
    if (periods == 0) {
        say_nothing_converted();
        status_.fail();
        out_.discard();
    } else {
        out_.finish();
    }
    log_->close(status_);
    // The data file holds what could be converted; a damaged input file, a
    // message left out or a log that could not be written still ends the
    // run as failed.
    return status_.end();
}

int Run::period_loop() {
    Extraction extraction(md_, out_, *regrid_, status_, *lone_, left_out_, log_.get());
    std::vector<SourceFile> files;
    for (std::size_t i = 0; i < inputs_.size(); ++i) {
        SourceFile& f = files.emplace_back();
        f.scan = inputs_[i].get();
        f.file = {options_.files[i].name, static_cast<int>(i) + 1};
        f.type = options_.files[i].type;
        if (f.type != kPrimary && f.type != kSupplemental) continue;
        f.by_time = time_table(indexes_[i], md_.analysis);
        if (!f.by_time) continue;
        log("Messages not in time order, taken by valid time from: ", options_.files[i].name);
        std::error_code error;
        const auto size = std::filesystem::file_size(options_.files[i].name, error);
        f.size = error ? 0 : static_cast<std::int64_t>(size);
    }

    int written = 0;
    int budget = options_.periods;
    for (;;) {
        extraction.begin_period();
        Kret primary = kExhausted;
        for (std::size_t i = 0; i < files.size(); ++i) {
            SourceFile& f = files[i];
            Kret kret = kCaptured;
            if (f.type > 0) kret = extraction.xtract(f);
            if (i == 0) {
                primary = kret;
                // The primary file has no further time: no period.
                if (!extraction.period_dated()) break;
            }
            log("Finished (kret,file): ", static_cast<int>(kret), options_.files[i].name.substr(0, 40));
            log_rule(53);
        }
        if (!extraction.period_dated()) break;

        const common::FieldTime& t = extraction.period().time;
        if (extraction.end_period(files)) {
            log("Finished time: ", t.year, t.month, t.day, t.hour);
            out_.close_period();
            ++written;
            log("INDEX record written after record: ", extraction.records_written());
            log_rule(55);
            // -t counts the periods written.
            budget = budget - 1;
            if (budget <= 0) break;
        } else {
            // Nothing to index: no index records, no time-file line.
            log("Time period without any field written, skipped: ", t.year, t.month, t.day, t.hour);
        }
        if (primary == kExhausted) break;
    }

    for (std::size_t i = 1; i < files.size(); ++i) {
        if (files[i].type == kSupplemental && !files[i].exhausted) {
            log("Messages after the last period not converted from: ", options_.files[i].name);
        }
    }
    left_out_.name();
    if (written > 0 && !out_.earth_records().empty()) out_.turn_earth_records(status_);
    return written;
}

// The winds this run wrote relative to east and north, turned to the grid's
// axes. A component without its partner is settled by lone_, which fails the
// run's status (at a stop, the stop decides the status).
void Run::turn_winds() {
    log("SUBROUTINE rotate ...");
    log("Allocating rotation variables: ", out_.nx(), out_.ny());
    for (const common::TurnedPair& pair : common::turn_written_winds(out_, md_.output.setup.parmap, *lone_, regrid_->beyond_pole())) {
        log("Rotate: ", pair.v, pair.level - 1, pair.u_id, " ", pair.v_id);
    }
    log("Rotate terminated after records: ", out_.last_record_written());
    log_rule(56);
}

int convert(const std::vector<std::string>& arguments) {
    Run run(command(arguments));
    try {
        run.start();
        run.read_inputs();
        run.set_up_output();
        return run.convert_periods();
    } catch (const Stop& stop) {
        run.log_stop(stop);
        throw;
    }
}

}  // namespace multicentre
