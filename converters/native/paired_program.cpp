// The record flow of the native-grid programs that turn wind pairs.
#include "paired_program.h"

#include <new>

namespace native {

namespace {

using platform::Stop;

// Allocation failures of the output work field and of a wind component's field both end the run
// with this numbered stop.
constexpr int kStop = 999;

// The accumulation a precipitation record holds: up to its forecast hour,
// over P2 - P1 hours.
Accumulation accumulation(const Record& record) {
    const grib::Kpds& pds = record.header.kpds;
    // Holds the forecast hour, the length P2 - P1 (P1 = 0, P2 = 3 gives 3 hours), both periods,
    // the reference date from the product definition, and the message's file and byte offset for
    // its lines.
    return Accumulation{record.time.forecast_hour,
                        record.time.p2 - record.time.p1,
                        record.time.p1,
                        record.time.p2,
                        {grib::reference_year(pds), pds(9), pds(10), pds(11), pds(12)},
                        record.message.file.name,
                        record.message.offset()};
}

}  // namespace

void PairedProgram::allocate_output() {
    try {
        // One work field of nxp × nyp values, zeroed here and reused for every scalar record.
        svar_.assign(remap_->points(), 0.0f);
    } catch (const std::bad_alloc&) {
        throw Stop::numbered(kStop).line("Output array allocation error: ", 1, remap_->points(), remap_->nxp(),
                                         remap_->nyp());
    }
}

void PairedProgram::open_output(Run& run, const LevelConfig& levels, std::string_view precipitation_id,
                                std::string_view heading) {
    // The file names are fixed, so each run of these programs writes the same pair of files; the
    // precipitation state is built only once the output is open.
    run.open_output("CFG.NAMS", "DATA.NAMS", makndx(levels));
    precipitation_ = std::make_unique<Precipitation>(precipitation_id, remap_->nxp(), remap_->nyp(), remap_->grids(),
                                                     run.options().popt, run.log());
    precipitation_id_ = precipitation_id;
    run.log().write(std::string(heading));
}

void PairedProgram::convert(const Record& record, const Selected& selected, std::span<float> values, Run& run) {
    const grib::Kpds& pds = record.header.kpds;
    // No wind component means a scalar: it is remapped at the mass points and written at once.
    const std::optional<common::WindComponent> kind = common::wind_component(selected.id);
    if (!kind) {
        remap_->scalar(values, svar_);
        // A precipitation field that cannot be had from the state is not
        // written (its line says why).
        if (selected.id == precipitation_id_ &&
            !precipitation_->apply(svar_, accumulation(record), run.output(), run.status())) {
            return;
        }
        write(run, pds, record.time, svar_, selected.id, selected.row, selected.level);
        return;
    }

    // The file name is copied into the component, so a component held for its partner does not
    // refer back to the record it came from.
    Component component{selected.id, selected.row, selected.level, pds, record.time,
                        std::string(record.message.file.name), record.message.offset(), {}};
    try {
        component.field.assign(remap_->points(), 0.0f);
    } catch (const std::bad_alloc&) {
        throw Stop::numbered(kStop).line("Output array allocation error: ", 1, remap_->points(), remap_->nxp(),
                                         remap_->nyp());
    }
    remap_->wind(values, component.field);
    // A displaced component is an earlier one of the same kind and level, replaced by this one;
    // its record is marked superseded with the level counted from 1.
    auto offer = winds_.offer(*kind, selected.level, std::move(component));
    if (offer.displaced) run.output().superseded(offer.displaced->id, offer.displaced->level + 1);
    if (offer.pair) write_pair(run, offer.pair->first, offer.pair->second, kind->is_u);
}

void PairedProgram::end_file(Run& run) {
    for (const Component& c : winds_.drain()) write_lone(run, c);
}

void PairedProgram::write_pair(Run& run, Component& u, Component& v, bool u_completes) {
    // Both fields are turned together before either is written, so the two components in the
    // period are always turned as a pair.
    remap_->rotate(u.field, v.field);
    const Component& last = u_completes ? u : v;
    // A refusal of the record in hand goes to the record loop, which names
    // it; one of the component that waited is named here.
    std::optional<packed::FieldRefused> refused;
    for (const Component* c : {&u, &v}) {
        // Without u_keeps_its_row_, both lines carry the V component's row.
        const int row = c == &u && !u_keeps_its_row_ ? v.row : c->row;
        try {
            write(run, last.pds, last.time, c->field, c->id, row, last.level);
        } catch (const packed::FieldRefused& r) {
            if (c == &last) {
                // The completing record's refusal is held until the partner has been written too,
                // then rethrown.
                refused = r;
            } else {
                run.refused(r, c->file, c->offset, field_name(c->id, c->pds(7)));
            }
        }
    }
    if (refused) throw *refused;
}

void PairedProgram::write_lone(Run& run, const Component& c) {
    // A false return means the program's rule leaves the component out; it has already been named.
    if (!run.lone().write_as_read(c.id, std::to_string(c.level),
                                  common::message_place(c.file, c.offset))) {
        return;
    }
    try {
        write(run, c.pds, c.time, c.field, c.id, c.row, c.level);
    } catch (const packed::FieldRefused& r) {
        run.refused(r, c.file, c.offset, field_name(c.id, c.pds(7)));
    }
}

void PairedProgram::write(Run& run, const grib::Kpds& pds, const grib::ValidTime& time, std::span<const float> field,
                          std::string_view id, int row, int level) {
    run.log().write(field_line(pds, time, field, id, row, level));
    // Output level 0 is the surface, and the packed writer counts level lines from 1.
    run.write(field, id, level + 1, time);
}

}  // namespace native
