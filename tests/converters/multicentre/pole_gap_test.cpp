// dastrin's default conformal grid (-g0: 100 by 100 points of 100 km,
// Lambert tangent at 60 N on 80 W) reaches beyond the pole: its 78 points in
// the gap of the unrolled cone take every field, winds once turned, from the
// nearest point on the earth, and one warning line counts them. A Lambert
// grid inside 80 N has no such point and no line.
#include <cmath>
#include <filesystem>
#include <memory>
#include <utility>
#include <vector>

#include "dastrin_test.h"
#include "nearest_valid.h"
#include "platform/units.h"
#include "projection/conformal_grid.h"

namespace {

using dastrintest::DastrinTest;

constexpr const char* kWarning =
    "*WARNING* 78 output points lie beyond the pole, in no place on the earth; filled from the nearest valid point";

class DastrinPoleGap : public DastrinTest {
protected:
    void SetUp() override {
        DastrinTest::SetUp();
        copy("uniform_winds.grib1");
        copy("paired_winds.grib1");
    }

    // The points beyond the pole of the run's grid, each with the point it
    // takes.
    std::vector<std::pair<std::size_t, std::size_t>> filled(const std::vector<std::string>& options, int n) {
        projection::Parmap parmap{};
        {
            const auto r = set_up(options);
            parmap = r->state().output.setup.parmap;
        }
        platform::units().close_all();
        std::filesystem::remove(dir.file("DATA.PKD"));
        std::filesystem::remove(dir.file("MESSAGE"));
        const std::size_t points = static_cast<std::size_t>(n) * static_cast<std::size_t>(n);
        const auto beyond = std::make_unique<bool[]>(points);
        projection::beyond_pole_points(parmap, n, n, {beyond.get(), points});
        const auto index = [&](int i, int j) { return static_cast<std::size_t>((j - 1) * n + (i - 1)); };
        std::vector<std::pair<std::size_t, std::size_t>> out;
        for (int j = 1; j <= n; ++j) {
            for (int i = 1; i <= n; ++i) {
                if (!beyond[index(i, j)]) continue;
                const auto from = pkdtest::nearest_valid(n, n, i, j, [&](int ii, int jj) { return !beyond[index(ii, jj)]; });
                EXPECT_TRUE(from.has_value());
                if (from) out.emplace_back(index(i, j), index(from->first, from->second));
            }
        }
        return out;
    }

    // Every field of the run's data file holds at each point beyond the pole
    // the value of the point it takes (winds as turned there).
    void expect_filled(const std::vector<std::pair<std::size_t, std::size_t>>& points) const {
        const pkdtest::PackedFile file = data_file();
        ASSERT_FALSE(file.periods.empty());
        int fields = 0, winds = 0;
        for (const pkdtest::Period& period : file.periods) {
            for (const pkdtest::Record& r : period.data_records) {
                if (pkdtest::is_placeholder(r)) continue;
                ++fields;
                winds += r.label.id[0] == 'U' || r.label.id[0] == 'V';
                const std::vector<float> v = pkdtest::unpack(r, 100, 100);
                int far = 0;
                for (const auto& [p, q] : points) {
                    far += std::fabs(v[p] - v[q]) > 2 * dastrintest::packing_tolerance(r, v[q]);
                }
                EXPECT_EQ(far, 0) << r.label.text;
            }
        }
        EXPECT_GT(fields, 0);
        EXPECT_GT(winds, 0);
    }
};

// Winds turned by the pass after the last period (uniform_winds: each V
// comes after another field) and during the extraction (paired_winds: V
// right after its U).
TEST_F(DastrinPoleGap, DefaultConformalGridFillsItsPointsBeyondThePole) {
    for (const char* fixture : {"uniform_winds.grib1", "paired_winds.grib1"}) {
        SCOPED_TRACE(fixture);
        const std::vector<std::string> options{std::string("-i") + fixture, "-g0"};
        const auto points = filled(options, 100);
        EXPECT_EQ(points.size(), 78u);
        const auto outcome = run(options);
        ASSERT_FALSE(outcome.stop) << outcome.stop->lines().front();
        EXPECT_EQ(logged_count(kWarning), 1);
        EXPECT_EQ(logged_count("Wind rotation during read set true"),
                  std::string(fixture) == "paired_winds.grib1" ? 1 : 0);
        expect_filled(points);
        platform::units().close_all();
        for (const char* f : {"DATA.PKD", "MESSAGE", "CFG_PKD", "PKDTIME", "CFG_GRIB"}) {
            std::filesystem::remove(dir.file(f));
        }
    }
}

TEST_F(DastrinPoleGap, LambertGridInside80NorthHasNone) {
    const std::vector<std::string> options{"-iuniform_winds.grib1", "-g0", "-y45", "-x10", "-d300", "-n20"};
    EXPECT_TRUE(filled(options, 20).empty());
    const auto outcome = run(options);
    ASSERT_FALSE(outcome.stop) << outcome.stop->lines().front();
    for (const std::string& line : lines("MESSAGE")) EXPECT_EQ(line.find("beyond the pole"), std::string::npos) << line;
}

}  // namespace
