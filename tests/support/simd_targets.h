// The instruction sets the library's vector code was built for and this
// machine runs, and a guard that makes the library's run-time choice take
// one of them, so that a test can check every one of them on one machine.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "simd/targets.h"

namespace pkdtest {

// Best first, the portable fallback last.
inline std::vector<std::int64_t> simd_targets() { return simd::available_targets(); }

inline std::string simd_target_name(std::int64_t target) { return simd::target_name(target); }

// While alive, the library's vector code runs on the given instruction set
// only (one of simd_targets()).
class ForcedSimdTarget {
public:
    explicit ForcedSimdTarget(std::int64_t target) { simd::force_targets(target); }
    ~ForcedSimdTarget() { simd::force_targets(0); }
    ForcedSimdTarget(const ForcedSimdTarget&) = delete;
    ForcedSimdTarget& operator=(const ForcedSimdTarget&) = delete;
};

}  // namespace pkdtest
