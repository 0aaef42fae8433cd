// The run log.
#include "run_log.h"

#include <utility>

#include "platform/process.h"
#include "platform/units.h"
#include "run_status.h"

namespace common {

// A plain stop with status 1, carrying the single line that names the file.
platform::OutputFailure another_run(const std::string& file) {
    return platform::OutputFailure::plain(1).line("Another run is writing " + file + " in this folder");
}

RunLog::RunLog(std::string path) : path_(std::move(path)) {
    bool busy = false;
    auto file = platform::TextFile::claim(path_, busy);
    // busy is checked before the file, so a log another run holds is reported as such and not as
    // one that cannot be opened.
    if (busy) throw another_run(path_);
    if (!file) throw platform::OutputFailure::plain(1).line("Unable to open the log file: ", path_);
    // From here the log is found by unit 50; write, close and the destructor all reach it through
    // the units table.
    platform::units().attach(kUnit, std::move(file));
}

RunLog::~RunLog() { platform::units().close(kUnit); }

void RunLog::write(const std::string& line) {
    auto* file = platform::units().get<platform::TextFile>(kUnit);
    // A write with no open unit is silently dropped, while a failed write is only remembered and
    // reported by close().
    if (file && !file->write_line(line)) failed_ = true;
}

void RunLog::close(RunStatus& status) {
    // Returns when the unit is not open, so a second close says nothing again and does not fail
    // the run twice.
    if (!platform::units().is_open(kUnit)) return;
    if (!platform::units().close(kUnit)) failed_ = true;
    if (!failed_) return;
    platform::say("Unable to write the log file: ", path_);
    status.fail();
}

// Every line of the stop goes to the log and the stop comes back unchanged, so the caller can
// still throw it.
platform::Stop RunLog::logged(platform::Stop stop) {
    for (const std::string& line : stop.lines()) write(line);
    return stop;
}

void say_line(const std::string& line, RunLog* log) {
    // The log gets the line before standard output does.
    if (log) log->write(line);
    platform::write_stdout_line(line);
}

}  // namespace common
