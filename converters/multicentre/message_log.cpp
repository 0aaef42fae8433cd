// dastrin's log helpers.
#include "message_log.h"

namespace multicentre {

namespace {

common::RunLog* in_use = nullptr;

}  // namespace

// Keeps the log it replaces, so nested objects restore it in turn.
LogInUse::LogInUse(common::RunLog& log) : previous_(in_use) { in_use = &log; }

LogInUse::~LogInUse() { in_use = previous_; }

common::RunLog* run_log() { return in_use; }

void log_text(const std::string& line) {
    // Without a log in use the line is dropped.
    if (in_use) in_use->write(line);
}

}  // namespace multicentre
