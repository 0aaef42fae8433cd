// The log file a program keeps beside its outputs ("MESSAGE",
// "elvorin.msg"): the progress of a run and the reasons it skipped what it
// skipped, one line at a time, on unit 50.
//
// A log is written from its start by one run at a time: it is opened under
// an exclusive lock, and a second run that finds it held refuses at once
// (before it writes anything) instead of mixing its lines into the first
// run's.
//
// A log that cannot be written whole (a line or the close fails: a full
// disk) is a fault of the run, as an output file that cannot be written
// is: the run converts the rest, says so when it closes the log, and ends
// with a status other than 0.
#pragma once

#include <string>

#include "platform/process.h"

namespace common {

class RunStatus;

class RunLog {
public:
    static constexpr int kUnit = 50;

    // Claims the log file (created or emptied). A log another run holds:
    // "Another run is writing <path> in this folder", plain stop with
    // status 1; one that cannot be opened: "Unable to open the log file: ".
    explicit RunLog(std::string path);
    ~RunLog();
    RunLog(const RunLog&) = delete;
    RunLog& operator=(const RunLog&) = delete;

    // Writes one line; a line that cannot be written is remembered.
    void write(const std::string& line);
    // A free-form line: the text, then the values, separated by blanks.
    template <class... Values>
    void line(const Values&... values) {
        write(platform::message_line(values...));
    }
    // A line of n "-" characters.
    void rule(int n) { write(std::string(static_cast<std::size_t>(n), '-')); }

    // Writes the lines of a stop to the log and returns it, so that the
    // reason of a stop is in the log as well as on standard output.
    platform::Stop logged(platform::Stop stop);

    const std::string& path() const { return path_; }

    // Closes the log at the end of a run. When a line or the close failed:
    // "Unable to write the log file: " with its name on standard output,
    // and the run fails.
    void close(RunStatus& status);

private:
    std::string path_;
    bool failed_ = false;
};

// The line of a run that refuses because another one holds its output.
platform::OutputFailure another_run(const std::string& file);

// A line on standard output and, when the run keeps one, in its log.
void say_line(const std::string& line, RunLog* log);

}  // namespace common
