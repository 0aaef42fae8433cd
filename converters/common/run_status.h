// How a run ends: a run converts what can be converted and says what it
// could not; whatever went wrong on the way (an input file missing or
// damaged, a message that does not decode, a field refused, a state file
// not written) makes it end with a status other than 0 once its outputs are
// complete. A Part's numbered stop that ends such a run after the rest is
// converted (dastrin's 102 and 103, brivant's and elvorin's 210, the packed
// library's 900) is kept and ends the run with its number.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/process.h"

namespace common {

class RunLog;

class RunStatus {
public:
    // The run ends with status 1 (unless a stop was kept).
    void fail() { failed_ = true; }
    // The run ends with this stop; the first one given is kept. Its lines
    // are printed when it ends the run: a stop whose reason was already
    // said carries none.
    void end_with(platform::Stop stop);

    bool failed() const { return failed_ || stop_.has_value(); }

    // The end of a run whose outputs are complete: throws the kept stop, or
    // returns 1 when the run failed and 0 when it did not.
    int end() const;

private:
    bool failed_ = false;
    std::optional<platform::Stop> stop_;
};

// The line of a GRIB run that converted nothing: "No wanted GRIB message was
// converted from the input files:" and their names; on standard output and,
// when the run keeps one, in its log.
void say_nothing_converted(const std::vector<std::string>& inputs, RunLog* log = nullptr);

}  // namespace common
