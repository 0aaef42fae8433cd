// Precipitation carried between runs in "RAIN.SUM" and "RAIN.3HR".
#include "precipitation.h"

#include <algorithm>
#include <bit>
#include <cstdint>
#include <tuple>

#include "common/record_loop.h"
#include "platform/byte_order.h"
#include "platform/process.h"
#include "platform/units.h"

namespace native {

namespace {

// Relative to the working directory, so a run reuses state written by an earlier run only when
// both run in the same directory.
const std::string kSumFile = "RAIN.SUM";
const std::string kThreeHourFile = "RAIN.3HR";

// The label record: this tag, nine 4-byte integers (hour, from, the five
// fields of the initial time, nx, ny) and the twelve grid values as 4-byte
// reals, all little endian.
constexpr std::string_view kLabelTag = "PKDRAIN1";
constexpr std::size_t kLabelInts = 9;
// The tag's 8 bytes plus 4 bytes for each of the 9 integers and 12 grid values: 8 + 4 * 21 = 92
// bytes. read_label accepts no other length.
constexpr std::size_t kLabelBytes = kLabelTag.size() + 4 * (kLabelInts + std::tuple_size_v<common::GridValues>);

// Stores each value's bit pattern in little-endian order, 4 bytes per value, so 100 values give a
// 400-byte record.
std::vector<std::uint8_t> to_bytes(std::span<const float> field) {
    std::vector<std::uint8_t> bytes;
    bytes.reserve(field.size() * 4);
    for (float v : field) platform::put_le32(bytes, std::bit_cast<std::uint32_t>(v));
    return bytes;
}

// The field record comes first and the label second. The && chain stops at the first failure, so a
// failed field write adds no label. A failed close also counts as failure.
bool write_state(const std::string& name, std::span<const float> field, const StateLabel& label) {
    auto file = platform::SequentialFile::open(name, platform::SequentialFile::Mode::Write);
    const bool ok =
        file && file->write_record(to_bytes(field)) && file->write_record(label_record(label)) && file->close();
    if (!ok) platform::say("Unable to write the precipitation file: ", name);
    return ok;
}

// Writes a state file with the output's first field, and logs it.
void write_with_first_field(common::OutputFile& output, common::RunStatus& status, common::RunLog& log,
                            const std::string& name, std::span<const float> field, const StateLabel& label) {
    // The field is copied now because the callback may run later, after apply has overwritten the
    // caller's field in place. status and log are captured by reference and must outlive the
    // callback.
    output.with_first_field([&status, &log, name, label, values = std::vector<float>(field.begin(), field.end())] {
        if (write_state(name, values, label)) {
            log.line("Updated " + name + " at forecast hour: ", label.hour);
        } else {
            // A state file that cannot be written ends the run failed, but the field itself is
            // still written.
            status.fail();
        }
    });
}

std::string time_text(const std::array<int, 5>& t) { return platform::message_line(t[0], t[1], t[2], t[3], t[4]); }

}  // namespace

// Negative integers such as kUnknownHour (-1) go through static_cast to uint32 as two's
// complement. read_label casts them back, so -1 survives the round trip.
std::vector<std::uint8_t> label_record(const StateLabel& l) {
    std::vector<std::uint8_t> bytes(kLabelTag.begin(), kLabelTag.end());
    bytes.reserve(kLabelBytes);
    for (int v : {l.hour, l.from, l.initial[0], l.initial[1], l.initial[2], l.initial[3], l.initial[4], l.nx, l.ny}) {
        platform::put_le32(bytes, static_cast<std::uint32_t>(v));
    }
    for (float v : l.grids) platform::put_le32(bytes, std::bit_cast<std::uint32_t>(v));
    return bytes;
}

std::optional<StateLabel> read_label(std::span<const std::uint8_t> record) {
    // Anything of another length or without the tag is not a label. read_state then treats the
    // whole file as unreadable.
    if (record.size() != kLabelBytes || !std::equal(kLabelTag.begin(), kLabelTag.end(), record.begin())) {
        return std::nullopt;
    }
    std::array<int, kLabelInts> ints{};
    std::size_t at = kLabelTag.size();
    for (int& v : ints) {
        v = static_cast<int>(platform::le32(record, at));
        at += 4;
    }
    // Unpacks in the order label_record wrote: hour, from, five initial-time fields, nx, ny.
    StateLabel l{ints[0], ints[1], {ints[2], ints[3], ints[4], ints[5], ints[6]}, ints[7], ints[8], {}};
    for (float& v : l.grids) {
        v = std::bit_cast<float>(platform::le32(record, at));
        at += 4;
    }
    return l;
}

// points_ is multiplied in size_t so that a large nx*ny cannot overflow int.
Precipitation::Precipitation(std::string_view id, int nx, int ny, const common::GridValues& grids, int popt,
                             common::RunLog& log)
    : id_(id),
      nx_(nx),
      ny_(ny),
      grids_(grids),
      points_(static_cast<std::size_t>(nx) * static_cast<std::size_t>(ny)),
      popt_(popt),
      log_(log) {}

void Precipitation::say(const std::string& line) { common::say_line(line, &log_); }

// Summed in float in field order. It is used only for log lines.
float Precipitation::sum(std::span<const float> field) const {
    float total = 0.0f;
    for (float v : field) total += v;
    return total;
}

// A file of the field's record alone is an earlier version's; a field of
// any other length than 4-byte reals, a second record that is no label or
// one whose grid the field does not fill, or more than two records, make
// the file unreadable.
std::optional<Precipitation::State> Precipitation::read_state(const std::string& name) {
    // A missing file returns here without the log line at the end, so only a present but
    // unreadable file is reported.
    if (!platform::file_exists(name)) return std::nullopt;
    auto file = platform::SequentialFile::open(name, platform::SequentialFile::Mode::Read);
    std::optional<std::vector<std::uint8_t>> record;
    if (file) record = file->read_record();
    std::optional<State> state;
    // A first record whose length is not a multiple of 4 leaves state empty, and the file counts
    // as missing.
    if (record && record->size() % 4 == 0) {
        state = State{name, std::vector<float>(record->size() / 4), std::nullopt};
        for (std::size_t k = 0; k < state->field.size(); ++k) {
            state->field[k] = std::bit_cast<float>(platform::le32(*record, 4 * k));
        }
        // A file that ends after the field keeps label nullopt and is taken as an earlier
        // version's file.
        if (!file->at_end()) {
            const std::optional<std::vector<std::uint8_t>> second = file->read_record();
            if (second) state->label = read_label(*second);
            const StateLabel* l = state->label ? &*state->label : nullptr;
            // nx or ny below zero is rejected before the product, so a negative dimension cannot
            // wrap into a size that happens to match the field's length.
            if (!l || !file->at_end() || l->nx < 0 || l->ny < 0 ||
                state->field.size() != static_cast<std::size_t>(l->nx) * static_cast<std::size_t>(l->ny)) {
                state.reset();
            }
        }
    }
    if (!state) log_.line("Unreadable precipitation file taken as missing:", name);
    return state;
}

// An unlabelled state is checked only by value count. A labelled one must match nx, ny and all
// grid values exactly.
bool Precipitation::of_grid(const State& s) const {
    if (!s.label) return s.field.size() == points_;
    return s.label->nx == nx_ && s.label->ny == ny_ && s.label->grids == grids_;
}

bool Precipitation::replaceable(const std::optional<State>& s, const Accumulation& a) const {
    // Only a labelled state of this grid and this forecast at a later hour is protected. For
    // example, a state at hour 9 blocks a record of hour 6, but a record of hour 9 rewrites it.
    return !s || !s->label || !of_grid(*s) || s->label->initial != a.initial || s->label->hour <= a.forecast_hour;
}

StateLabel Precipitation::label(int hour, std::optional<int> from, const Accumulation& a) const {
    // A from of nullopt is stored as kUnknownHour.
    return StateLabel{hour, from.value_or(StateLabel::kUnknownHour), a.initial, nx_, ny_, grids_};
}

std::string Precipitation::other_grid(const State& s, const Accumulation& a) const {
    std::string what;
    if (!s.label) {
        what = platform::message_line("(its", s.field.size(), "values, the run's", points_, "points)");
    } else if (s.label->nx != nx_ || s.label->ny != ny_) {
        what = platform::message_line("(its", s.label->nx, "x", s.label->ny, "points, the run's", nx_, "x", ny_,
                                      "points)");
    } else {
        what = platform::message_line("(its", nx_, "x", ny_, "points placed otherwise)");
    }
    return platform::message_line(id_, "not written:", s.name, "holds the field of another output grid",
                                  what + ":", common::message_place(a.file, a.offset));
}

void Precipitation::subtract(std::span<float> field, const State& s) {
    // Runs over points_ values. of_grid and read_state's size check ensure s.field holds points_
    // values, and the caller's field must hold at least as many.
    for (std::size_t k = 0; k < points_; ++k) field[k] = field[k] - s.field[k];
    log_.line("Difference precipitation Sum: ", sum(field));
}

const Precipitation::State* Precipitation::stored_for(const Accumulation& a) const {
    // A state must be labelled, of this grid, and of the same initial time and hour before its
    // field can be reused.
    if (!three_hour_ || !three_hour_->label || !of_grid(*three_hour_)) return nullptr;
    const StateLabel& l = *three_hour_->label;
    return l.initial == a.initial && l.hour == a.forecast_hour ? &*three_hour_ : nullptr;
}

std::optional<Precipitation::Written> Precipitation::difference(std::span<float> field, const Accumulation& a) {
    // The default result is the field as it came, covering the bucket's start to the record's
    // hour.
    const Written bucket{a.start(), a.forecast_hour};
    // For example, P1=0, P2=3 gives hours 3, a new bucket, so the field is left as it is. P2=6
    // gives hours 6, which goes on to subtraction.
    if (a.hours < 4) {
        log_.line("Using difference precip -- no diff -- new bucket", a.p1, a.p2);
        return bucket;
    }
    log_.line("Using difference precip - accumulating bucket", a.p1, a.p2);
    const std::string place = common::message_place(a.file, a.offset);
    if (!sum_) {
        log_.line("No precipitation state: the accumulation since forecast hour", a.start(), "written");
        return bucket;
    }
    const State& s = *sum_;
    if (!of_grid(s)) {
        say(other_grid(s, a));
        return std::nullopt;
    }
    // An unlabelled file passed of_grid by count alone. It is subtracted, and the start of the
    // written interval is unknown.
    if (!s.label) {
        say(platform::message_line("*WARNING*", s.name,
                                   "does not say the forecast hour of its field (an earlier version wrote it);", id_,
                                   "taken as the difference to it:", place));
        subtract(field, s);
        return Written{std::nullopt, a.forecast_hour};
    }
    const StateLabel& l = *s.label;
    if (l.initial != a.initial) {
        log_.line("Precipitation state of another forecast not used:", s.name, "initial time", time_text(l.initial),
                  "forecast hour", l.hour);
        return bucket;
    }
    // Returning nullopt makes apply fail the run, with the line above saying why.
    if (l.hour > a.forecast_hour) {
        say(platform::message_line(id_, "not written:", s.name, "holds forecast hour", l.hour,
                                   "of this forecast, later than this record's", std::to_string(a.forecast_hour) + ":",
                                   place));
        return std::nullopt;
    }
    // Another run at the same hour: the RAIN.SUM field is no longer the previous hour's, so only
    // the three-hour field stored earlier can reproduce the output.
    if (l.hour == a.forecast_hour) {
        const State* stored = stored_for(a);
        if (!stored) {
            say(platform::message_line(id_, "not written:", s.name, "already holds this forecast hour", a.forecast_hour,
                                       "and", kThreeHourFile, "does not hold the", id_, "written for it:", place));
            return std::nullopt;
        }
        std::copy(stored->field.begin(), stored->field.end(), field.begin());
        log_.line("Forecast hour of RAIN.SUM again: the field RAIN.3HR holds for it written");
        const int from = stored->label->from;
        return Written{from == StateLabel::kUnknownHour ? std::nullopt : std::optional<int>(from), a.forecast_hour};
    }
    // Example: a state covering 0 to 6 and a record covering 0 to 9 share the bucket start 0, so
    // the result is the difference, 6 to 9. A record covering 6 to 12 has start 6 and is written
    // unchanged.
    if (l.from != a.start()) {
        log_.line("Precipitation state of another bucket not used:", s.name, "from forecast hour", l.from, "to",
                  l.hour);
        return bucket;
    }
    subtract(field, s);
    return Written{l.hour, a.forecast_hour};
}

std::optional<Precipitation::Written> Precipitation::previous(std::span<float> field, const Accumulation& a) {
    if (!three_hour_) {
        // With no readable RAIN.3HR the field is zeroed. Its start is unknown, so apply gives no
        // interval warning.
        std::fill(field.begin(), field.end(), 0.0f);
        log_.write("Precipitation file RAIN.3HR not found!");
        return Written{std::nullopt, a.forecast_hour};
    }
    const State& s = *three_hour_;
    if (!of_grid(s)) {
        say(other_grid(s, a));
        return std::nullopt;
    }
    std::copy(s.field.begin(), s.field.end(), field.begin());
    log_.write("Using previous precipitation file: RAIN.3HR");
    if (!s.label) {
        say(platform::message_line("*WARNING*", s.name,
                                   "does not say the forecast hour of its field (an earlier version wrote it);", id_,
                                   "taken from it:", common::message_place(a.file, a.offset)));
        return Written{std::nullopt, a.forecast_hour};
    }
    const StateLabel& l = *s.label;
    // to is the hour RAIN.3HR holds, not the record's, so the interval warning describes what the
    // stored field covers.
    return Written{l.from == StateLabel::kUnknownHour ? std::nullopt : std::optional<int>(l.from), l.hour};
}

bool Precipitation::apply(std::span<float> field, const Accumulation& a, common::OutputFile& output,
                          common::RunStatus& status) {
    log_.line("Current Time Precip Sum: ", sum(field));
    // The files are read once per object. Later records reuse sum_ and three_hour_ as first read,
    // even after this run has written new files.
    const bool update = !state_read_;
    if (update) {
        sum_ = read_state(kSumFile);
        three_hour_ = read_state(kThreeHourFile);
        state_read_ = true;
    } else {
        log_.write("Precipitation state files already read and updated in this run");
    }
    // Logs 0 when RAIN.SUM is missing or of another grid.
    log_.line("Precip  (from RAIN.SUM): ", sum_ && of_grid(*sum_) ? sum(sum_->field) : 0.0f);

    // The state of this hour: the accumulated field as it came, and the
    // field written.
    const bool store = update && a.forecast_hour % 3 == 0;
    if (store && replaceable(sum_, a)) {
        write_with_first_field(output, status, log_, kSumFile, field, label(a.forecast_hour, a.start(), a));
    }
    // popt_ 1 selects previous; any other value selects difference.
    const std::optional<Written> written = popt_ == 1 ? previous(field, a) : difference(field, a);
    if (!written) {
        status.fail();
        return false;
    }
    // By now field holds what is written, so RAIN.3HR stores the output field with its interval
    // start.
    if (store && popt_ == 2 && replaceable(three_hour_, a)) {
        write_with_first_field(output, status, log_, kThreeHourFile, field, label(a.forecast_hour, written->from, a));
    }
    if (written->from) {
        if (const std::optional<std::string> warning = common::accumulation_warning(
                id_, (written->to - *written->from) * 60, written->to == 0, a.file, a.offset)) {
            say(*warning);
        }
    }
    return true;
}

}  // namespace native
