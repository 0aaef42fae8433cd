// The builds of the global converter source: one description each.
#pragma once

#include "extract.h"
#include "global.h"

namespace global {

// fendrak: 2.5-degree global model output (144 by 73 points, grid
// identification 2) to "CFG_GFS", "GFSTIME" and "DATA.GFS".
extern const GlobalBuild fendrak;

// fendrak1: one-degree output (360 by 181 points, grid identification 3),
// 257 by 257 polar grids of 95.25 km; the same files.
extern const GlobalBuild fendrak1;

// fendrak1_gdas: the one-degree build with the GDAS tables (29 surface
// rows, soil moisture taken with its bit map), polar grids true at the
// pole, the data file "DATA.GDAS".
extern const GlobalBuild fendrak1_gdas;

// gorlast: one-degree AVN output without grid identification, flag, period
// or time-range tests and without -z, to "CFG_AVN", "AVNTIME", "DATA.AVN".
extern const GlobalBuild gorlast;

// harvine: 2.5-degree reanalysis output (at most 144 by 73 points) to a
// 100 by 100 grid of 100 km centred on the command line's point, "CFG_NCR",
// "NCRTIME", "DATA.NCR".
extern const ExtractBuild harvine;

// istroma: one-degree output (at most 360 by 181 points) to a 129 by 129
// grid of 190.5 km, polar at 60 degrees already, "CFG_AVN", "AVNTIME",
// "DATA.AVN".
extern const ExtractBuild istroma;

}  // namespace global
