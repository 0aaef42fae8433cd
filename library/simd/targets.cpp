// Which instruction sets this machine runs.
#include "simd/targets.h"

#include <atomic>

#if HWY_ARCH_X86
#include <cpuid.h>
#endif

namespace simd {

namespace {

// The portable fallback of the vector code runs everywhere.
constexpr std::int64_t kFallback = HWY_EMU128 | HWY_SCALAR;

#if HWY_ARCH_X86

struct CpuidRegisters {
    unsigned eax = 0, ebx = 0, ecx = 0, edx = 0;
};

CpuidRegisters cpuid(unsigned leaf, unsigned subleaf) {
    CpuidRegisters r;
    if (static_cast<unsigned>(__get_cpuid_max(leaf & 0x80000000u, nullptr)) < leaf) return r;
    __cpuid_count(leaf, subleaf, r.eax, r.ebx, r.ecx, r.edx);
    return r;
}

constexpr bool has(unsigned reg, int bit) { return ((reg >> bit) & 1u) != 0; }

// The register state the operating system saves on a task switch (XCR0).
std::uint64_t saved_state() {
    std::uint32_t low = 0, high = 0;
    __asm__ volatile("xgetbv" : "=a"(low), "=d"(high) : "c"(0));
    return (std::uint64_t{high} << 32) | low;
}

// Each instruction set requires every feature its code is compiled with
// (Highway's target attributes) and, from AVX on, the operating system's
// support for the wider registers.
std::int64_t detect() {
    std::int64_t targets = kFallback;
    const CpuidRegisters l1 = cpuid(1, 0);
    const CpuidRegisters l7 = cpuid(7, 0);
    const CpuidRegisters l7s1 = cpuid(7, 1);

    const bool ssse3 = has(l1.edx, 25) && has(l1.edx, 26) && has(l1.ecx, 0) && has(l1.ecx, 9);
    if (!ssse3) return targets;
    targets |= HWY_SSSE3;

    const bool sse4 = has(l1.ecx, 19) && has(l1.ecx, 20) && has(l1.ecx, 1) && has(l1.ecx, 25);  // + pclmul, aes
    if (!sse4) return targets;
    targets |= HWY_SSE4;

    const std::uint64_t xcr0 = has(l1.ecx, 27) ? saved_state() : 0;  // only with OSXSAVE
    const bool os_saves_avx = (xcr0 & 0x6) == 0x6;                      // SSE and AVX state
    const bool avx2 = os_saves_avx && has(l1.ecx, 28) && has(l7.ebx, 5) &&   // avx, avx2
                      has(l7.ebx, 3) && has(l7.ebx, 8) && has(l1.ecx, 12) &&  // bmi, bmi2, fma
                      has(l1.ecx, 29);                                        // f16c
    if (!avx2) return targets;
    targets |= HWY_AVX2;

    const bool os_saves_avx512 = (xcr0 & 0xE0) == 0xE0;  // opmask and both halves of zmm
    const bool avx3 = os_saves_avx512 && has(l7.ebx, 16) && has(l7.ebx, 31) &&  // avx512f, vl
                      has(l7.ebx, 17) && has(l7.ebx, 30);                       // dq, bw
    if (!avx3) return targets;
    targets |= HWY_AVX3;

    const bool avx3_dl = has(l7.ecx, 10) && has(l7.ecx, 1) && has(l7.ecx, 6) &&  // vpclmulqdq, vbmi, vbmi2
                         has(l7.ecx, 9) && has(l7.ecx, 11) && has(l7s1.eax, 4) &&  // vaes, avx512 vnni, avx vnni
                         has(l7.ecx, 12) && has(l7.ecx, 14);                        // bitalg, vpopcntdq
    if (avx3_dl) targets |= HWY_AVX3_DL;
    return targets;
}

#else

// Without a way to ask the processor, the set the compiler may assume.
std::int64_t detect() { return kFallback | HWY_STATIC_TARGET; }

#endif

std::atomic<std::int64_t> forced{0};

}  // namespace

std::int64_t supported_targets() {
    static const std::int64_t supported = detect();
    return supported;
}

std::int64_t usable_targets() {
    const std::int64_t f = forced.load(std::memory_order_relaxed);
    return f != 0 ? f & supported_targets() : supported_targets();
}

void force_targets(std::int64_t targets) { forced.store(targets, std::memory_order_relaxed); }

std::vector<std::int64_t> available_targets() {
    std::vector<std::int64_t> list;
    // Lower bits are better targets.
    for (std::int64_t t = supported_targets() & HWY_TARGETS; t != 0; t &= t - 1) list.push_back(t & -t);
    return list;
}

const char* target_name(std::int64_t target) {
    switch (target) {
        case HWY_AVX3_DL: return "AVX3_DL";
        case HWY_AVX3: return "AVX3";
        case HWY_AVX2: return "AVX2";
        case HWY_SSE4: return "SSE4";
        case HWY_SSSE3: return "SSSE3";
        case HWY_EMU128: return "EMU128";
        case HWY_SCALAR: return "SCALAR";
        default: return "baseline";
    }
}

}  // namespace simd
