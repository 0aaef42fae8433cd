// dastrin's period extraction.
#include "extraction.h"

#include <array>
#include <cmath>
#include <string_view>

#include "message_log.h"
#include "packed/packed_state.h"
#include "platform/fixed_format.h"
#include "platform/process.h"
#include "projection/projection.h"

namespace multicentre {

namespace {

using platform::Stop;

// The wind pairs: the U identifier, then its V partner.
constexpr std::array<std::array<std::string_view, 2>, 3> kWindPairs{{
    {"UWND", "VWND"},
    {"U10M", "V10M"},
    {"UMOF", "VMOF"},
}};

struct Component {
    int pair = 0;
    bool is_u = false;
};

std::optional<Component> wind_component(const Id& id) {
    for (std::size_t p = 0; p < kWindPairs.size(); ++p) {
        for (std::size_t c = 0; c < 2; ++c) {
            if (id_text(id) == kWindPairs[p][c]) return Component{static_cast<int>(p), c == 0};
        }
    }
    return std::nullopt;
}

Id partner_of(const Id& id) {
    const std::optional<Component> c = wind_component(id);
    return make_id(kWindPairs[static_cast<std::size_t>(c->pair)][c->is_u ? 1 : 0]);
}

// Accumulated ECMWF fluxes (J/m2 over 6 hours) that become mean fluxes (W/m2).
bool is_flux(const Id& id) {
    const std::string_view v = id_text(id);
    return v == "LTHF" || v == "DSWF" || v == "SHTF";
}

constexpr int kEcmwf = 98;
constexpr float kSixHours = 21600.0f;

// A warning in the log and on standard output.
template <class... Values>
void warn(const Values&... values) {
    const std::string line = platform::message_line(values...);
    log_text(line);
    platform::write_stdout_line(line);
}

}  // namespace

Extraction::Extraction(Metdata& md, common::OutputFile& out, Regrid& regrid)
    : md_(md),
      out_(out),
      regrid_(regrid),
      svar_(static_cast<std::size_t>(md.output.nx) * static_cast<std::size_t>(md.output.ny)) {}

void Extraction::begin_period() {
    period_.reset();
    previous_.reset();
    pending_.clear();
}

Kret Extraction::xtract(InputFile& f) {
    log("SUBROUTINE extract: buffer starting location: ", f.kbyte);
    if (f.exhausted) return kExhausted;
    Analysis& a = md_.analysis;
    grib::GribField& field = md_.field;
    GribInput& in = *f.input;
    const bool constant = f.type == kConstant;
    const std::size_t points = static_cast<std::size_t>(a.grid.points());
    in.seek(f.kbyte);
    while (in.next_message(a.buffer_size)) {
        const std::int64_t offset = in.offset();
        const std::int64_t next = offset + in.length();
        int status = 0;
        grib::grbhdr(in.message(), field.kpds, field.kgds, field.kbms(), field.values, field.kptr, status);
        if (status != 0) throw logged(Stop::numbered(102).line("Error GRBHDR: ", status));
        field.kpds(8) = field.kpds(8) % 100;

        const Selection selection = select_message(a, field.kpds, constant);
        if (!selection.skipped.empty()) log_text(selection.skipped);
        if (!selection.selected) {
            f.kbyte = next;
            continue;
        }
        const Selected& s = *selection.selected;
        MessageDate date;
        if (!constant) {
            date = date_message(field.kpds, a.rtime);
            if (!period_) {
                // Only the primary file opens a period.
                if (f.type != kPrimary) return kLater;
                period_ = date;
                if (!dated_once_) {
                    log("Time initialized: ", date.time.year, date.time.month, date.time.day, date.time.hour);
                    dated_once_ = true;
                }
            } else if (!date.same_period(*period_)) {
                if (f.type == kPrimary || date.minutes > period_->minutes) {
                    f.kbyte = offset;  // read again by the next call
                    return kLater;
                }
                log("Supplemental message at a time the primary file lacks, skipped: ", date.time.year,
                    date.time.month, date.time.day, date.time.hour, id_text(s.id), "level", field.kpds(7));
                f.kbyte = next;
                continue;
            }
        }

        if (!on_input_grid(a.grid, field.kgds)) {
            const grib::Kgds& g = field.kgds;
            throw logged(Stop::plain(1)
                             .line("Message not on the analysed input grid: ", in.path(), "at byte", offset, "variable",
                                   id_text(s.id))
                             .line(" grid type", g(1), "points", g(2), g(3), "first point", g(4), g(5),
                                   "increments", g(9), g(10))
                             .line(" analysed: latitude-longitude", a.grid.nlon, a.grid.nlat, "first point",
                                   a.grid.clat1, a.grid.clon1, "increments", a.grid.dlon, a.grid.dlat));
        }

        grib::grbdec(in.message(), field.kpds, field.kgds, field.kbms(), field.values, field.kptr, status);
        if (status != 0) throw logged(Stop::numbered(103).line("Error GRBDEC: ", status));
        field.kpds(8) = field.kpds(8) % 100;
        f.kbyte = next;

        const bool bitmap = (field.kpds(4) & 64) != 0;
        const common::FillResult fill =
            regrid_.apply(std::span<const float>(field.values).first(points),
                          bitmap ? std::span<const bool>(field.kbms()).first(points) : std::span<const bool>(), svar_);
        if (fill.missing > 0) {
            const std::string what =
                "*WARNING* bit map: " + std::string(id_text(s.id)) + " at level " + std::to_string(s.level) + ":";
            if (!fill.any_valid()) {
                warn(what, "no valid point, field skipped");
                continue;
            }
            log(what, fill.missing, "of", fill.points,
                "output points without a valid input point, filled from the nearest valid point");
        }

        // Unit factor: a negative factor f gives |f| times exp(value).
        if (s.factor < 0.0f) {
            const float scale = std::fabs(s.factor);
            for (float& v : svar_) v = scale * std::exp(v);
        } else if (s.factor != 1.0f) {
            for (float& v : svar_) v = v * s.factor;
        }

        if (constant) {
            f.constant = svar_;
            f.konst = s.id;
            f.type = kCapturedConstant;
            return kCaptured;
        }
        if (field.kpds(1) == kEcmwf && is_flux(s.id)) apply_flux(s.id);
        output({s.id, s.level, date.time, field.kpds(7), field.kpds(14), field.kpds(15)});
    }
    f.exhausted = true;
    if (constant && !f.nothing_to_capture) {
        f.nothing_to_capture = true;
        warn("*WARNING* constant file holds no surface field of the tables:", in.path());
    }
    return kExhausted;
}

// A 12-hour accumulation first loses the 6-hour one saved before it; the
// saved fields start from zero.
void Extraction::apply_flux(const Id& id) {
    std::vector<float>& saved = flux_[std::string(id_text(id))];
    if (saved.empty()) saved.assign(svar_.size(), 0.0f);
    if (md_.field.kpds(14) == 12) {
        for (std::size_t k = 0; k < svar_.size(); ++k) svar_[k] = svar_[k] - saved[k];
    }
    saved = svar_;
    for (float& v : svar_) v = v / kSixHours;
}

void Extraction::output(const FieldInfo& info) {
    if (!md_.output.conformal()) {
        write(svar_, info, RecordState::written);
        return;
    }
    const std::optional<Component> component = wind_component(info.id);
    if (!uvset_) {
        if (component && component->pair == 0 && !component->is_u && previous_ &&
            id_text(previous_->id) == kWindPairs[0][0] && previous_->level == info.level) {
            uvset_ = true;
            log("Wind rotation during read set true");
            write_pair(pvar_, *previous_, svar_, info);
        } else {
            write(svar_, info, component ? RecordState::earth : RecordState::written);
        }
    } else if (component) {
        const std::pair<int, int> key{component->pair, info.level};
        const auto waiting = pending_.find(key);
        if (waiting != pending_.end() && waiting->second.is_u != component->is_u) {
            Pending& other = waiting->second;
            if (component->is_u) {
                write_pair(svar_, info, other.values, other.info);
            } else {
                write_pair(other.values, other.info, svar_, info);
            }
            pending_.erase(waiting);
        } else {
            // The same component again: the one before it stays without a partner.
            if (waiting != pending_.end()) {
                write_unpaired(waiting->second);
                pending_.erase(waiting);
            }
            pending_.emplace(key, Pending{component->is_u, info, svar_});
        }
    } else {
        write(svar_, info, RecordState::written);
    }
    previous_ = info;
    if (!uvset_ && id_text(info.id) == kWindPairs[0][0]) pvar_ = svar_;
}

// u2grid: both components turned to the grid's axes, then written U first.
void Extraction::write_pair(std::vector<float>& u, const FieldInfo& u_info, std::vector<float>& v,
                            const FieldInfo& v_info) {
    const OutputGrid& g = md_.output;
    projection::rotate_to_grid(g.setup.parmap, g.nx, g.ny, u, v);
    write(u, u_info, RecordState::written);
    write(v, v_info, RecordState::written);
}

// A component whose partner did not come in this period. When the partner
// was written before the pairing began, the post-run pass turns the two.
void Extraction::write_unpaired(const Pending& p) {
    const Id partner = partner_of(p.info.id);
    const std::int64_t record = out_.fields_in_period() > 0 ? record_of(partner, p.info.level + 1) : 0;
    if (record > 0 && state_of(record) == RecordState::earth) {
        write(p.values, p.info, RecordState::earth);
        return;
    }
    warn("*WARNING* wind component without its partner, written unrotated:", id_text(p.info.id), "level",
         p.info.level_value);
    write(p.values, p.info, RecordState::left_unpaired);
}

void Extraction::write(std::span<const float> values, const FieldInfo& info, RecordState state) {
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
    out_.write(values, id_text(info.id), info.level + 1, info.time);
    ++krec_;
    last_time_ = info.time;
    const std::int64_t record = record_of(info.id, info.level + 1);
    if (record < 1) return;
    if (static_cast<std::size_t>(record) > records_.size()) records_.resize(static_cast<std::size_t>(record));
    records_[static_cast<std::size_t>(record - 1)] = state;
}

std::int64_t Extraction::record_of(const Id& id, int level) const {
    const packed::GridRecord* grid = packed::output().grid(out_.unit());
    if (!grid || level < 1 || level > grid->nz) return 0;
    const int k = grid->position(level - 1, id);
    if (k == 0) return 0;
    return std::int64_t{grid->period_start} + grid->level_offset[static_cast<std::size_t>(level - 1)] + k - 1;
}

RecordState Extraction::state_of(std::int64_t record) const {
    return record >= 1 && static_cast<std::size_t>(record) <= records_.size()
               ? records_[static_cast<std::size_t>(record - 1)]
               : RecordState::none;
}

bool Extraction::end_period(std::vector<InputFile>& files) {
    for (const auto& [key, waiting] : pending_) write_unpaired(waiting);
    pending_.clear();
    if (out_.fields_in_period() == 0) return false;
    for (InputFile& f : files) {
        if (f.type != kCapturedConstant || f.constant.empty()) continue;
        log("Constant field output: ", id_text(f.konst));
        // The period's date, with the minute and forecast hour of the last
        // field written in it.
        common::FieldTime t = period_->time;
        t.minute = last_time_.minute;
        t.forecast_hour = last_time_.forecast_hour;
        write(f.constant, {f.konst, 0, t, 0, 0, 0}, RecordState::written);
    }
    return true;
}

}  // namespace multicentre
