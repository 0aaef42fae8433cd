// dastrin's period extraction.
#include "extraction.h"

#include <algorithm>
#include <cmath>
#include <string_view>

#include "analysis.h"
#include "common/missing_points.h"
#include "input_grid.h"
#include "message_log.h"
#include "platform/fixed_format.h"
#include "platform/process.h"
#include "projection/projection.h"

namespace multicentre {

namespace {

using platform::Stop;

// Accumulated ECMWF fluxes (J/m2 over 6 hours) that become mean fluxes (W/m2).
bool is_flux(const Id& id) {
    const std::string_view v = id_text(id);
    return v == "LTHF" || v == "DSWF" || v == "SHTF";
}

constexpr int kEcmwf = 98;
constexpr float kSixHours = 21600.0f;     // seconds
constexpr float kTwelveHours = 43200.0f;  // seconds
constexpr int kTwelveHoursMinutes = 720;

}  // namespace

void LeftOutMessages::add(const LeftOut& message, std::string_view file, std::int64_t offset) {
    const auto same = std::find_if(counts_.begin(), counts_.end(), [&](const Count& c) { return c.message == message; });
    if (same != counts_.end()) {
        ++same->messages;
        return;
    }
    counts_.push_back({message, common::message_place(file, offset), 1});
}

void LeftOutMessages::name() {
    // By identifier and level, so the same messages in any order give the
    // same lines (but for where the first of each stands).
    std::stable_sort(counts_.begin(), counts_.end(), [](const Count& x, const Count& y) {
        return std::pair(x.message.id, x.message.level_value) < std::pair(y.message.id, y.message.level_value);
    });
    for (const Count& c : counts_) {
        warn("Variable not on its level line in CFG_PKD, skipped: ", id_text(c.message.id), "level",
             c.message.level_value, c.first,
             "(" + std::to_string(c.messages) + (c.messages == 1 ? " message)" : " messages)"));
    }
    counts_.clear();
}

Extraction::Extraction(Metdata& md, common::OutputFile& out, Regrid& regrid, common::RunStatus& status,
                       common::LoneComponents& lone, LeftOutMessages& left_out, common::RunLog* log)
    : md_(md),
      out_(out),
      regrid_(regrid),
      status_(status),
      lone_(lone),
      left_out_(left_out),
      loop_(*this, status, log),
      svar_(static_cast<std::size_t>(md.output.nx) * static_cast<std::size_t>(md.output.ny)) {}

void Extraction::begin_period() {
    period_.reset();
    previous_.reset();
    pairing_.drain();
}

Kret Extraction::xtract(SourceFile& f) {
    log("SUBROUTINE extract: buffer starting location: ", f.kbyte);
    if (f.exhausted) return kExhausted;
    if (f.by_time) return visit(f);
    file_ = &f;
    f.scan->seek(f.kbyte);
    const common::ScanEnd end = loop_.scan(*f.scan, f.file);
    file_ = nullptr;
    if (end == common::ScanEnd::later) return kLater;
    f.exhausted = true;
    if (f.type == kCapturedConstant) return kCaptured;
    if (f.type == kConstant && !f.nothing_to_capture) {
        f.nothing_to_capture = true;
        warn("*WARNING* constant file holds no surface field of the tables:", f.file.name);
    }
    return kExhausted;
}

Kret Extraction::visit(SourceFile& f) {
    TimeTable& table = *f.by_time;
    if (!period_) {
        // Only the primary file opens a period: its earliest time not yet
        // taken.
        const TimeTable::Entry* earliest = f.type == kPrimary ? table.earliest() : nullptr;
        if (!earliest) {
            // No period left: the messages "CFG_PKD" has no record for after
            // the last one are left out, as a file in time order leaves them.
            if (f.type == kPrimary) leave_out_entries(f, std::nullopt);
            return kExhausted;
        }
        period_ = *earliest->date;
        if (!dated_once_) {
            const common::FieldTime& t = period_->time;
            log("Time initialized: ", t.year, t.month, t.day, t.hour);
            dated_once_ = true;
        }
    }
    // Those "CFG_PKD" has no record for are left out when their time has
    // come.
    leave_out_entries(f, period_->minutes);
    Visit visit;
    for (TimeTable::Entry& e : table.entries) {
        if (e.done || e.passed_over()) continue;
        if (e.date && e.date->minutes < period_->minutes) {
            // Only a supplemental file can hold one: its periods went by.
            const common::FieldTime& t = e.date->time;
            log("Supplemental message at a time the primary file lacks, skipped: ", t.year, t.month, t.day, t.hour,
                id_text(e.id), "level", e.level_value);
            e.done = true;
        } else if (!e.date || e.date->same_period(*period_)) {
            visit.offsets.push_back(e.offset);
            e.done = true;
        }
    }
    if (!visit.offsets.empty()) {
        file_ = &f;
        visit_ = std::move(visit);
        f.scan->seek(visit_->offsets.front());
        loop_.scan(*f.scan, f.file);
        visit_.reset();
        file_ = nullptr;
    }
    if (!table.all_done()) return kLater;
    f.exhausted = true;
    return kExhausted;
}

bool Extraction::Visit::take(std::int64_t offset, grib::GribScanner& scan, std::int64_t end) {
    while (next < offsets.size() && offsets[next] < offset) ++next;
    if (next < offsets.size() && offsets[next] == offset) {
        ++next;
        return true;
    }
    scan.seek(next < offsets.size() ? offsets[next] : std::max(end, offset + 1));
    return false;
}

// A constant file gives one field: the rest of it is passed over.
bool Extraction::wanted(const common::Message& m) {
    if (visit_) return visit_->take(m.offset(), *file_->scan, file_->size);
    return file_->type != kCapturedConstant;
}

void Extraction::reading(const common::Message&) { grow_message_buffer(*file_->scan, md_.analysis.buffer_size); }

common::Take Extraction::header(const common::Message& m, const grib::GribField& header) {
    SourceFile& f = *file_;
    const Analysis& a = md_.analysis;
    grib::Kpds kpds = header.kpds;
    kpds(8) = kpds(8) % 100;
    const bool constant = f.type == kConstant;
    f.kbyte = m.offset() + m.scan.length();

    const Selection selection = select_message(a, kpds, constant);
    if (selection.other_tables) other_tables(*selection.other_tables, m.file.name, m.offset());
    if (selection.left_out) leave_out(*selection.left_out, m.file.name, m.offset());
    if (!selection.selected) return common::Take::skip;
    const Selected& s = *selection.selected;
    MessageDate date;
    if (!constant && visit_) {
        date = date_message(header.kpds);
        // A message visited for its time: only one whose first octets gave
        // no date can have another; it is left out and named.
        if (!date.same_period(*period_)) {
            warn("Message dated otherwise than its first octets, skipped:", m.place(), id_text(s.id), "level",
                 kpds(7));
            status_.fail();
            return common::Take::skip;
        }
    } else if (!constant) {
        date = date_message(header.kpds);
        if (!period_) {
            // Only the primary file opens a period.
            if (f.type != kPrimary) {
                f.kbyte = m.offset();
                return common::Take::later;
            }
            period_ = date;
            if (!dated_once_) {
                log("Time initialized: ", date.time.year, date.time.month, date.time.day, date.time.hour);
                dated_once_ = true;
            }
        } else if (!date.same_period(*period_)) {
            if (f.type == kPrimary || date.minutes > period_->minutes) {
                f.kbyte = m.offset();  // read again by the next call
                return common::Take::later;
            }
            log("Supplemental message at a time the primary file lacks, skipped: ", date.time.year, date.time.month,
                date.time.day, date.time.hour, id_text(s.id), "level", kpds(7));
            return common::Take::skip;
        }
    }
    selected_ = s;
    date_ = date;

    // The first message taken on the analysed grid fixes the grid
    // description of every later one.
    if (!grid_) {
        if (!on_input_grid(a.grid, header.kgds)) {
            off_analysed_grid(m, header);
            return common::Take::skip;
        }
        grid_ = header.kgds;
    }
    return common::Take::yes;
}

// A message of a table variable that "CFG_PKD" has no record for: counted
// to be named after the periods, and the run ends with status 1 once the
// rest is converted.
void Extraction::leave_out(const LeftOut& message, std::string_view file, std::int64_t offset) {
    left_out_.add(message, file, offset);
    status_.fail();
}

void Extraction::leave_out_entries(SourceFile& f, std::optional<std::int64_t> until) {
    for (TimeTable::Entry& e : f.by_time->entries) {
        if (e.done || !e.passed_over() || (until && e.date->minutes > *until)) continue;
        if (e.left_out) leave_out(*e.left_out, f.file.name, e.offset);
        if (e.other_tables) other_tables(*e.other_tables, f.file.name, e.offset);
        e.done = true;
    }
}

// A message of a centre whose tables are not the run's is not the field its
// number names in them: named, and the run ends with status 1 once the
// rest is converted.
void Extraction::other_tables(const OtherTables& message, std::string_view file, std::int64_t offset) {
    warn(other_tables_line(md_.analysis, message, file, offset));
    status_.fail();
}

void Extraction::off_analysed_grid(const common::Message& m, const grib::GribField& header) {
    const grib::Kgds& g = header.kgds;
    const InputGrid& in = md_.analysis.grid;
    warn("Message not on the analysed input grid: ", m.file.name, "at byte", m.offset(), "variable",
         id_text(selected_->id));
    warn(" grid type", g(1), "points", g(2), g(3), "first point", g(4), g(5), "increments", g(9), g(10));
    warn(" analysed: latitude-longitude", in.nlon, in.nlat, "first point", in.clat1, in.clon1, "increments", in.dlon,
         in.dlat);
    status_.fail();
}

// The values in the input grid's order (columns from the west, rows as
// stored) for the regrid.
void Extraction::decoded(const common::Message&, grib::GribField& field) {
    field.kpds(8) = field.kpds(8) % 100;
    const InputGrid& g = md_.analysis.grid;
    to_grid_order(field.kgds(11), g.nlon, g.nlat, field.values,
                  field.has_bit_map() ? field.kbms() : std::span<bool>());
}

std::string Extraction::field_name() const {
    if (!selected_) return {};
    return std::string(id_text(selected_->id)) + " at level " + std::to_string(selected_->level);
}

void Extraction::field(const common::Message& m, grib::GribField& field) {
    SourceFile& f = *file_;
    const Selected& s = *selected_;
    const std::size_t points = static_cast<std::size_t>(md_.analysis.grid.points());
    const std::span<const bool> bitmap =
        field.has_bit_map() ? std::span<const bool>(field.kbms()).first(points) : std::span<const bool>();
    const common::FillResult fill = regrid_.apply(std::span<const float>(field.values).first(points), bitmap, svar_);
    const auto missing = static_cast<std::size_t>(std::count(bitmap.begin(), bitmap.end(), true));
    if (missing > 0) {
        common::BitmapCounts counts;
        counts.missing = missing;
        counts.points = points;
        // The whole input grid is the output grid; any other is placed on it.
        if (md_.output.option != 3) {
            counts.filled = fill.missing;
            counts.output_points = fill.points;
        }
        counts.skipped = !fill.any_valid();
        warn(common::bitmap_warning(field_name(), counts));
    }
    if (!fill.any_valid()) return;

    // Unit factor: a negative factor f gives |f| times exp(value).
    if (s.factor < 0.0f) {
        const float scale = std::fabs(s.factor);
        for (float& v : svar_) v = scale * std::exp(v);
    } else if (s.factor != 1.0f) {
        for (float& v : svar_) v = v * s.factor;
    }

    if (f.type == kConstant) {
        f.constant = svar_;
        f.konst = s.id;
        f.konst_where = m.place();
        f.type = kCapturedConstant;
        return;
    }
    if (field.centre() == kEcmwf && is_flux(s.id)) apply_flux(s.id, m);
    // The log shows the two periods in hours (with time-range indicator 10,
    // its one period twice).
    const int p2 = field.time_range() == grib::kTimeRangeInstantLongP1 ? field.p1() : field.p2();
    output({s.id, s.level, date_.time, field.level_value(), field.p1(), p2, m.place()});
}

// An accumulation becomes its mean flux over the last 6 hours: a 12-hour
// accumulation first loses the 6-hour one of its own forecast (the same
// initial time). Each result depends on these two fields alone, so a
// message met again (a file given twice, a field repeated) gives the same
// values as the first time. A 12-hour accumulation without the 6-hour field
// of its forecast becomes its mean over its 12 hours, named once per
// identifier.
void Extraction::apply_flux(const Id& id, const common::Message& m) {
    // The periods come in time order: a forecast's 6-hour field is wanted
    // up to its 12-hour one, so those of forecasts that began more than 12
    // hours before this field's valid time are done with.
    std::erase_if(flux_, [&](const auto& saved) { return saved.first.second + kTwelveHoursMinutes < date_.minutes; });
    const std::string name(id_text(id));
    const std::pair<std::string, std::int64_t> key{name, date_.initial};
    const int p1 = md_.field.p1();
    float seconds = kSixHours;
    if (p1 == 6) {
        flux_[key] = svar_;
    } else if (p1 == 12) {
        if (const auto six = flux_.find(key); six != flux_.end()) {
            for (std::size_t k = 0; k < svar_.size(); ++k) svar_[k] = svar_[k] - six->second[k];
        } else {
            seconds = kTwelveHours;
            if (twelve_hour_means_.insert(name).second) {
                warn("*WARNING* 12-hour accumulation", name, m.place() + ":",
                     "no 6-hour field of its forecast, written as the mean over 12 hours");
            }
        }
    }
    for (float& v : svar_) v = v / seconds;
}

void Extraction::output(const FieldInfo& info) {
    using common::Orientation;
    if (!md_.output.conformal()) {
        write(svar_, info, Orientation::as_written);
        return;
    }
    const std::string_view first_u = common::kWindPairs[0].u;
    const std::optional<common::WindComponent> component = common::wind_component(id_text(info.id));
    if (!uvset_) {
        if (component && component->pair == 0 && !component->is_u && previous_ && id_text(previous_->id) == first_u &&
            previous_->level == info.level) {
            uvset_ = true;
            log("Wind rotation during read set true");
            write_pair(pvar_, *previous_, svar_, info, /*u_again=*/true);
        } else {
            write(svar_, info, component ? Orientation::earth : Orientation::as_written);
        }
    } else if (component) {
        common::WindPairing<Pending>::Offer offer = pairing_.offer(*component, info.level, Pending{info, svar_});
        // The same component again: the later one replaces the one before.
        if (offer.displaced) out_.superseded(id_text(offer.displaced->info.id), offer.displaced->info.level + 1);
        if (offer.pair) {
            auto& [u, v] = *offer.pair;
            write_pair(u.values, u.info, v.values, v.info);
        }
    } else {
        write(svar_, info, Orientation::as_written);
    }
    previous_ = info;
    if (!uvset_ && id_text(info.id) == first_u) pvar_ = svar_;
}

// u2grid: both components turned to the grid's axes, then written U first.
// Points beyond the pole take the turned wind of the nearest other point.
void Extraction::write_pair(std::vector<float>& u, const FieldInfo& u_info, std::vector<float>& v,
                            const FieldInfo& v_info, bool u_again) {
    const OutputGrid& g = md_.output;
    projection::rotate_to_grid(g.setup.parmap, g.nx, g.ny, u, v);
    if (const std::span<const bool> beyond = regrid_.beyond_pole(); !beyond.empty()) {
        common::fill_missing(u, beyond, g.nx, {1, 1, g.nx, g.ny});
        common::fill_missing(v, beyond, g.nx, {1, 1, g.nx, g.ny});
    }
    write(u, u_info, common::Orientation::as_written, u_again ? common::WriteKind::same_field_again : common::WriteKind::new_field);
    write(v, v_info, common::Orientation::as_written);
}

bool Extraction::written_earth_relative(std::int64_t record) const {
    const std::vector<std::int64_t> earth = out_.earth_records();
    return std::find(earth.begin(), earth.end(), record) != earth.end();
}

// A component whose partner did not come in this period. When the partner
// was written relative to east and north before the pairing began, the
// post-run pass turns the two; otherwise the component is settled by the
// rule for one without its partner (left out on the conformal grids).
void Extraction::write_unpaired(const Pending& p) {
    const std::string_view partner = common::partner(id_text(p.info.id));
    const std::int64_t record = out_.fields_in_period() > 0 ? out_.writer().record_of(p.info.level + 1, partner) : 0;
    if (record > 0 && written_earth_relative(record)) {
        write_or_name(p.values, p.info, common::Orientation::earth);
        return;
    }
    if (lone_.write_as_read(id_text(p.info.id), std::to_string(p.info.level_value), p.info.where)) {
        write_or_name(p.values, p.info, common::Orientation::as_written);
    }
}

void Extraction::write(std::span<const float> values, const FieldInfo& info, common::Orientation orientation,
                       common::WriteKind kind) {
    log_text(platform::fmt::Line()
                 .X(1)
                 .I(info.level, 5)
                 .X(1)
                 .A(id_text(info.id))
                 .X(1)
                 .I(info.level_value, 5)
                 .I(info.p1, 5)
                 .I(info.p2, 5)
                 .str());
    const bool opens_period = out_.fields_in_period() == 0;
    out_.write(values, id_text(info.id), info.level + 1, info.time, orientation, kind, info.where);
    ++krec_;
    last_time_ = info.time;
    // "PKDTIME" lists the periods of the data file: (4I2.2) year, month, day
    // and hour of each, added as its first field is written.
    if (opens_period) {
        const common::FieldTime& t = period_->time;
        out_.add_line(kTimeFile,
                      platform::fmt::Line().I(t.year, 2, 2).I(t.month, 2, 2).I(t.day, 2, 2).I(t.hour, 2, 2).str(),
                      "time file");
    }
}

void Extraction::write_or_name(std::span<const float> values, const FieldInfo& info,
                               common::Orientation orientation) {
    try {
        write(values, info, orientation);
    } catch (const packed::FieldRefused& refused) {
        for (const std::string& line : refused.lines()) warn(line);
        warn("Record skipped: " + info.where + " " + std::string(id_text(info.id)) + " at level " +
             std::to_string(info.level));
        status_.end_with(Stop::numbered(refused.code()));
    }
}

bool Extraction::end_period(std::vector<SourceFile>& files) {
    for (const Pending& waiting : pairing_.drain()) write_unpaired(waiting);
    if (out_.fields_in_period() == 0) return false;
    for (SourceFile& f : files) {
        if (f.type != kCapturedConstant || f.constant.empty()) continue;
        log("Constant field output: ", id_text(f.konst));
        // The period's date, with the minute and forecast hour of the last
        // field written in it.
        common::FieldTime t = period_->time;
        t.minute = last_time_.minute;
        t.forecast_hour = last_time_.forecast_hour;
        write_or_name(f.constant, {f.konst, 0, t, 0, 0, 0, f.konst_where}, common::Orientation::as_written);
    }
    return true;
}

}  // namespace multicentre
