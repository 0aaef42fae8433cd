// The one wind-pair rule: the table of pairs, the pairing of components by
// identifier and level whatever their order, a component without its
// partner left out or written as read by whether the program turns its
// winds, and the pass that turns written records.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "common/grid_values.h"
#include "common/output_file.h"
#include "common/run.h"
#include "common/run_status.h"
#include "common/wind_pairs.h"
#include "packed_reader.h"
#include "projection/conformal_grid.h"
#include "run_program.h"
#include "stops.h"

namespace {

constexpr int kNx = 12, kNy = 10;

// A 12 x 10 Lambert grid of grid_km, tangent at 45 N, centred on 100 W.
packed::GridConfig lambert_config(float grid_km, std::vector<packed::ConfigLevel> levels) {
    packed::GridConfig config;
    config.model_type = "TEST";
    config.grid_number = 7;
    config.grids = common::lambert_values({45.0f, -100.0f, 45.0f, -100.0f, grid_km, 45.0f},
                                          {6.0f, 5.0f, 45.0f, -100.0f});
    config.nx = kNx;
    config.ny = kNy;
    config.levels = std::move(levels);
    return config;
}

TEST(WindPairs, TheTableNamesEveryComponent) {
    struct Case {
        const char* id;
        bool wind;
        bool is_u;
        const char* partner;
    };
    for (const Case& c : {Case{"UWND", true, true, "VWND"}, Case{"VWND", true, false, "UWND"},
                          Case{"U10M", true, true, "V10M"}, Case{"V10M", true, false, "U10M"},
                          Case{"UMOF", true, true, "VMOF"}, Case{"VMOF", true, false, "UMOF"},
                          Case{"USTR", false, false, ""}, Case{"VVEL", false, false, ""}, Case{"TEMP", false, false, ""}}) {
        SCOPED_TRACE(c.id);
        const auto component = common::wind_component(c.id);
        EXPECT_EQ(component.has_value(), c.wind);
        if (component) {
            EXPECT_EQ(component->is_u, c.is_u);
        }
        EXPECT_EQ(common::partner(c.id), c.partner);
    }
}

TEST(WindPairs, ComponentsPairByIdentifierAndLevelInEitherOrder) {
    common::WindPairing<std::string> pairing;
    const auto u = *common::wind_component("UWND");
    const auto v = *common::wind_component("VWND");
    const auto v10 = *common::wind_component("V10M");
    EXPECT_FALSE(pairing.offer(u, 850, "u850").pair);
    EXPECT_FALSE(pairing.offer(v, 500, "v500").pair);     // another level: no pair
    EXPECT_FALSE(pairing.offer(v10, 850, "v10").pair);    // another pair: no pair
    auto first = pairing.offer(v, 850, "v850");
    ASSERT_TRUE(first.pair);
    EXPECT_EQ(*first.pair, std::make_pair(std::string("u850"), std::string("v850")));
    auto second = pairing.offer(u, 500, "u500");           // V came first
    ASSERT_TRUE(second.pair);
    EXPECT_EQ(*second.pair, std::make_pair(std::string("u500"), std::string("v500")));
    // The same component again displaces the one waiting.
    EXPECT_EQ(pairing.offer(v10, 850, "v10 again").displaced, std::optional<std::string>("v10"));
    EXPECT_EQ(pairing.drain(), std::vector<std::string>{"v10 again"});
    EXPECT_TRUE(pairing.empty());
}

// The rule for a component without its partner, by whether the program
// turns its winds: left out and the run failed, or written as read with the
// status untouched; each named once (identifier, level and the place of its
// message when known).
TEST(WindPairs, ALoneComponentIsLeftOutWhereWindsAreTurnedAndWrittenAsReadElsewhere) {
    struct Case {
        common::Winds winds;
        bool written;
        const char* said;
    };
    for (const Case& c :
         {Case{common::Winds::turned, false, "left out"}, Case{common::Winds::as_read, true, "written unrotated"}}) {
        SCOPED_TRACE(c.said);
        common::RunStatus status;
        common::LoneComponents lone(c.winds, &status);
        testing::internal::CaptureStdout();
        EXPECT_EQ(lone.write_as_read("UWND", "500"), c.written);
        EXPECT_EQ(lone.write_as_read("UWND", "500"), c.written);
        EXPECT_EQ(lone.write_as_read("UWND", "850", "file a.grib1 byte offset 1200"), c.written);
        EXPECT_EQ(lone.write_as_read("UWND", "850", "file a.grib1 byte offset 1200"), c.written);
        EXPECT_EQ(lone.write_as_read("UWND", "850", "file b.grib1 byte offset 0"), c.written);
        EXPECT_EQ(lone.write_as_read("V10M", "500"), c.written);
        const std::string warning = std::string("*WARNING* wind component without its partner, ") + c.said + ": ";
        EXPECT_EQ(testing::internal::GetCapturedStdout(),
                  warning + "UWND level 500\n" + warning + "UWND level 850 file a.grib1 byte offset 1200\n" + warning +
                      "UWND level 850 file b.grib1 byte offset 0\n" + warning + "V10M level 500\n");
        EXPECT_EQ(lone.named(), 4u);
        EXPECT_EQ(status.failed(), !c.written);
        EXPECT_EQ(status.end(), c.written ? 0 : 1);
    }
}

// The pass over written records: pairs of one level line and period are
// turned as the projection turns them in memory, their checksums put into
// the header; a component without its partner is named with the place of
// its message and, where winds are turned, takes back the placeholder of a
// pre-written period, which the reader takes for a missing field (checksum
// 0 in the header); where they are not, it stays as written.
TEST(WindPairs, WrittenPairsAreTurnedAndTheLoneOnesSettledByTheRule) {
    for (const common::Winds winds : {common::Winds::turned, common::Winds::as_read}) {
        const bool turned_winds = winds == common::Winds::turned;
        SCOPED_TRACE(turned_winds ? "winds turned" : "winds as read");
        common::start_run();
        pkdtest::TempDir dir;
        constexpr int nx = kNx, ny = kNy;
        const packed::GridConfig config = lambert_config(
            100.0f, {{0.0, 1, {"U10M", "V10M", "PRSS"}}, {850.0, 1, {"UWND", "VWND"}}, {500.0, 1, {"UWND", "VWND"}}});
        projection::ConformalGrid grid;
        grid.grids = config.grids;
        std::vector<float> tlat(nx * ny), tlon(nx * ny);
        ASSERT_EQ(projection::mkgrid(grid, nx, ny, tlat, tlon), projection::MkgridStatus::ok);

        std::vector<float> east(nx * ny, 10.0f), north(nx * ny, 0.0f);
        const common::FieldTime time{9, 1, 2, 0, 0, 6};
        common::OutputFile out(dir.file("DATA.TEST"));
        out.set_up(dir.file("CFG_TEST"), config);
        out.open_data_file();
        for (int period = 0; period < 2; ++period) {
            common::FieldTime t = time;
            t.hour = 6 * period;
            const std::string at = "file in" + std::to_string(period) + ".grib1 byte offset ";
            out.write(east, "UWND", 2, t, common::Orientation::earth);
            out.write(north, "VWND", 2, t, common::Orientation::earth);
            out.write(east, "UWND", 3, t, common::Orientation::earth, common::WriteKind::new_field, at + "300");
            out.write(north, "VWND", 3, t, common::Orientation::as_written);  // turned already: not a partner
            out.write(east, "U10M", 1, t, common::Orientation::earth);
            out.write(east, "PRSS", 1, t);
            out.close_period();
        }
        common::RunStatus status;
        common::LoneComponents lone(winds, &status);
        testing::internal::CaptureStdout();
        const std::vector<common::TurnedPair> turned = common::turn_written_winds(out, grid.parmap, lone);
        const std::string said = testing::internal::GetCapturedStdout();
        out.finish();

        ASSERT_EQ(turned.size(), 2u);  // UWND/VWND 850 of each period
        EXPECT_EQ(turned[0].level, 2);
        const std::string warning = std::string("*WARNING* wind component without its partner, ") +
                                    (turned_winds ? "left out" : "written unrotated") + ": ";
        // In record order, each named once.
        EXPECT_EQ(said, warning + "U10M level 0\n" + warning + "UWND level 500 file in0.grib1 byte offset 300\n" +
                            warning + "UWND level 500 file in1.grib1 byte offset 300\n");
        EXPECT_EQ(status.end(), turned_winds ? 1 : 0);

        std::vector<float> u = east, v = north;
        projection::rotate_to_grid(grid.parmap, nx, ny, u, v);
        const pkdtest::PackedFile file = pkdtest::read_packed_file(dir.file("DATA.TEST"));
        ASSERT_TRUE(file.problems.empty()) << file.problems.front();
        ASSERT_EQ(file.periods.size(), 2u);
        for (const pkdtest::Period& period : file.periods) {
            const std::vector<float> u850 = pkdtest::unpack(*pkdtest::find(period, "UWND", 1), nx, ny);
            const std::vector<float> v850 = pkdtest::unpack(*pkdtest::find(period, "VWND", 1), nx, ny);
            for (std::size_t k = 0; k < u850.size(); k += 17) {
                EXPECT_NEAR(u850[k], u[k], 0.1f);
                EXPECT_NEAR(v850[k], v[k], 0.1f);
            }
            // Turned somewhere: the grid's axes are not east and north off the central meridian.
            EXPECT_GT(std::fabs(v850[0]), 0.5f);
            for (const auto& [id, level] : {std::make_pair("UWND", 2), std::make_pair("U10M", 0)}) {
                const pkdtest::Record& r = *pkdtest::find(period, id, level);
                EXPECT_EQ(pkdtest::is_placeholder(r), turned_winds) << id;
                if (turned_winds) {
                    // The placeholder of a pre-written period, under the period's date.
                    EXPECT_EQ(r.label.text.substr(0, 18), period.index_records[0].label.text.substr(0, 8) + "-1 " +
                                                              std::to_string(level) + " 7" + id);
                    EXPECT_EQ(period.header.levels[static_cast<std::size_t>(level)].vars[0].second, 0);
                } else {
                    for (float x : pkdtest::unpack(r, nx, ny)) ASSERT_NEAR(x, 10.0f, 0.1f) << id;
                }
            }
            EXPECT_FALSE(pkdtest::is_placeholder(*pkdtest::find(period, "PRSS", 0)));
        }
        EXPECT_EQ(out.earth_records().size(), turned_winds ? 0u : 4u);  // the lone components of each period
    }
}

// Points flagged as beyond the pole take, once the others are turned, the
// turned wind of the nearest other point: here the flagged corner block of a
// grid whose turn differs from point to point.
TEST(WindPairs, PointsBeyondThePoleTakeTheTurnedWindOfTheNearestOtherPoint) {
    common::start_run();
    pkdtest::TempDir dir;
    constexpr int nx = kNx, ny = kNy;
    const packed::GridConfig config = lambert_config(400.0f, {{0.0, 1, {"PRSS"}}, {850.0, 1, {"UWND", "VWND"}}});
    projection::ConformalGrid grid;
    grid.grids = config.grids;
    std::vector<float> tlat(nx * ny), tlon(nx * ny);
    ASSERT_EQ(projection::mkgrid(grid, nx, ny, tlat, tlon), projection::MkgridStatus::ok);

    // Flagged: columns 9 to 12 of rows 7 to 10.
    const auto flags = std::make_unique<bool[]>(nx * ny);
    for (int j = 7; j <= ny; ++j) {
        for (int i = 9; i <= nx; ++i) flags[static_cast<std::size_t>((j - 1) * nx + i - 1)] = true;
    }
    std::vector<float> east(nx * ny, 10.0f), north(nx * ny, 0.0f);
    common::OutputFile out(dir.file("DATA.TEST"));
    out.set_up(dir.file("CFG_TEST"), config);
    out.open_data_file();
    out.write(east, "UWND", 2, {9, 1, 2, 0, 0, 6}, common::Orientation::earth);
    out.write(north, "VWND", 2, {9, 1, 2, 0, 0, 6}, common::Orientation::earth);
    out.close_period();
    common::RunStatus status;
    common::LoneComponents lone(common::Winds::turned, &status);
    ASSERT_EQ(common::turn_written_winds(out, grid.parmap, lone, {flags.get(), nx * ny}).size(), 1u);
    out.finish();

    std::vector<float> u = east, v = north;
    projection::rotate_to_grid(grid.parmap, nx, ny, u, v);
    const pkdtest::PackedFile file = pkdtest::read_packed_file(dir.file("DATA.TEST"));
    ASSERT_EQ(file.periods.size(), 1u);
    const std::vector<float> gu = pkdtest::unpack(*pkdtest::find(file.periods[0], "UWND", 1), nx, ny);
    const std::vector<float> gv = pkdtest::unpack(*pkdtest::find(file.periods[0], "VWND", 1), nx, ny);
    for (int j = 1; j <= ny; ++j) {
        for (int i = 1; i <= nx; ++i) {
            const std::size_t k = static_cast<std::size_t>((j - 1) * nx + i - 1);
            // The block's nearest other point: across its west edge, or
            // across its south edge where that is nearer.
            const int from_i = !flags[k] ? i : (i - 8 <= j - 6 ? 8 : i);
            const int from_j = !flags[k] ? j : (i - 8 <= j - 6 ? j : 6);
            const auto from = static_cast<std::size_t>((from_j - 1) * nx + from_i - 1);
            EXPECT_NEAR(gu[k], u[from], 0.1f) << i << " " << j;
            EXPECT_NEAR(gv[k], v[from], 0.1f) << i << " " << j;
        }
    }
    // The flagged corner is not turned at its own place.
    EXPECT_GT(std::fabs(v[static_cast<std::size_t>(ny * nx - 1)] - gv[static_cast<std::size_t>(ny * nx - 1)]), 0.5f);
}

// A stop after records were written relative to east and north: the output's
// end (abandon) runs the owner's pass once, or puts the placeholders back
// where there is no pass or the pass fails, and names them in one line.
class WindsAtAStop : public ::testing::Test {
protected:
    void SetUp() override {
        common::start_run();
        grid.grids = config.grids;
        std::vector<float> tlat(kNx * kNy), tlon(kNx * kNy);
        ASSERT_EQ(projection::mkgrid(grid, kNx, kNy, tlat, tlon), projection::MkgridStatus::ok);
    }
    void TearDown() override { common::start_run(); }

    // Records 3 U10M, 4 V10M, 6 UWND, 7 VWND after the two index records,
    // written relative to east and north with their messages' places, and
    // record 5 PRSS as it came; pre-written or not.
    void write(common::OutputFile& out, bool prewrite) {
        out.set_up(dir.file("CFG_TEST"), config);
        out.open_data_file();
        out.set_init_flag(prewrite ? 1 : 0);
        const common::FieldTime t{9, 1, 2, 0, 0, 6};
        const auto earth = common::Orientation::earth;
        const auto kind = common::WriteKind::new_field;
        out.write(east, "U10M", 1, t, earth, kind, "file in.grib1 byte offset 0");
        out.write(north, "V10M", 1, t, earth, kind, "file in.grib1 byte offset 100");
        out.write(east, "UWND", 2, t, earth, kind, "file in.grib1 byte offset 200");
        out.write(north, "VWND", 2, t, earth, kind, "file in.grib1 byte offset 300");
        out.write(east, "PRSS", 1, t);
    }

    // The pass a run gives its output.
    std::function<void(common::RunStatus&)> pass(common::OutputFile& out) {
        return [this, &out](common::RunStatus& status) {
            ++passes;
            common::LoneComponents lone(common::Winds::turned, &status);
            common::turn_written_winds(out, grid.parmap, lone);
        };
    }

    const packed::GridConfig config =
        lambert_config(100.0f, {{0.0, 1, {"U10M", "V10M", "PRSS"}}, {850.0, 1, {"UWND", "VWND"}}});
    pkdtest::TempDir dir;
    projection::ConformalGrid grid;
    std::vector<float> east = std::vector<float>(kNx * kNy, 10.0f), north = std::vector<float>(kNx * kNy, 0.0f);
    int passes = 0;
};

// With no pass, every component written takes back its placeholder
// (checksum 0 in the header), named in one line; the other fields stay.
TEST_F(WindsAtAStop, WithoutAPassThePlaceholdersArePutBack) {
    testing::internal::CaptureStdout();
    {
        common::OutputFile out(dir.file("DATA.TEST"));
        write(out, /*prewrite=*/true);
    }  // a stop: the output abandoned
    const std::string said = testing::internal::GetCapturedStdout();
    EXPECT_TRUE(said.ends_with(
        "*WARNING* wind components not turned to the grid's axes, put back to placeholders: "
        "U10M level 0 file in.grib1 byte offset 0; V10M level 0 file in.grib1 byte offset 100; "
        "UWND level 850 file in.grib1 byte offset 200; VWND level 850 file in.grib1 byte offset 300\n"))
        << said;
    const pkdtest::PackedFile file = pkdtest::read_packed_file(dir.file("DATA.TEST"));
    ASSERT_TRUE(file.problems.empty()) << file.problems.front();
    ASSERT_EQ(file.periods.size(), 1u);
    const pkdtest::Period& period = file.periods[0];
    for (const auto& [id, level] : {std::pair{"U10M", 0}, {"V10M", 0}, {"UWND", 1}, {"VWND", 1}}) {
        const pkdtest::Record* r = pkdtest::find(period, id, level);
        ASSERT_NE(r, nullptr) << id;
        EXPECT_TRUE(pkdtest::is_placeholder(*r)) << id;
        // As a pre-written period holds it, under the period's date.
        EXPECT_EQ(r->label.text.substr(0, 18), period.index_records[0].label.text.substr(0, 8) + "-1 " +
                                                   std::to_string(level) + " 7" + id);
    }
    EXPECT_EQ(period.header.levels[0].vars[0], (std::pair<std::string, int>{"U10M", 0}));
    EXPECT_EQ(period.header.levels[1].vars[1], (std::pair<std::string, int>{"VWND", 0}));
    EXPECT_FALSE(pkdtest::is_placeholder(*pkdtest::find(period, "PRSS", 0)));
}

// The pass at a stop: run once, the pairs turned, nothing put back.
TEST_F(WindsAtAStop, ThePassRunsOnceAtTheStop) {
    {
        common::OutputFile out(dir.file("DATA.TEST"));
        out.set_earth_pass(pass(out));
        write(out, /*prewrite=*/false);
        testing::internal::CaptureStdout();
        out.abandon();
        out.abandon();
    }
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    EXPECT_EQ(passes, 1);
    const pkdtest::PackedFile file = pkdtest::read_packed_file(dir.file("DATA.TEST"));
    ASSERT_TRUE(file.problems.empty()) << file.problems.front();
    std::vector<float> u = east, v = north;
    projection::rotate_to_grid(grid.parmap, kNx, kNy, u, v);
    for (const auto& [u_id, v_id, level] : {std::tuple{"U10M", "V10M", 0}, {"UWND", "VWND", 1}}) {
        const std::vector<float> gu = pkdtest::unpack(*pkdtest::find(file.periods[0], u_id, level), kNx, kNy);
        const std::vector<float> gv = pkdtest::unpack(*pkdtest::find(file.periods[0], v_id, level), kNx, kNy);
        for (std::size_t k = 0; k < gu.size(); ++k) {
            ASSERT_NEAR(gu[k], u[k], 0.1f) << u_id << " " << k;
            ASSERT_NEAR(gv[k], v[k], 0.1f) << v_id << " " << k;
        }
    }
}

// A pass that fails half-way (a record it cannot read back): the pair it
// turned keeps its new checksums in the header; the pass is not run again,
// and the pair it could not turn takes back its placeholders, named.
TEST_F(WindsAtAStop, APassThatFailsLeavesTheRestAsPlaceholders) {
    common::RunStatus status;
    {
        common::OutputFile out(dir.file("DATA.TEST"));
        out.set_earth_pass(pass(out));
        write(out, /*prewrite=*/false);
        testing::internal::CaptureStdout();
        out.close_period();
        // The file cut after record 6 (UWND): VWND cannot be read back.
        std::filesystem::resize_file(dir.file("DATA.TEST"), 6 * (kNx * kNy + 50));
        const auto stop = pkdtest::stop_of([&] { out.turn_earth_records(status); });
        EXPECT_TRUE(stop);
        if (stop) {
            EXPECT_EQ(stop->lines(), std::vector<std::string>{"Error ROTATE: unable to read back record 7"});
        }
    }  // the stop ends the run
    const std::string said = testing::internal::GetCapturedStdout();
    EXPECT_EQ(said,
              "*WARNING* wind components not turned to the grid's axes, put back to placeholders: "
              "UWND level 850 file in.grib1 byte offset 200; VWND level 850 file in.grib1 byte offset 300\n");
    EXPECT_EQ(passes, 1);
    const pkdtest::PackedFile file = pkdtest::read_packed_file(dir.file("DATA.TEST"));
    ASSERT_TRUE(file.problems.empty()) << file.problems.front();
    ASSERT_EQ(file.periods.size(), 1u);
    EXPECT_TRUE(pkdtest::is_placeholder(*pkdtest::find(file.periods[0], "UWND", 1)));
    EXPECT_TRUE(pkdtest::is_placeholder(*pkdtest::find(file.periods[0], "VWND", 1)));
    std::vector<float> u = east, v = north;
    projection::rotate_to_grid(grid.parmap, kNx, kNy, u, v);
    const std::vector<float> gu = pkdtest::unpack(*pkdtest::find(file.periods[0], "U10M", 0), kNx, kNy);
    const std::vector<float> gv = pkdtest::unpack(*pkdtest::find(file.periods[0], "V10M", 0), kNx, kNy);
    for (std::size_t k = 0; k < gu.size(); ++k) {
        ASSERT_NEAR(gu[k], u[k], 0.1f) << k;
        ASSERT_NEAR(gv[k], v[k], 0.1f) << k;
    }
}

}  // namespace
