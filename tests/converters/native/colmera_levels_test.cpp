// colmera's pieces called in-process: the layer masks and output levels,
// the profile file and which of its interfaces bound each layer, the level
// table of the log, the point the log line shows, and its options.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "colmera.h"
#include "run_program.h"
#include "stops.h"

namespace {

using namespace native::colmera;

TEST(ColmeraLevels, EachVerticalResolution) {
    const LayerValues& builtin = builtin_layer_values();
    const int counts[] = {60, 28, 28, 39};
    for (int v = 1; v <= 4; ++v) {
        SCOPED_TRACE(v);
        const OutputLevels levels = output_levels(v, builtin);
        EXPECT_EQ(levels.count, counts[v - 1]);
        ASSERT_EQ(levels.values.size(), static_cast<std::size_t>(counts[v - 1]));
        // Output levels count upward: the lowest layer written is level 1.
        int previous = 0;
        for (int k = kLayers; k >= 1; --k) {
            const int level = levels.smask[static_cast<std::size_t>(k)];
            if (level == 0) continue;
            EXPECT_EQ(level, previous + 1) << k;
            EXPECT_EQ(levels.values[static_cast<std::size_t>(level - 1)], builtin[static_cast<std::size_t>(k - 1)]);
            previous = level;
        }
        EXPECT_EQ(levels.smask[60], 1);  // every mask writes the lowest layer
    }
    const OutputLevels all = output_levels(1, builtin);
    for (int k = 1; k <= kLayers; ++k) EXPECT_EQ(all.smask[static_cast<std::size_t>(k)], 61 - k);
    const OutputLevels lower = output_levels(2, builtin);
    EXPECT_EQ(lower.values[0], 3.9961f);
    EXPECT_EQ(lower.values[27], 211.50194f);
    EXPECT_EQ(lower.smask[32], 0);
    const OutputLevels full = output_levels(3, builtin);
    for (int k : {3, 36, 38, 52, 53, 60}) EXPECT_GT(full.smask[static_cast<std::size_t>(k)], 0) << k;
    for (int k : {1, 4, 37, 39, 41}) EXPECT_EQ(full.smask[static_cast<std::size_t>(k)], 0) << k;
    const OutputLevels full_plus = output_levels(4, builtin);
    EXPECT_EQ(full_plus.smask[3], 39);
    EXPECT_EQ(full_plus.smask[2], 0);
    EXPECT_EQ(full_plus.smask[42], 19);
}

// The profile file lists the interfaces from the ground up: its first
// record is the ground (sigma 1), its last the model top (sigma 0), and
// layer 60, the lowest, lies between its first two records.
TEST(ColmeraLevels, ProfileInterfacesFromTheGroundUp) {
    pkdtest::TempDir dir;
    std::string text;
    for (int i = 1; i <= 61; ++i) {
        const double b = 1.0 - (i - 1) / 60.0;   // sigma coefficient from 1 at the ground to 0 at the top
        const double a = (i - 1) / 60.0 * 0.5;   // pressure offset rising upward
        text += std::to_string(i) + ", " + std::to_string(a) + "  " + std::to_string(b) + "\n";
    }
    pkdtest::write_file(dir.file("profile.txt"), text);
    const auto values = read_profile(dir.file("profile.txt"));
    ASSERT_TRUE(values);
    // Layer 60: offsets 100 and 350 Pa (2 hPa), sigma (1 + 59/60) / 2.
    EXPECT_NEAR((*values)[59], 2.0f + (1.0f + 59.0f / 60.0f) / 2.0f, 1e-5);
    // Layer 1: offsets 15100 and 14850 Pa (150 hPa), sigma (0 + 1/60) / 2.
    EXPECT_NEAR((*values)[0], 150.0f + 1.0f / 120.0f, 1e-4);
    const auto lines = profile_lines(*values);
    ASSERT_EQ(lines.size(), 60u);
    EXPECT_EQ(lines[0], " 1 150.00833,");
    EXPECT_EQ(lines[59], "60   2.99167,");

    // A record may go on over the next line; what follows its values is not read.
    std::string split;
    for (int i = 1; i <= 61; ++i) split += std::to_string(i) + "\n 0.0D0 5.0E-1 extra\n";
    pkdtest::write_file(dir.file("split.txt"), split);
    const auto halves = read_profile(dir.file("split.txt"));
    ASSERT_TRUE(halves);
    for (float v : *halves) EXPECT_EQ(v, 1.5f);

    EXPECT_FALSE(read_profile(dir.file("absent.txt")));
}

TEST(ColmeraLevels, LevelTableAndLogPoint) {
    const LayerValues& builtin = builtin_layer_values();
    const auto table = level_table(output_levels(4, builtin), builtin);
    ASSERT_EQ(table.size(), 61u);
    EXPECT_EQ(table[0], " NMMB-level  KSTN-level  KSTN-sigma      Pressure");
    EXPECT_EQ(table[1], "1 0 7    skipped ");
    EXPECT_EQ(table[3], "3 39 32 32");
    EXPECT_EQ(table[60].substr(0, 12), "60 1 3.9961 ");
    EXPECT_NEAR(std::stod(table[60].substr(12)), 3.0 + 0.9961 * 1012.0, 0.01);
    // The value the per-record line shows sits at the middle point, never
    // before the first one.
    EXPECT_EQ(log_point(21), 10);
    EXPECT_EQ(log_point(2), 1);
    EXPECT_EQ(log_point(1), 1);
}

// -a asks for the one-hour accumulation with 1 and the three-hour one with
// 3; the default vertical resolution is 4 and the default area colmera's
// own.
TEST(ColmeraLevels, Options) {
    const native::CommandLine& cl = program().command_line;
    struct Case {
        std::vector<std::string> args;
        int nacc, vres;
    };
    for (const Case& c : {Case{{"-ia"}, 3, 4}, Case{{"-ia", "-a1"}, 1, 4}, Case{{"-a3", "-ia"}, 3, 4},
                          Case{{"-A1", "-v2", "-ia"}, 1, 2}, Case{{"-a1", "-a3"}, 1, 4}}) {
        const native::Options o = native::parse_options(cl, c.args);
        EXPECT_EQ(o.nacc, c.nacc) << ::testing::PrintToString(c.args);
        EXPECT_EQ(o.vres, c.vres) << ::testing::PrintToString(c.args);
        EXPECT_EQ(o.glimit, (std::array<float, 4>{-3.0f, -146.0f, 38.0f, 11.0f}));
    }
    for (const std::string bad : {"-a+", "-a9", "-a13", "-A"}) {
        const auto stop = pkdtest::stop_of([&] { native::parse_options(cl, {bad}); });
        ASSERT_TRUE(stop) << bad;
        EXPECT_EQ(stop->code(), 1);
        EXPECT_EQ(stop->lines(), std::vector<std::string>{bad == "-A" ? "Option value is missing: -A"
                                                                       : "Option value is not one of 1, 3: " + bad});
    }
}

}  // namespace
