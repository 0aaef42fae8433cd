// dastrin's run.
#include "dastrin_run.h"

#include <filesystem>

#include "analysis.h"
#include "extraction.h"
#include "calendar/calendar.h"
#include "message_log.h"
#include "output_grid.h"
#include "rotate.h"
#include "platform/fixed_format.h"
#include "platform/process.h"
#include "platform/units.h"

namespace multicentre {

using platform::Stop;

namespace {

constexpr int kTimeUnit = 40;
constexpr const char* kTimeFile = "PKDTIME";

// One line of "PKDTIME" per period: (4I2.2) year, month, day and hour. The
// file is written from its start when the first period is, so a run that
// writes none leaves an earlier run's time file as it was.
void write_time_line(const common::FieldTime& t) {
    platform::Units& units = platform::units();
    if (!units.get<platform::TextFile>(kTimeUnit)) {
        auto file = platform::TextFile::open(kTimeFile, platform::TextFile::Mode::Write);
        if (!file) throw logged(Stop::plain(1).line("Unable to open the time file: ", kTimeFile));
        units.attach(kTimeUnit, std::move(file));
    }
    const std::string line =
        platform::fmt::Line().I(t.year, 2, 2).I(t.month, 2, 2).I(t.day, 2, 2).I(t.hour, 2, 2).str();
    if (!units.get<platform::TextFile>(kTimeUnit)->write_line(line)) {
        throw logged(Stop::plain(1).line("Unable to write the time file: ", kTimeFile));
    }
}

}  // namespace

Run::Run(Options options) : options_(std::move(options)), out_(kDataUnit, kDataFile) {}

Run::~Run() = default;

void Run::start() {
    calendar::tminit();
    open_log();
    for (const std::string& line : command_log_lines(options_)) log_text(line);
}

void Run::read_inputs() {
    if (options_.reuse == 1 && platform::file_exists(kSavedAnalysisFile)) {
        setprog(md_);
        reloaded_ = true;
    }
    FileAnalysis analysis(md_, options_);
    for (std::size_t i = 0; i < options_.files.size(); ++i) {
        const FileSlot& slot = options_.files[i];
        auto input = platform::file_exists(slot.name) ? std::make_unique<GribInput>(slot.name) : nullptr;
        if (!input || !input->is_open()) {
            platform::say("File not found:", slot.name);
            log("File not found:", slot.name);
            throw Stop::numbered(101);
        }
        log("Opened file: ", slot.name.substr(0, 40));
        log_rule(53);
        if (!reloaded_) analysis.analyze(*input, slot.type, i + 1 == options_.files.size());
        inputs_.push_back(std::move(input));
    }
}

void Run::set_up_output() {
    setgrid(md_, options_, out_);
    // The weights before the data file: an output point outside the input
    // grid ends the run before anything is written into it.
    regrid_ = std::make_unique<Regrid>(md_);
    open_data_file(options_, out_);
}

bool Run::input_damaged() const {
    for (const auto& input : inputs_) {
        if (input->damaged()) return true;
    }
    return false;
}

int Run::convert_periods() {
    int periods = 0;
    try {
        periods = period_loop();
    } catch (const Stop&) {
        end_output(true);
        throw;
    }
    if (periods == 0) {
        const std::string line = "No wanted GRIB message was converted from the input files:";
        std::string names;
        for (const FileSlot& slot : options_.files) names += " " + slot.name;
        log(line + names);
        platform::say(line + names);
        end_output(true);
        return 1;
    }
    end_output(false);
    return input_damaged() ? 1 : 0;
}

int Run::period_loop() {
    Extraction extraction(md_, out_, *regrid_);
    std::vector<InputFile> files;
    for (std::size_t i = 0; i < inputs_.size(); ++i) {
        InputFile& f = files.emplace_back();
        f.input = inputs_[i].get();
        f.type = options_.files[i].type;
    }

    int written = 0;
    int budget = options_.periods;
    for (;;) {
        extraction.begin_period();
        Kret primary = kExhausted;
        for (std::size_t i = 0; i < files.size(); ++i) {
            InputFile& f = files[i];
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
            write_time_line(t);
            out_.close_period();
            ++written;
            log("INDEX record written after record: ", extraction.records_written());
            log_rule(55);
            // -t counts the periods written; the first one always is.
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
    if (written > 0 && md_.output.conformal() && needs_rotation(extraction.records())) {
        rotate(out_.unit(), md_.output.setup.parmap, extraction.records());
    }
    return written;
}

// The end of the output. A run that wrote no period leaves neither the
// data file nor the time file it created; otherwise the data file keeps
// the periods written (and, after a stop, the current one), nothing of an
// earlier run after them.
void Run::end_output(bool failed) {
    platform::units().close(kTimeUnit);
    if (failed && out_.periods_closed() == 0 && out_.is_new()) {
        platform::units().close(out_.unit());
        std::error_code ignored;
        std::filesystem::remove(kDataFile, ignored);
        return;
    }
    try {
        out_.finish();
    } catch (const Stop&) {
        if (!failed) throw;
    }
}

int convert(const std::vector<std::string>& arguments) {
    Run run(command(arguments));
    run.start();
    run.read_inputs();
    run.set_up_output();
    return run.convert_periods();
}

}  // namespace multicentre
