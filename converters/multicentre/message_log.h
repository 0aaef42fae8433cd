// dastrin's log "MESSAGE": the progress of a run and the reasons it skipped
// or stopped, one line at a time. The run holds the log (common::RunLog,
// claimed under a lock, so a second run in the folder refuses at once) and
// makes it the one its steps write to (LogInUse); the helpers below write
// through it, and write nothing when no run holds a log (a step called on
// its own).
#pragma once

#include <string>

#include "common/run_log.h"
#include "platform/process.h"

namespace multicentre {

inline constexpr const char* kLogFile = "MESSAGE";

// Makes log the one the helpers write to, for the life of this object.
class LogInUse {
public:
    explicit LogInUse(common::RunLog& log);
    ~LogInUse();
    LogInUse(const LogInUse&) = delete;
    LogInUse& operator=(const LogInUse&) = delete;

private:
    common::RunLog* previous_;
};

// The log in use; nullptr when none is.
common::RunLog* run_log();

// Writes one line to the log in use.
void log_text(const std::string& line);

// A free-form line: the text, then the values, separated by blanks.
template <class... Values>
void log(const Values&... values) {
    log_text(platform::message_line(values...));
}

// A line of n "-" characters.
inline void log_rule(int n) { log_text(std::string(static_cast<std::size_t>(n), '-')); }

// A line on standard output and in the log.
template <class... Values>
void warn(const Values&... values) {
    const std::string line = platform::message_line(values...);
    log_text(line);
    platform::write_stdout_line(line);
}

}  // namespace multicentre
