// A stop after the winds are written: every global build on a conformal
// grid, given a file whose wind pairs come before a message longer than its
// buffer (a half-degree message appended), turns the winds it wrote before
// the stop is said. Each run is compared with the same file without the
// long message, which converts normally: every output file byte for byte
// (so the winds are the turned pairs, or the placeholders of components
// left out), the same lines on standard output followed by the stop's, and
// status 1.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <map>
#include <ostream>
#include <string>
#include <vector>

#include "common/wind_pairs.h"
#include "global_helpers.h"
#include "grib_files.h"

namespace {

using gtest_global::contains;
using gtest_global::fixture;

struct StopCase {
    std::string name;
    std::string program;
    std::vector<std::string> args;  // "{input}" stands for the input file
    std::string winds;              // fixture: the fields, winds among them
    std::string data;               // data file
    int status;                     // of the run without the long message
    std::size_t pairs_turned;       // wind pairs holding fields; the others placeholders
};

void PrintTo(const StopCase& c, std::ostream* os) { *os << c.name; }

const std::vector<StopCase>& cases() {
    static const std::vector<StopCase> table{
        {"fendrak_lambert", "fendrak", {"-g0", "-i{input}"}, "gfs_fields.grib1", "DATA.GFS", 0, 3},
        {"fendrak_north_polar", "fendrak", {"-g1", "-i{input}"}, "gfs_fields.grib1", "DATA.GFS", 0, 3},
        // U10M without its V10M: left out and named by the pass at the
        // stop as at the normal end.
        {"fendrak_lone_component", "fendrak", {"-n15", "-i{input}"}, "gfs_winds.grib1", "DATA.GFS", 1, 1},
        {"fendrak1_south_polar", "fendrak1", {"-g2", "-i{input}"}, "gfs1_winds_v_first.grib1", "DATA.GFS", 0, 3},
        {"fendrak1_gdas_lambert", "fendrak1_gdas", {"-g0", "-n40", "-i{input}"}, "gfs1_winds_v_first.grib1",
         "DATA.GDAS", 0, 3},
        {"gorlast_lambert", "gorlast", {"-n40", "-i{input}"}, "gfs1_winds_v_first.grib1", "DATA.AVN", 0, 3},
        {"harvine_lambert", "harvine", {"{input}", "45", "-100"}, "gfs_fields.grib1", "DATA.NCR", 0, 1},
        // V before U in the input; the polar grid of its default centre.
        {"istroma_north_polar", "istroma", {"{input}"}, "gfs1_winds_v_first.grib1", "DATA.AVN", 0, 3},
    };
    return table;
}

struct Outcome {
    pkdtest::RunResult result;
    std::map<std::string, std::string> files;  // every file the run left, the input aside
};

// Runs the case's program in a fresh folder on input (as "in.grib1").
Outcome run_on(const StopCase& c, const std::string& input, const pkdtest::TempDir& dir) {
    pkdtest::write_file(dir.file("in.grib1"), input);
    std::vector<std::string> args;
    for (std::string arg : c.args) {
        if (const auto at = arg.find("{input}"); at != std::string::npos) arg.replace(at, 7, "in.grib1");
        args.push_back(arg);
    }
    Outcome run{gtest_global::run_in(c.program, args, dir), {}};
    for (const auto& entry : std::filesystem::directory_iterator(dir.path())) {
        const std::string name = entry.path().filename().string();
        if (name != "in.grib1") run.files[name] = pkdtest::read_file(entry.path().string());
    }
    return run;
}

class StopAfterWinds : public ::testing::TestWithParam<StopCase> {};

TEST_P(StopAfterWinds, TheWindsWrittenAreTurnedBeforeTheStop) {
    const StopCase& c = GetParam();
    const std::string winds = pkdtest::read_file(fixture(c.winds));
    const std::string long_message = pkdtest::read_file(fixture("gfs_half_degree.grib1"));
    ASSERT_FALSE(winds.empty());
    ASSERT_GT(long_message.size(), 180000u);

    pkdtest::TempDir normal_dir, stop_dir;
    const Outcome normal = run_on(c, winds, normal_dir);
    const Outcome stop = run_on(c, winds + long_message, stop_dir);

    ASSERT_EQ(normal.result.exit_status, c.status) << normal.result.out;
    EXPECT_EQ(stop.result.exit_status, 1) << stop.result.out;
    EXPECT_EQ(stop.result.err, "");
    // The lines of the normal end, the wind pass's among them, then the
    // stop's.
    const std::string stop_lines = "Grib record:  " + std::to_string(long_message.size()) + "\nExceedes buffer:  ";
    ASSERT_TRUE(contains(normal.result.out, "Wind components rotated to grid alignment\n")) << normal.result.out;
    EXPECT_EQ(stop.result.out.substr(0, normal.result.out.size()), normal.result.out);
    EXPECT_EQ(stop.result.out.substr(normal.result.out.size(), stop_lines.size()), stop_lines) << stop.result.out;

    // Every file as the normal end leaves it.
    ASSERT_TRUE(normal.files.count(c.data));
    EXPECT_EQ(stop.files.size(), normal.files.size());
    for (const auto& [name, bytes] : normal.files) {
        ASSERT_TRUE(stop.files.count(name)) << name;
        EXPECT_TRUE(stop.files.at(name) == bytes) << name << " differs from the normal end's";
    }

    // And the winds in it turned to the grid's axes: U = 10, V = 0 east and
    // north are still 10 long, no longer along x alone; or placeholders.
    const pkdtest::PackedFile file = pkdtest::read_packed_file(stop_dir.file(c.data));
    // The pre-writer of harvine and istroma names no variable on its
    // placeholders.
    for (const std::string& problem : file.problems) {
        EXPECT_TRUE(contains(problem, "identifier \"NULL\" where the header has")) << problem;
    }
    ASSERT_EQ(file.periods.size(), 1u);
    const pkdtest::Period& period = file.periods[0];
    // The records by the header's slots (a placeholder of the pre-writer
    // has no identifier of its own): levels upward, variables in line order.
    std::map<std::pair<std::size_t, std::string>, const pkdtest::Record*> slots;
    std::size_t next = 0;
    for (std::size_t level = 0; level < period.header.levels.size(); ++level) {
        for (const auto& [id, checksum] : period.header.levels[level].vars) {
            ASSERT_LT(next, period.data_records.size());
            slots[{level, id}] = &period.data_records[next++];
        }
    }
    std::size_t pairs = 0;
    for (std::size_t level = 0; level < period.header.levels.size(); ++level) {
        for (const auto& [id, checksum] : period.header.levels[level].vars) {
            const auto component = common::wind_component(id);
            if (!component || !component->is_u) continue;
            const std::string v_id(common::partner(id));
            ASSERT_TRUE(slots.count({level, v_id})) << id << " level " << level;
            const pkdtest::Record* u = slots.at({level, id});
            const pkdtest::Record* v = slots.at({level, v_id});
            if (pkdtest::is_placeholder(*u) || pkdtest::is_placeholder(*v)) {
                EXPECT_TRUE(pkdtest::is_placeholder(*u) && pkdtest::is_placeholder(*v)) << id << " half a pair";
                continue;
            }
            ++pairs;
            const std::vector<float> uu = pkdtest::unpack(*u, file.nx, file.ny);
            const std::vector<float> vv = pkdtest::unpack(*v, file.nx, file.ny);
            std::size_t turned = 0;
            for (std::size_t k = 0; k < uu.size(); ++k) {
                ASSERT_NEAR(std::hypot(uu[k], vv[k]), 10.0, 0.15) << id << " point " << k;
                turned += std::fabs(vv[k]) > 0.5f;
            }
            EXPECT_GT(turned, uu.size() / 2) << id << " level " << level;
        }
    }
    EXPECT_EQ(pairs, c.pairs_turned);
}

INSTANTIATE_TEST_SUITE_P(Builds, StopAfterWinds, ::testing::ValuesIn(cases()),
                         [](const ::testing::TestParamInfo<StopCase>& info) { return info.param.name; });

// The component left out at the stop is named as at the normal end, with
// its message's place.
TEST(StopAfterWindsLines, ALoneComponentIsNamedBeforeTheStop) {
    const std::string winds = pkdtest::read_file(fixture("gfs_winds.grib1"));
    const auto messages = pkdtest::grib_messages(winds);
    ASSERT_EQ(messages.size(), 3u);
    pkdtest::TempDir dir;
    pkdtest::write_file(dir.file("in.grib1"), winds + pkdtest::read_file(fixture("gfs_half_degree.grib1")));
    const auto r = gtest_global::run_fendrak({"-n15", "-iin.grib1"}, dir);
    EXPECT_EQ(r.exit_status, 1);
    EXPECT_TRUE(contains(r.out, "*WARNING* wind component without its partner, left out: U10M level 0 file in.grib1 "
                                "byte offset " +
                                    std::to_string(messages[0].size() + messages[1].size()) +
                                    "\nWind components rotated to grid alignment\nGrib record:  "))
        << r.out;
}

}  // namespace
