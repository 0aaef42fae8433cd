// How a run ends.
#include "run_status.h"

#include "run_log.h"

namespace common {

void RunStatus::end_with(platform::Stop stop) {
    if (!stop_) stop_ = std::move(stop);
}

int RunStatus::end() const {
    if (stop_) throw *stop_;
    return failed_ ? 1 : 0;
}

void say_nothing_converted(const std::vector<std::string>& inputs, RunLog* log) {
    std::string line = "No wanted GRIB message was converted from the input files:";
    for (const std::string& name : inputs) line += " " + name;
    if (log) log->write(line);
    platform::write_stdout_line(line);
}

}  // namespace common
