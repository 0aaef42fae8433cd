// How a run ends.
#include "run_status.h"

#include <algorithm>

#include "run_log.h"

namespace common {

// Only the first stop given is kept and later calls do nothing, so the stop that ends the run is
// the earliest one met.
void RunStatus::end_with(platform::Stop stop) {
    if (!stop_) stop_ = std::move(stop);
}

int RunStatus::end() const {
    // A kept stop takes precedence over fail(): it is thrown even when failed_ is also set.
    if (stop_) throw *stop_;
    return failed_ ? 1 : 0;
}

namespace {

template <class T>
void note(std::vector<T>& values, const T& value) {
    // A list stops growing once it holds kShown + 1 values (9), which is enough for line() to add
    // "...". Duplicates are found by a linear search.
    if (values.size() > Inventory::kShown) return;  // enough to know there are more
    if (std::find(values.begin(), values.end(), value) == values.end()) values.push_back(value);
}

}  // namespace

void Inventory::add(std::string_view file, std::int64_t offset, int centre, int parameter, int level_type) {
    // The map's std::less<> lets the string_view find the file without building a string; the
    // string is made only for a file not seen before.
    auto in_file = seen_.find(file);
    if (in_file == seen_.end()) in_file = seen_.emplace(std::string(file), std::unordered_set<std::int64_t>{}).first;
    // An offset already seen in this file returns before counting, so a rescanned file adds
    // nothing. The same offset in another file still counts.
    if (!in_file->second.insert(offset).second) return;
    ++messages_;
    note(centres_, centre);
    note(pairs_, std::pair{parameter, level_type});
}

void Inventory::merge(const Inventory& other) {
    if (&other == this) return;
    for (const auto& [file, offsets] : other.seen_) {
        std::unordered_set<std::int64_t>& mine = seen_[file];
        // Only the offsets new to this inventory are counted, so messages_ stays the number of
        // distinct file and offset pairs.
        for (const std::int64_t offset : offsets) messages_ += mine.insert(offset).second ? 1 : 0;
    }
    for (int centre : other.centres_) note(centres_, centre);
    for (const auto& pair : other.pairs_) note(pairs_, pair);
}

std::optional<std::string> Inventory::line() const {
    if (messages_ == 0) return std::nullopt;
    // With centre 54, pairs 33,105 and 34,105, and 12 messages, this gives "The input files hold:
    // centre 54; parameter,level type 33,105 34,105 (12 messages)".
    std::string line = centres_.size() == 1 ? "The input files hold: centre" : "The input files hold: centres";
    for (std::size_t k = 0; k < centres_.size() && k < kShown; ++k) line += " " + std::to_string(centres_[k]);
    if (centres_.size() > kShown) line += " ...";
    line += "; parameter,level type";
    for (std::size_t k = 0; k < pairs_.size() && k < kShown; ++k) {
        line += " " + std::to_string(pairs_[k].first) + "," + std::to_string(pairs_[k].second);
    }
    if (pairs_.size() > kShown) line += " ...";
    line += " (" + std::to_string(messages_) + (messages_ == 1 ? " message)" : " messages)");
    return line;
}

void say_nothing_converted(const std::vector<std::string>& inputs, const RunStatus& status, RunLog* log) {
    std::string line = "No wanted GRIB message was converted from the input files:";
    for (const std::string& name : inputs) line += " " + name;
    std::vector<std::string> lines{line};
    // The inventory line is added only when some message was found.
    if (std::optional<std::string> held = status.inventory().line()) lines.push_back(*held);
    for (const std::string& l : lines) say_line(l, log);
}

}  // namespace common
