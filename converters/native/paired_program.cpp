// The record flow of the native-grid programs that turn wind pairs.
#include "paired_program.h"

#include <new>

namespace native {

namespace {

using platform::Stop;

constexpr int kStop = 999;

}  // namespace

void PairedProgram::allocate_input(const grib::Kgds& g) {
    try {
        field_ = std::make_unique<grib::GribField>(static_cast<std::size_t>(g(2)) * static_cast<std::size_t>(g(3)));
    } catch (const std::bad_alloc&) {
        throw Stop::numbered(kStop).line("RVAR allocation error: ", 1, g(2), g(3));
    }
}

void PairedProgram::allocate_output() {
    try {
        svar_.assign(remap_->points(), 0.0f);
        tvar_.assign(remap_->points(), 0.0f);
    } catch (const std::bad_alloc&) {
        throw Stop::numbered(kStop).line("Output array allocation error: ", 1, remap_->points(), remap_->nxp(),
                                         remap_->nyp());
    }
}

void PairedProgram::open_output(Run& run, const LevelConfig& levels, std::string_view precipitation_id,
                                std::string_view heading) {
    run.open_output("CFG.NAMS", "DATA.NAMS", makndx(levels));
    precipitation_ = std::make_unique<Precipitation>(remap_->nxp(), remap_->nyp(), run.options().popt, run.log());
    precipitation_id_ = precipitation_id;
    run.log().write(std::string(heading));
}

void PairedProgram::process(const Record& record, Run& run) {
    const std::optional<Selected> selected = select(record, run);
    if (!selected) return;
    const grib::Kpds& pds = record.header.kpds;
    const grib::Kgds& kgds = record.header.kgds;
    if (!same_grid(kgds, input_kgds_)) {
        run.log().line("Record skipped, its grid differs from the input grid:", selected->id, level_name_, pds(7),
                       "grid type", kgds(1), "nx", kgds(2), "ny", kgds(3));
        return;
    }
    if (!accept(record, *selected, run)) return;

    const int status = run.decode(record, *field_);
    if (status != 0) {
        decode_failed(record, *selected, status, run);
        return;
    }
    const std::optional<std::span<float>> values = field_values(*field_, pds, kgds(2), kgds(3), *selected);
    if (!values) return;

    const std::string_view id = selected->id;
    if (!is_wind(id)) {
        winds_.drop(run.log());
        remap_->scalar(*values, svar_);
        if (id == precipitation_id_ && !precipitation_->apply(svar_, pds(14), pds(15))) run.mark_failed();
        write(run, record, svar_, id, selected->row, selected->level);
        return;
    }
    if (WindPairs::is_u_component(id)) {
        remap_->wind(*values, svar_);
        winds_.hold({id, selected->row, selected->level}, run.log());
        return;
    }
    // A V component completes the held U component of its pair at its level.
    const WindPairs::Component* u = winds_.partner(id);
    if (u == nullptr) {
        unpaired(record, *selected, run);
        return;
    }
    if (u->level != selected->level) {
        levels_differ(record, *selected, *u, run);
        winds_.release();
        return;
    }
    remap_->wind(*values, tvar_);
    remap_->rotate(svar_, tvar_);
    const WindPairs::Component first = *u;
    winds_.release();
    // The U record under its own identifier; both carry the level and
    // periods of the record that completes the pair.
    write(run, record, svar_, first.id, u_keeps_its_row_ ? first.row : selected->row, selected->level);
    write(run, record, tvar_, id, selected->row, selected->level);
}

void PairedProgram::levels_differ(const Record& record, const Selected& v, const WindPairs::Component&, Run& run) {
    unpaired(record, v, run);
}

void PairedProgram::unpaired(const Record& record, const Selected& v, Run& run) {
    winds_.drop(run.log());
    run.log().line("Wind component dropped, no U component of its pair before it:", v.id, "level", v.level,
                   level_name_, record.header.kpds(7));
}

void PairedProgram::write(Run& run, const Record& record, std::span<const float> field, std::string_view id, int row,
                          int level) {
    run.log().write(field_line(record, field, id, row, level));
    run.write(field, id, level + 1, record.time);
}

}  // namespace native
