// The period pre-writer on its own: how many records it writes, where the
// index slots end, and every label and data byte, for both placeholder
// namings and for grids around the header length.
#include <gtest/gtest.h>

#include <numeric>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "packed/packed.h"
#include "platform/process.h"
#include "platform/units.h"
#include "regional_helpers.h"

namespace {

constexpr int kUnit = 77;  // no grid is set up on it: the header length decides

struct PrewriteCase {
    std::string name;
    int nxy;
    std::vector<int> counts;           // variables per level line
    std::vector<std::string_view> surface;  // names of the surface placeholders
    int index_records;
};

// The surface count comes first, followed by upper repeated once for each upper level line.
std::vector<int> counts(int surface, int upper, int upper_lines) {
    std::vector<int> out{surface};
    out.insert(out.end(), static_cast<std::size_t>(upper_lines), upper);
    return out;
}

void PrintTo(const PrewriteCase& c, std::ostream* os) { *os << c.name; }

class Datini : public ::testing::TestWithParam<PrewriteCase> {};

TEST_P(Datini, WritesOnePeriodOfPlaceholders) {
    const PrewriteCase& c = GetParam();
    pkdtest::TempDir dir;
    const std::string path = dir.file("DATA.TEST");
    // Each record holds a 50-byte label followed by one byte per grid point, so the direct file's
    // record length is nxy + 50.
    auto file = platform::DirectFile::open(path, static_cast<std::size_t>(c.nxy) + 50,
                                           platform::DirectFile::Access::ReadWrite);
    ASSERT_TRUE(file);
    platform::units().attach(kUnit, std::move(file));
    // The work array is given seven bytes more than the grid needs; one byte fewer than the grid
    // makes datini stop, as WorkArraySmallerThanTheGridStops shows.
    std::vector<std::uint8_t> cvar(static_cast<std::size_t>(c.nxy) + 7, 0);
    packed::datini(kUnit, cvar, c.nxy, static_cast<int>(c.counts.size()), c.counts, 99, 10, 7, 1, 6, c.surface);
    // The unit is closed before read_records opens the file by its path, which also frees kUnit
    // for the next case.
    ASSERT_TRUE(platform::units().close(kUnit));

    const auto records = regtest::read_records(path, c.nxy);
    const int data = std::accumulate(c.counts.begin(), c.counts.end(), 0);
    // The file holds the index records first, then one placeholder for each variable of each level
    // line. For example, counts(17, 6, 24) gives 17 + 24 × 6 = 161 data records.
    ASSERT_EQ(static_cast<int>(records.size()), c.index_records + data);
    std::size_t n = 0;
    // n walks the records in file order, so the calls below must follow that order: index records,
    // then level lines in turn.
    auto expect = [&](int level, std::string_view id) {
        const regtest::RawRecord& r = records.at(n++);
        SCOPED_TRACE("record " + std::to_string(r.number));
        // The level is written in a two-character field, so levels below 10 get a leading space.
        // The fields after the "-" come from the 10, 7, 1, 6 and 99 passed to datini.
        EXPECT_EQ(r.label.text, "10 7 1 6-1" + std::string(level < 10 ? " " : "") + std::to_string(level) + "99" +
                                    std::string(id) + "   0 0.0000000E+00 0.0000000E+00");
        EXPECT_TRUE(regtest::is_blank_placeholder(r));
    };
    for (int i = 0; i < c.index_records; ++i) expect(0, "NULL");
    for (std::size_t l = 0; l < c.counts.size(); ++l) {
        for (int k = 0; k < c.counts[l]; ++k) {
            // Only the first level line takes names, and only for as many of its variables as
            // there are surface names; every other placeholder is named NULL.
            const bool named = l == 0 && static_cast<std::size_t>(k) < c.surface.size();
            expect(static_cast<int>(l), named ? c.surface[static_cast<std::size_t>(k)] : "NULL");
        }
    }
}

// The 17 names fill the whole surface line of counts(17, 6, 24).
const std::vector<std::string_view> kMm5Surface{"MSLP", "T02M", "TPP3", "RH2M", "U10M", "V10M",
                                                "PRSS", "CSNO", "CICE", "CFZR", "CRAI", "VSBY",
                                                "PTYP", "TCLD", "SHGT", "PBLH", "SHTF"};

// Header lengths: 1596 (17 / 24 x 6), 1316 (10 / 20 x 6), 836 (6 / 14 x 5).
INSTANTIATE_TEST_SUITE_P(
    Grids, Datini,
    ::testing::Values(PrewriteCase{"NamedSurfaceOneIndexRecord", 1640, counts(17, 6, 24), kMm5Surface, 1},
                      PrewriteCase{"NamedSurfaceFiveIndexRecords", 320, counts(17, 6, 24), kMm5Surface, 5},
                      PrewriteCase{"UnnamedOneIndexRecord", 1332, counts(10, 6, 20), {}, 1},
                      PrewriteCase{"UnnamedFiveIndexRecords", 320, counts(10, 6, 20), {}, 5},
                      PrewriteCase{"PointsOneMoreThanTheHeader", 837, counts(6, 5, 14), {}, 1},
                      PrewriteCase{"PointsAsManyAsTheHeader", 836, counts(6, 5, 14), {}, 2}),
    [](const auto& info) { return info.param.name; });

// A work array one byte short of the grid.
void prewrite_with_short_work_array(const std::string& path) {
    // The record length 150 is the grid's 100 points plus the 50-byte label.
    platform::units().attach(kUnit, platform::DirectFile::open(path, 150, platform::DirectFile::Access::ReadWrite));
    std::vector<std::uint8_t> cvar(99);
    const std::vector<int> nvar{1, 1};
    packed::datini(kUnit, cvar, 100, 2, nvar, 99, 10, 7, 1, 6);
}

TEST(Datini, WorkArraySmallerThanTheGridStops) {
    pkdtest::TempDir dir;
    // datini is expected to stop with a platform::Stop; if it returns instead, FAIL reports it.
    try {
        prewrite_with_short_work_array(dir.file("DATA.TEST"));
        FAIL() << "no stop";
    } catch (const platform::Stop& stop) {
        EXPECT_EQ(stop.kind(), platform::Stop::Kind::plain);
        EXPECT_EQ(stop.code(), 1);
        ASSERT_EQ(stop.lines().size(), 1u);
        EXPECT_EQ(stop.lines()[0], "*ERROR* datini: work array of 99 bytes for 100 points");
    }
    // close_all runs after the catch because the stop leaves kUnit attached.
    platform::units().close_all();
}

}  // namespace
