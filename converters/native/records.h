// What the native-grid programs do alike with the records of a run: the
// checks of the set-up record and of the grid of later ones, the selection
// by a surface table, the values of a decoded field, and the wind pairs.
#pragma once

#include <optional>
#include <span>
#include <string_view>

#include "common/tables.h"
#include "grib/grib.h"
#include "native.h"

namespace native {

// The checks of a run's first record before its grid is set up: it carries
// a grid description of the program's grid type, with at least 3 points
// each way and at most kMaxInputPoints in all. Otherwise a message and the
// numbered stop `stop`, before anything is allocated or written.
void check_input_grid(const Record& record, int grid_type, std::string_view grid_name, int stop);

// Whether a record's grid description is the one the run was set up from:
// every element the decoder sets for a rotated grid (type, size, first
// point, flags, centre, steps, scanning mode).
bool same_grid(const grib::Kgds& kgds, const grib::Kgds& input);

// The line that names a record passed over: its file and byte offset, then
// the values given.
template <class... Values>
void say_record_skipped(const Record& record, const Values&... values) {
    platform::say("Record skipped: file", record.scan.path(), "byte offset", record.scan.offset(), values...);
}

// A record a program's tables select.
struct Selected {
    std::string_view id;
    int row = 0;    // row of its table, from 1
    int level = 0;  // output level, 0 for the surface
    common::Conversion conversion;
};

// The first surface row whose parameter, level type and level value the
// record carries: its place in the table, from 0.
std::optional<std::size_t> surface_row(std::span<const common::SurfaceRow> rows, const grib::Kpds& pds);

// The nx * ny decoded values of a field, ready for the remapping: where the
// message has a bit map, each missing point takes the value of the nearest
// valid point (common::fill_missing) and a warning names the field and the
// count; then the row's conversion. nullopt, with a line, when no point is
// valid: the field is not written.
std::optional<std::span<float>> field_values(grib::GribField& field, const grib::Kpds& pds, int nx, int ny,
                                             const Selected& selected);

// Wind components: identifiers that start with U or V, other than USTR.
bool is_wind(std::string_view id);

// The wind pairs, U10M with V10M and UWND with VWND: a U component waits
// for the V component of its pair. Whatever cannot pair is dropped with a
// log line.
class WindPairs {
public:
    struct Component {
        std::string_view id;
        int row = 0;    // its table row
        int level = 0;  // its output level
    };

    static bool is_u_component(std::string_view id);

    // Holds a U component; one already held is dropped.
    void hold(const Component& u, Log& log);
    // The held U component of the V component's pair, still held; nullptr
    // when none is.
    const Component* partner(std::string_view v) const;
    // Lets the held component go once its pair is written (or refused).
    void release() { held_.reset(); }
    // Drops a held component, with its log line.
    void drop(Log& log);

private:
    std::optional<Component> held_;
};

}  // namespace native
