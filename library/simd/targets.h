// The instruction sets the library's vector code runs on, chosen at run
// time from what the processor and the operating system support.
//
// A file of vector code is compiled once per instruction set (Highway's
// foreach_target.h); its entry point calls the best compiled version the
// machine runs:
//
//   #if HWY_ONCE
//   PackStatus pack_field(...) { return PKD_SIMD_DISPATCH(PackField)(...); }
//   #endif
//
// The choice is made from the processor's identification (x86: cpuid and
// the register state the operating system saves); elsewhere the
// compiler's baseline set is used. No library is loaded for it. Tests can
// narrow the choice to one instruction set.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include <hwy/detect_targets.h>

namespace simd {

// Highway's target bits the processor and the operating system support
// (the portable fallback always among them).
std::int64_t supported_targets();

// The targets the choice may take: the supported ones, or those a test set
// with force_targets.
std::int64_t usable_targets();

// For tests: the choice takes only these targets (0: every supported one
// again). Targets the processor does not support are ignored.
void force_targets(std::int64_t targets);

// The targets the library's vector code is compiled for and the processor
// supports, best first, the portable fallback last.
std::vector<std::int64_t> available_targets();

// The target's name ("AVX2", "EMU128", ...).
const char* target_name(std::int64_t target);

// One compiled version of a function: its target and its address (null
// when the target was not compiled).
template <class Fn>
struct Candidate {
    std::int64_t target;
    Fn fn;
};

// The version of the best usable target; the last candidate, the portable
// fallback, otherwise.
template <class Fn, std::size_t N>
Fn choose(const Candidate<Fn> (&candidates)[N]) {
    const std::int64_t usable = usable_targets();
    for (std::size_t k = 0; k + 1 < N; ++k) {
        if (candidates[k].fn != nullptr && (candidates[k].target & usable) != 0) return candidates[k].fn;
    }
    return candidates[N - 1].fn;
}

}  // namespace simd

// The candidates of FUNC, best first, for a file compiled with
// foreach_target.h (after highway.h). x86 chooses among the instruction
// sets Highway compiles for it; other machines run their baseline set.
#if HWY_ARCH_X86
#define PKD_SIMD_CANDIDATES(FUNC)                                                                              \
    {                                                                                                          \
        {HWY_AVX3_DL, HWY_CHOOSE_AVX3_DL(FUNC)}, {HWY_AVX3, HWY_CHOOSE_AVX3(FUNC)},                            \
            {HWY_AVX2, HWY_CHOOSE_AVX2(FUNC)}, {HWY_SSE4, HWY_CHOOSE_SSE4(FUNC)},                              \
            {HWY_SSSE3, HWY_CHOOSE_SSSE3(FUNC)}, { HWY_STATIC_TARGET, HWY_CHOOSE_FALLBACK(FUNC) }             \
    }
#else
#define PKD_SIMD_CANDIDATES(FUNC) \
    {                             \
        { HWY_STATIC_TARGET, &HWY_STATIC_DISPATCH(FUNC) } \
    }
#endif

// The version of FUNC to call: PKD_SIMD_DISPATCH(PackField)(arguments).
#define PKD_SIMD_DISPATCH(FUNC)                                                                       \
    ([] {                                                                                             \
        static constexpr ::simd::Candidate<decltype(&HWY_STATIC_DISPATCH(FUNC))> versions[] =         \
            PKD_SIMD_CANDIDATES(FUNC);                                                                \
        return ::simd::choose(versions);                                                              \
    }())
