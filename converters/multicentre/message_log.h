// dastrin's log file "MESSAGE" on unit 50: the progress of a run and the
// reasons of its stops, one line at a time.
#pragma once

#include <string>

#include "platform/process.h"

namespace multicentre {

inline constexpr int kLogUnit = 50;
inline constexpr const char* kLogFile = "MESSAGE";

// Opens "MESSAGE" on unit 50, written from its start (plain stop, status 1,
// when it cannot be).
void open_log();

// Writes one line to the log; nothing when the log is not open (a step run
// on its own, outside a run).
void log_text(const std::string& line);

// A free-form line: the text, then the values, separated by blanks.
template <class... Values>
void log(const Values&... values) {
    log_text(platform::message_line(values...));
}

// A line of n "-" characters.
inline void log_rule(int n) { log_text(std::string(static_cast<std::size_t>(n), '-')); }

// Writes the lines of a stop to the log and returns it, so that the reason
// of a stop is in the log as well as on standard output.
platform::Stop logged(platform::Stop stop);

}  // namespace multicentre
