// The wind pass: the pairs of the wind-pair table this run wrote whole (by
// identifier and level) are turned, once; placeholders and records of an
// earlier run stay byte for byte; a component without its partner is left
// out (its record takes back the placeholder), named, and the run fails; a
// record the run wrote that cannot be read back ends the run with the
// pass's line.
#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <string>
#include <vector>

#include <filesystem>

#include "common/output_file.h"
#include "common/run.h"
#include "common/run_status.h"
#include "common/wind_pairs.h"
#include "global_helpers.h"
#include "grib_files.h"
#include "projection/conformal_grid.h"
#include "stops.h"

namespace {

using gtest_global::contains;
using gtest_global::fixture;

constexpr int kN = 15;  // the extract grid of these runs: 15 by 15, Lambert at 60 N

// Every record of a data file by its label's identifier and level index.
std::map<std::pair<std::string, int>, std::string> records_of(const std::string& path) {
    const std::string bytes = pkdtest::read_file(path);
    const std::size_t length = kN * kN + 50;
    std::map<std::pair<std::string, int>, std::string> out;
    for (std::size_t at = 0; at + length <= bytes.size(); at += length) {
        const pkdtest::Label label = pkdtest::parse_label(bytes.substr(at, 50));
        out[{label.id, label.level}] = bytes.substr(at, length);
    }
    return out;
}

// A turned pair: still 10 everywhere, no longer toward grid x alone.
void expect_turned(const pkdtest::Period& period, const std::string& u_id, const std::string& v_id, int level) {
    const auto u = gtest_global::field_of(period, u_id, level, kN, kN);
    const auto v = gtest_global::field_of(period, v_id, level, kN, kN);
    int turned = 0;
    for (std::size_t k = 0; k < u.size(); ++k) {
        EXPECT_NEAR(std::hypot(u[k], v[k]), 10.0, 0.1);
        turned += std::fabs(v[k]) > 0.5f;
    }
    EXPECT_GT(turned, kN * kN / 2) << u_id;
}

// A second run into the same data file, without pre-writing: the pairs of
// the first run are not turned again, U10M of this run is left out (and
// named, and the run fails) as its V10M is not written in this run, the
// 1000 hPa pair is turned.
TEST(WindPass, RecordsOfAnEarlierRunAreNotTurnedAgain) {
    pkdtest::TempDir dir;
    const std::string n = "-n" + std::to_string(kN);
    ASSERT_EQ(gtest_global::run_fendrak({n, "-i" + fixture("gfs_fields.grib1")}, dir).exit_status, 0);
    const auto first = records_of(dir.file("DATA.GFS"));

    const auto r = gtest_global::run_fendrak({n, "-z0", "-i" + fixture("gfs_winds.grib1")}, dir);
    ASSERT_EQ(r.exit_status, 1) << r.out;
    EXPECT_TRUE(contains(r.out, "*WARNING* wind component without its partner, left out: U10M level 0 file "));
    const auto messages = pkdtest::grib_messages(pkdtest::read_file(fixture("gfs_winds.grib1")));
    EXPECT_TRUE(contains(r.out, "gfs_winds.grib1 byte offset " +
                                    std::to_string(messages[0].size() + messages[1].size()) +
                                    "\nWind components rotated to grid alignment\n"))
        << r.out;
    const auto second = records_of(dir.file("DATA.GFS"));
    const int l500 = gtest_global::level_index(500);
    for (const auto& key : std::vector<std::pair<std::string, int>>{
             {"UWND", l500}, {"VWND", l500}, {"UMOF", 0}, {"VMOF", 0}, {"V10M", 0}, {"HGTS", l500}}) {
        ASSERT_TRUE(first.count(key) && second.count(key)) << key.first;
        EXPECT_EQ(second.at(key), first.at(key)) << key.first << " changed";
    }
    const pkdtest::PackedFile file = pkdtest::read_packed_file(dir.file("DATA.GFS"));
    ASSERT_EQ(file.periods.size(), 1u);
    EXPECT_TRUE(pkdtest::is_placeholder(*pkdtest::find(file.periods[0], "U10M", 0)));
    expect_turned(file.periods[0], "UWND", "VWND", gtest_global::level_index(1000));
    // The header of this run lists checksums of its own fields only.
    for (const std::string& problem : file.problems) {
        EXPECT_TRUE(contains(problem, "of the data, header has 0")) << problem;
    }
}

// A component whose partner is a placeholder: the component is left out,
// named once, both records hold the placeholder, the run fails.
TEST(WindPass, AComponentWhosePartnerIsAPlaceholderIsLeftOut) {
    pkdtest::TempDir dir;
    const auto r = gtest_global::run_fendrak({"-n15", "-i" + fixture("gfs_winds.grib1")}, dir);
    ASSERT_EQ(r.exit_status, 1) << r.out;
    std::size_t named = 0;
    for (const std::string& line : gtest_global::lines_of(r.out)) named += contains(line, "without its partner");
    EXPECT_EQ(named, 1u) << r.out;
    const pkdtest::PackedFile file = pkdtest::read_packed_file(dir.file("DATA.GFS"));
    ASSERT_TRUE(file.problems.empty()) << file.problems.front();
    ASSERT_EQ(file.periods.size(), 1u);
    EXPECT_TRUE(pkdtest::is_placeholder(*pkdtest::find(file.periods[0], "U10M", 0)));
    const pkdtest::Record* v10m = pkdtest::find(file.periods[0], "V10M", 0);
    ASSERT_NE(v10m, nullptr);
    EXPECT_TRUE(pkdtest::is_placeholder(*v10m));
    expect_turned(file.periods[0], "UWND", "VWND", gtest_global::level_index(1000));
}

// Without pre-writing a new data file ends after the last record written:
// the slots beyond it are not records of this run and are not read. (The
// run fails for its U10M, left out without its V10M.)
TEST(WindPass, ANewFileWithoutPrewritingIsNotAReadError) {
    pkdtest::TempDir dir;
    const auto r = gtest_global::run_fendrak({"-n15", "-z0", "-i" + fixture("gfs_winds.grib1")}, dir);
    EXPECT_EQ(r.exit_status, 1) << r.out;
    EXPECT_FALSE(contains(r.out, "Error ROTATE")) << r.out;
    const auto records = records_of(dir.file("DATA.GFS"));
    ASSERT_TRUE(records.count({"VWND", gtest_global::level_index(1000)}));
    EXPECT_FALSE(records.count({"VWND", gtest_global::level_index(500)}));
}

// The pass in-process, as the run ends it, on a small grid of its own.
class WindPassInProcess : public ::testing::Test {
protected:
    void SetUp() override { common::start_run(); }
    void TearDown() override { common::start_run(); }

    // A 12 by 12 Lambert grid with a surface line and one upper line of
    // the given identifiers; writes the fields named (the winds relative to
    // east and north), into a pre-written period or not.
    void write(const std::vector<std::string_view>& upper, const std::vector<std::string_view>& fields,
               bool prewrite = true) {
        packed::GridConfig c;
        c.model_type = "TEST";
        c.grid_number = 12;
        c.grids = {60, -80, 60, -80, 100, 0, 60, 6.5f, 6.5f, 60, -80, 0};
        c.nx = c.ny = 12;
        c.levels = {{0.0, 1, {"PRSS"}}, {500.0, 1, upper}};
        out.set_up("CFG_TEST", c);
        out.open_data_file();
        out.set_init_flag(prewrite ? 1 : 0);
        grid.grids = c.grids;
        std::vector<float> lat(144), lon(144);
        ASSERT_EQ(projection::mkgrid(grid, 12, 12, lat, lon), projection::MkgridStatus::ok);
        const std::vector<float> ten(144, 10.0f);
        for (std::string_view id : fields) {
            out.write(ten, id, 2, {4, 7, 23, 18, 0, 6},
                      common::is_wind(id) ? common::Orientation::earth : common::Orientation::as_written);
        }
    }

    pkdtest::TempDir dir;
    pkdtest::WorkingDirectory cwd{dir.path()};
    common::OutputFile out{"DATA.TEST"};
    common::RunStatus status;
    common::LoneComponents lone{common::Winds::turned, &status};
    projection::ConformalGrid grid;
};

TEST_F(WindPassInProcess, ARecordTheRunWroteThatCannotBeReadStops) {
    write({"UWND", "VWND"}, {"UWND", "VWND"}, /*prewrite=*/false);
    out.close_period();
    // Records: 2 index records, PRSS, UWND, VWND; the file cut after UWND.
    std::filesystem::resize_file("DATA.TEST", 4 * (144 + 50));
    const auto stop = pkdtest::stop_of([&] { common::turn_written_winds(out, grid.parmap, lone); });
    ASSERT_TRUE(stop);
    EXPECT_EQ(stop->kind(), platform::Stop::Kind::plain);
    EXPECT_EQ(stop->code(), 1);
    EXPECT_EQ(stop->lines(), std::vector<std::string>{"Error ROTATE: unable to read back record 5"});
}

// A U component followed by another variable: left out, its record the
// placeholder again, named once; the run fails. The other variable stays.
TEST_F(WindPassInProcess, AComponentWithoutItsPartnerIsLeftOut) {
    write({"UWND", "TEMP"}, {"UWND", "TEMP"});
    out.close_period();
    testing::internal::CaptureStdout();
    const auto turned = common::turn_written_winds(out, grid.parmap, lone);
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "*WARNING* wind component without its partner, left out: UWND level 500\n");
    EXPECT_TRUE(turned.empty());
    EXPECT_TRUE(status.failed());
    EXPECT_TRUE(out.earth_records().empty());
    out.finish();
    const pkdtest::PackedFile file = pkdtest::read_packed_file("DATA.TEST");
    ASSERT_TRUE(file.problems.empty()) << file.problems.front();
    const pkdtest::Record* u = pkdtest::find(file.periods[0], "UWND", 1);
    ASSERT_NE(u, nullptr);
    EXPECT_TRUE(pkdtest::is_placeholder(*u));
    EXPECT_EQ(file.periods[0].header.levels[1].vars[0], (std::pair<std::string, int>{"UWND", 0}));
    EXPECT_FALSE(pkdtest::is_placeholder(*pkdtest::find(file.periods[0], "TEMP", 1)));
}

TEST_F(WindPassInProcess, EachPairIsTurnedOnce) {
    write({"UWND", "VWND"}, {"UWND", "VWND"});
    out.close_period();
    testing::internal::CaptureStdout();
    const auto turned = common::turn_written_winds(out, grid.parmap, lone);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    ASSERT_EQ(turned.size(), 1u);
    EXPECT_EQ(turned[0].u, 4);
    EXPECT_EQ(turned[0].v, 5);
    // A second pass finds nothing left to turn.
    EXPECT_TRUE(common::turn_written_winds(out, grid.parmap, lone).empty());
    out.finish();
    const pkdtest::PackedFile file = pkdtest::read_packed_file("DATA.TEST");
    ASSERT_TRUE(file.problems.empty()) << file.problems.front();
    const auto u = pkdtest::unpack(*pkdtest::find(file.periods[0], "UWND", 1), 12, 12);
    const auto v = pkdtest::unpack(*pkdtest::find(file.periods[0], "VWND", 1), 12, 12);
    // Point (2, 11), north-west of the centre on a grid turned about 80 W:
    // the wind as cc2gxy turns it, once.
    const std::size_t k = 10 * 12 + 1;
    float ug = 0, vg = 0;
    projection::cc2gxy(grid.parmap, 2.0f, 11.0f, 10.0f, 10.0f, ug, vg);
    EXPECT_NEAR(u[k], ug, 0.05);
    EXPECT_NEAR(v[k], vg, 0.05);
}

}  // namespace
