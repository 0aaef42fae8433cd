// dastrin's output grid, fixed once per run after the analysis: its size,
// the 12 grid-definition values and the model type of one of five grids
// (-g 0 conformal extract, 1 northern and 2 southern polar stereographic,
// 3 the input grid, 4 a latitude-longitude extract), the grid configuration
// "CFG_PKD" and the packed writer's set-up from it, the positions of the
// conformal grid's points and the packed data file "DATA.PKD". Nothing is
// written by the set-up: "CFG_PKD" is written with the run's first field.
#pragma once

#include <string>

#include "common/output_file.h"
#include "metdata.h"
#include "options.h"
#include "packed/config_file.h"

namespace multicentre {

inline constexpr const char* kConfigFile = "CFG_PKD";
inline constexpr const char* kDataFile = "DATA.PKD";

// The set-up sequence: output size by -g, the -k cut of the upper levels,
// makndx, the writer's set-up from the configuration (every check that can
// refuse it: a value its field cannot hold, pakset's numbered stops 900),
// mkgrid for the conformal grids. With -q 1 the writer is set up from the
// existing "CFG_PKD", which is kept as it is.
void setgrid(Metdata& md, const Options& options, common::OutputFile& out);

// Its last step: "DATA.PKD" opened under the run's lock (reused in place
// only when it was written for this configuration), pakrec's
// initialisation flag from -z.
void open_data_file(const Options& options, common::OutputFile& out);

// Fixes the output grid values, the model type and the window of the
// latitude-longitude grids in md.output and md.analysis, and returns the
// configuration of the grid; with -q 1 the existing "CFG_PKD" must describe
// it.
//
// Plain stops (status 1): -q 1 without "CFG_PKD"; an existing "CFG_PKD"
// that differs from this grid; a -g 4 window outside the input grid (its
// columns wrap round a global input).
packed::GridConfig makndx(Metdata& md, const Options& options);

// The contents of "CFG_PKD" for the grid fixed by makndx.
packed::GridConfig config_contents(const Metdata& md);

}  // namespace multicentre
