// dastrin's output grid, fixed once per run after the analysis: its size,
// the 12 grid-definition values and the model type of one of five grids
// (-g 0 conformal extract, 1 northern and 2 southern polar stereographic,
// 3 the input grid, 4 a latitude-longitude extract), the grid configuration
// file "CFG_PKD", the packed data library's set-up, the positions of the
// conformal grid's points and the packed data file "DATA.PKD".
#pragma once

#include <string>

#include "common/output_file.h"
#include "metdata.h"
#include "options.h"
#include "packed/config_file.h"

namespace multicentre {

inline constexpr int kDataUnit = 20;
inline constexpr const char* kConfigFile = "CFG_PKD";
inline constexpr const char* kDataFile = "DATA.PKD";

// The set-up sequence: output size by -g, the -k cut of the upper levels,
// makndx, pakset, mkgrid for the conformal grids.
void setgrid(Metdata& md, const Options& options, common::OutputFile& out);

// Its last step: "DATA.PKD" opened on unit 20 (reused in place when it is
// of this grid), pakrec's initialisation flag from -z.
void open_data_file(const Options& options, common::OutputFile& out);

// Fixes the output grid values, the model type and the window of the
// latitude-longitude grids in md.output and md.analysis, then writes
// "CFG_PKD"; with -q 1 an existing "CFG_PKD" is kept, after it has been
// compared with the grid just computed. Returns whether the file was kept.
//
// Plain stops (status 1): -q 1 without "CFG_PKD"; an existing "CFG_PKD"
// that differs from this grid; a -g 4 window outside the input grid (its
// columns wrap round a global input); a grid side above 9999 points.
bool makndx(Metdata& md, const Options& options);

// The contents of "CFG_PKD" for the grid fixed by makndx.
packed::GridConfig config_contents(const Metdata& md);

}  // namespace multicentre
