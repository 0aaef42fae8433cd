// The builds of the global converter source: one description each.
#pragma once

#include "global.h"

namespace global {

// fendrak: 2.5-degree global model output (144 by 73 points, grid
// identification 2) to "CFG_GFS", "GFSTIME" and "DATA.GFS".
extern const GlobalBuild fendrak;

}  // namespace global
