// What the native-grid programs do alike with the records of a run: the
// checks of the set-up record and the selection by a surface table.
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

// The first surface row whose parameter, level type and level value the
// record carries: its place in the table, from 0.
std::optional<std::size_t> surface_row(std::span<const common::SurfaceRow> rows, const grib::Kpds& pds);

}  // namespace native
