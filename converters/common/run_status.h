// How a run ends: a run converts what can be converted and says what it
// could not; whatever went wrong on the way (an input file missing or
// damaged, a message that does not decode, a field refused, a state file
// not written) makes it end with a status other than 0 once its outputs are
// complete. A Part's numbered stop that ends such a run after the rest is
// converted (dastrin's 102 and 103, brivant's and elvorin's 210, the packed
// library's 900) is kept and ends the run with its number.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>
#include <utility>
#include <vector>

#include "platform/process.h"

namespace common {

class RunLog;

// What the input files of a run hold, for a run that converted nothing: the
// originating centres and the parameter, level type pairs of the GRIB
// messages its scans found, each message counted once however often a file
// is scanned.
class Inventory {
public:
    // A message found in file at offset.
    void add(std::string_view file, std::int64_t offset, int centre, int parameter, int level_type);
    // Adds what another inventory of the same run found.
    void merge(const Inventory& other);

    std::size_t messages() const { return messages_; }

    // "The input files hold: centre 54; parameter,level type 33,105 34,105
    // (12 messages)": the first kShown distinct centres and pairs in the
    // order met, "..." after them when there are more. nullopt when no
    // message was found.
    std::optional<std::string> line() const;

    static constexpr std::size_t kShown = 8;

private:
    // The offsets of the messages found, by file (a file scanned again is
    // not counted twice).
    std::map<std::string, std::unordered_set<std::int64_t>, std::less<>> seen_;
    std::size_t messages_ = 0;
    // Distinct values in the order met, kShown + 1 at most (one more tells
    // that there are more).
    std::vector<int> centres_;
    std::vector<std::pair<int, int>> pairs_;
};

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

    // What the record loops of the run found in the input files.
    Inventory& inventory() { return inventory_; }
    const Inventory& inventory() const { return inventory_; }

private:
    bool failed_ = false;
    std::optional<platform::Stop> stop_;
    Inventory inventory_;
};

// The lines of a GRIB run that converted nothing: "No wanted GRIB message
// was converted from the input files:" and their names, then what they hold
// (Inventory::line), so that a user sees data meant for another program; on
// standard output and, when the run keeps one, in its log.
void say_nothing_converted(const std::vector<std::string>& inputs, const RunStatus& status, RunLog* log = nullptr);

}  // namespace common
