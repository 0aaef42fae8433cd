// The instruction sets the library's vector code was built for and this
// machine runs, and a guard that makes the library's run-time dispatch use
// one of them, so that a test can check every one of them on one machine.
// Test executables that include this link hwy::hwy.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include <hwy/targets.h>

namespace pkdtest {

// Best first, the portable fallback ("SCALAR" on x86) last.
inline std::vector<std::int64_t> simd_targets() { return hwy::SupportedAndGeneratedTargets(); }

inline std::string simd_target_name(std::int64_t target) { return hwy::TargetName(target); }

// While alive, the library's vector code runs on the given instruction set
// only (one of simd_targets()).
class ForcedSimdTarget {
public:
    explicit ForcedSimdTarget(std::int64_t target) { hwy::SetSupportedTargetsForTest(target); }
    ~ForcedSimdTarget() { hwy::SetSupportedTargetsForTest(0); }
    ForcedSimdTarget(const ForcedSimdTarget&) = delete;
    ForcedSimdTarget& operator=(const ForcedSimdTarget&) = delete;
};

}  // namespace pkdtest
