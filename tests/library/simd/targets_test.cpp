// The run-time choice of instruction set: what the library finds the
// processor supports agrees with what the kernel reports, the best usable
// version is taken, and a forced set narrows the choice.
#include <gtest/gtest.h>

#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "grib/unpack.h"
#include "packed/coding.h"
#include "simd/targets.h"

namespace {

#if HWY_ARCH_X86 && defined(__linux__)
// The feature flags of the first processor in /proc/cpuinfo.
std::set<std::string> kernel_flags() {
    std::ifstream in("/proc/cpuinfo");
    std::string line;
    while (std::getline(in, line)) {
        if (line.rfind("flags", 0) != 0) continue;
        std::istringstream words(line.substr(line.find(':') + 1));
        std::set<std::string> flags;
        for (std::string w; words >> w;) flags.insert(w);
        return flags;
    }
    return {};
}

// Each x86 set and the kernel's names of the features its code is compiled
// with. The kernel lists AVX features only when it saves their registers.
TEST(SimdTargets, AgreeWithTheKernelsFeatureFlags) {
    const std::set<std::string> flags = kernel_flags();
    if (flags.empty()) GTEST_SKIP() << "no /proc/cpuinfo flags";
    struct Set {
        std::int64_t target;
        std::vector<std::string> features;
    };
    const std::vector<Set> sets{
        {HWY_SSSE3, {"sse", "sse2", "pni", "ssse3"}},
        {HWY_SSE4, {"sse4_1", "sse4_2", "pclmulqdq", "aes"}},
        {HWY_AVX2, {"avx", "avx2", "bmi1", "bmi2", "fma", "f16c"}},
        {HWY_AVX3, {"avx512f", "avx512vl", "avx512dq", "avx512bw"}},
        {HWY_AVX3_DL,
         {"vpclmulqdq", "avx512vbmi", "avx512_vbmi2", "vaes", "avx512_vnni", "avx_vnni", "avx512_bitalg",
          "avx512_vpopcntdq"}},
    };
    const std::int64_t supported = simd::supported_targets();
    bool all_before = true;  // each set includes the ones before it
    for (const Set& s : sets) {
        bool all = all_before;
        for (const std::string& f : s.features) all = all && flags.count(f) > 0;
        EXPECT_EQ((supported & s.target) != 0, all) << simd::target_name(s.target);
        all_before = all;
    }
}
#endif

TEST(SimdTargets, TheBestAvailableIsChosenAndAForcedOneNarrowsTheChoice) {
    const std::vector<std::int64_t> available = simd::available_targets();
    ASSERT_FALSE(available.empty());
    EXPECT_STREQ(packed::pack_field_target(), simd::target_name(available.front()));
    EXPECT_STREQ(grib::unpack_simple_target(), simd::target_name(available.front()));
    for (const std::int64_t target : available) {
        simd::force_targets(target);
        EXPECT_STREQ(packed::pack_field_target(), simd::target_name(target));
        EXPECT_STREQ(grib::unpack_simple_target(), simd::target_name(target));
    }
    simd::force_targets(0);
    EXPECT_STREQ(packed::pack_field_target(), simd::target_name(available.front()));
}

}  // namespace
