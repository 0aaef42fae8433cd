// brivant: output of the non-hydrostatic mesoscale model on its rotated,
// staggered E-grid (GRIB grid type 203) with hybrid levels, remapped to a
// Lambert conformal grid centred on the input domain: "CFG.NAMS",
// "DATA.NAMS", the log "MESSAGE" and the precipitation state "RAIN.SUM" and
// "RAIN.3HR".
#pragma once

#include <array>
#include <span>
#include <string_view>

#include "native.h"

namespace native::brivant {

const NativeProgram& program();

// Native hybrid levels 1 to 61 of the model; level j is the layer between
// interfaces j - 1 and j.
inline constexpr int kNativeLevels = 61;

// The output levels a vertical resolution (1 to 4) selects: output level
// numbers by native level (0: not written), their count and their
// mid-layer sigma values.
struct OutputLevels {
    std::array<int, kNativeLevels + 1> smask{};  // element j for native level j; element 0 unused
    int count = 0;
    std::vector<float> sigma;
};
OutputLevels output_levels(int vres);

}  // namespace native::brivant
