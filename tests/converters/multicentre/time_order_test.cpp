// Files whose messages are not in time order, as a centre's archive writes
// them (all U winds of every step, then all V winds): the periods are the
// valid times of the primary file's wanted messages, each with the messages
// of its time from every file wherever they stand, and a file in time order
// gives the same file as before. Also the first octets of a message as the
// run reads them before any message is read whole.
#include <algorithm>
#include <array>
#include <filesystem>

#include "dastrin_test.h"
#include "grib/record_scan.h"
#include "grib_files.h"
#include "time_index.h"

namespace {

using dastrintest::DastrinTest;

const std::vector<std::string> kSteps{"24031506", "24031512", "24031518", "24031600"};

// What a run leaves that the order of the messages must not change.
struct Output {
    int status = 0;
    std::vector<std::string> times, configuration;
    std::string data;
};

class DastrinTimeOrder : public DastrinTest {
protected:
    void SetUp() override {
        DastrinTest::SetUp();
        for (const char* f : {"steps_by_variable.grib1", "steps_in_time_order.grib1", "surface_by_variable.grib1",
                              "surface_in_time_order.grib1"}) {
            copy(f);
        }
    }
    // A run in a folder without the output files of another; one given -q1
    // after a run of the same files without it, which saves the analysis.
    Output output(const std::vector<std::string>& arguments) {
        for (const char* name : {"DATA.PKD", "PKDTIME", "CFG_PKD", "CFG_GRIB"}) std::filesystem::remove(dir.file(name));
        if (std::find(arguments.begin(), arguments.end(), "-q1") != arguments.end()) {
            std::vector<std::string> analysing = arguments;
            std::erase(analysing, "-q1");
            EXPECT_EQ(run(analysing).status, 0);
            std::filesystem::remove(dir.file("DATA.PKD"));
        }
        const auto outcome = run(arguments);
        EXPECT_FALSE(outcome.stop) << (outcome.stop ? outcome.stop->what() : "");
        return {outcome.status, lines("PKDTIME"), lines("CFG_PKD"), pkdtest::read_file(dir.file("DATA.PKD"))};
    }
};

struct Files {
    std::string name;
    std::vector<std::string> by_variable, in_time_order;  // the same messages, the files in each order
};

void PrintTo(const Files& c, std::ostream* os) { *os << c.name; }

class DastrinFilesOutOfOrder : public DastrinTimeOrder, public ::testing::WithParamInterface<Files> {};

// Same periods, dates and records, byte for byte, as the same messages in
// time order (on the input grid, where no wind is turned).
TEST_P(DastrinFilesOutOfOrder, SamePeriodsDatesAndRecordsAsInTimeOrder) {
    const Files& c = GetParam();
    const Output ordered = output(c.in_time_order);
    ASSERT_EQ(ordered.status, 0);
    ASSERT_EQ(ordered.times, kSteps);
    const Output by_variable = output(c.by_variable);
    EXPECT_EQ(by_variable.status, 0);
    EXPECT_EQ(by_variable.times, ordered.times);
    EXPECT_EQ(by_variable.configuration, ordered.configuration);
    EXPECT_EQ(by_variable.data, ordered.data);

    const pkdtest::PackedFile file = data_file();
    EXPECT_TRUE(file.problems.empty()) << ::testing::PrintToString(file.problems);
    ASSERT_EQ(file.periods.size(), kSteps.size());
    for (std::size_t p = 0; p < kSteps.size(); ++p) {
        // Every field of the period at its own valid time and forecast hour.
        for (const pkdtest::Record& r : file.periods[p].data_records) {
            if (pkdtest::is_placeholder(r)) continue;
            EXPECT_EQ(r.label.day * 24 + r.label.hour, 15 * 24 + 6 * static_cast<int>(p + 1)) << r.label.text;
            EXPECT_EQ(r.label.forecast_hour, 6 * static_cast<int>(p + 1)) << r.label.text;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(
    Files, DastrinFilesOutOfOrder,
    ::testing::Values(Files{"Primary", {"-isteps_by_variable.grib1"}, {"-isteps_in_time_order.grib1"}},
                      Files{"Supplemental",
                            {"-isteps_in_time_order.grib1", "-ssurface_by_variable.grib1"},
                            {"-isteps_in_time_order.grib1", "-ssurface_in_time_order.grib1"}},
                      Files{"Both",
                            {"-isteps_by_variable.grib1", "-ssurface_by_variable.grib1"},
                            {"-isteps_in_time_order.grib1", "-ssurface_in_time_order.grib1"}},
                      // The saved analysis of the run before: the order is
                      // learnt again from the files.
                      Files{"SavedAnalysis",
                            {"-isteps_by_variable.grib1", "-ssurface_by_variable.grib1", "-q1"},
                            {"-isteps_in_time_order.grib1", "-ssurface_in_time_order.grib1", "-q1"}}),
    [](const auto& info) { return info.param.name; });

// The analysis reads a primary file out of time order to its end for the
// messages of the times before its fourth: the V winds, which come after
// messages of the fourth time, are found (the file in time order ends its
// analysis at its fourth time and finds them before it).
TEST_F(DastrinTimeOrder, TheAnalysisReadsAFileOutOfTimeOrderWhole) {
    ASSERT_EQ(run({"-isteps_by_variable.grib1"}).status, 0);
    EXPECT_EQ(lines("CFG_PKD").at(19).substr(20), "1000.0  3 HGTS UWND VWND");
    EXPECT_TRUE(logged("Data not time ordered:  24 3 15 6"));
    EXPECT_TRUE(logged("Messages not in time order, taken by valid time from:  steps_by_variable.grib1"));

    ASSERT_EQ(run({"-isteps_in_time_order.grib1"}).status, 0);
    EXPECT_EQ(lines("CFG_PKD").at(19).substr(20), "1000.0  3 HGTS UWND VWND");
    EXPECT_FALSE(logged("Data not time ordered"));
    EXPECT_FALSE(logged("Messages not in time order"));
}

// A supplemental file's messages at a time the primary file lacks are said
// to be skipped, and those after its last period said to be left, in
// either order.
TEST_F(DastrinTimeOrder, SupplementalMessagesOfOtherTimesAreSaid) {
    for (const char* supplemental : {"-ssurface_in_time_order.grib1", "-ssurface_by_variable.grib1"}) {
        SCOPED_TRACE(supplemental);
        ASSERT_EQ(run({"-isteps_in_time_order.grib1", supplemental}).status, 0);
        EXPECT_EQ(logged_count("Supplemental message at a time the primary file lacks, skipped:  24 3 15 3 T02M level 0"),
                  1);
        EXPECT_EQ(logged_count("Supplemental message at a time the primary file lacks, skipped:  24 3 15 3 DP2M level 0"),
                  1);
        EXPECT_EQ(logged_count("Messages after the last period not converted from:  " +
                               std::string(supplemental).substr(2)),
                  1);
    }
}

// -t counts the periods from the earliest valid time.
TEST_F(DastrinTimeOrder, PeriodBudgetFromTheEarliestTime) {
    const Output first_two = output({"-isteps_by_variable.grib1", "-t2"});
    EXPECT_EQ(first_two.status, 0);
    EXPECT_EQ(first_two.times, (std::vector<std::string>{"24031506", "24031512"}));
    const Output ordered = output({"-isteps_in_time_order.grib1", "-t2"});
    EXPECT_EQ(first_two.data, ordered.data);
}

// On a conformal grid the winds of a file out of order are written
// relative to east and north and turned after the run; they match the
// winds of the file in time order, turned as they are read, within the
// packing of the records.
TEST_F(DastrinTimeOrder, WindsTurnedToTheGridInEitherOrder) {
    const std::vector<std::string> grid{"-g0", "-y40", "-x25", "-d120", "-n20:15"};
    auto with = [&](const std::string& input) {
        std::vector<std::string> a{"-i" + input};
        a.insert(a.end(), grid.begin(), grid.end());
        return a;
    };
    pkdtest::write_file(dir.file("DATA.PKD"), output(with("steps_in_time_order.grib1")).data);
    const pkdtest::PackedFile ordered = data_file();
    pkdtest::write_file(dir.file("DATA.PKD"), output(with("steps_by_variable.grib1")).data);
    const pkdtest::PackedFile by_variable = data_file();
    EXPECT_TRUE(logged("Rotate: "));
    ASSERT_EQ(ordered.periods.size(), kSteps.size());
    ASSERT_EQ(by_variable.periods.size(), kSteps.size());
    for (std::size_t p = 0; p < kSteps.size(); ++p) {
        for (int level : {1, 2}) {
            for (const char* id : {"UWND", "VWND", "HGTS"}) {
                const pkdtest::Record* a = pkdtest::find(ordered.periods[p], id, level);
                const pkdtest::Record* b = pkdtest::find(by_variable.periods[p], id, level);
                ASSERT_TRUE(a && b);
                const std::vector<float> va = pkdtest::unpack(*a, 20, 15), vb = pkdtest::unpack(*b, 20, 15);
                const float tolerance = 2.0f * std::max(a->label.precision, b->label.precision) + 1e-4f;
                for (std::size_t k = 0; k < va.size(); ++k) {
                    ASSERT_NEAR(va[k], vb[k], tolerance) << id << " level " << level << " period " << p << " point " << k;
                }
            }
        }
    }
}

// The elements the run takes from a message's first octets are those the
// decoder gives: every message of the fixtures, and the periods of
// time-range indicator 10 and of 3-, 6- and 12-hour units.
TEST(DastrinFirstOctets, TheDecodersProductDefinition) {
    const auto expect_same = [](const std::string& message, const std::string& what) {
        grib::GribField field(1);
        ASSERT_EQ(grib::decode(std::span(reinterpret_cast<const std::uint8_t*>(message.data()), message.size()), field,
                               true),
                  0)
            << what;
        grib::PdsPeek peek;
        std::copy_n(message.begin(), peek.octets.size(), peek.octets.begin());
        const std::optional<grib::Kpds> kpds = peek.product_definition();
        ASSERT_TRUE(kpds) << what;
        for (int e : {1, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 21}) {
            EXPECT_EQ((*kpds)(e), field.kpds(e)) << what << " element " << e;
        }
    };
    for (const char* fixture : {"periods_primary.grib1", "steps_by_variable.grib1", "ecmwf_hybrid.grib1",
                                "ukmo_pressure.grib1", "level_lines.grib1"}) {
        const auto messages = pkdtest::grib_messages(pkdtest::read_file(dastrintest::kFixtures + fixture));
        ASSERT_FALSE(messages.empty());
        for (std::size_t k = 0; k < messages.size(); ++k) expect_same(messages[k], fixture + std::to_string(k));
    }
    std::string m = pkdtest::grib_messages(pkdtest::read_file(dastrintest::kFixtures + "periods_primary.grib1")).at(0);
    for (const auto& [unit, range, p1, p2] : std::vector<std::array<int, 4>>{
             {1, 10, 1, 44}, {10, 0, 5, 0}, {11, 4, 2, 3}, {12, 2, 1, 2}, {1, 4, 200, 250}}) {
        m[8 + 17] = static_cast<char>(unit);
        m[8 + 18] = static_cast<char>(p1);
        m[8 + 19] = static_cast<char>(p2);
        m[8 + 20] = static_cast<char>(range);
        expect_same(m, "unit " + std::to_string(unit) + " range " + std::to_string(range));
    }
}

TEST(DastrinFirstOctets, NoDateWhereTheDecoderFindsNone) {
    std::string m = pkdtest::grib_messages(pkdtest::read_file(dastrintest::kFixtures + "periods_primary.grib1")).at(0);
    grib::PdsPeek peek;
    const auto peek_of = [&](const std::string& message) {
        std::copy_n(message.begin(), peek.octets.size(), peek.octets.begin());
        return peek.product_definition();
    };
    ASSERT_TRUE(peek_of(m));
    std::string bad_month = m;
    bad_month[8 + 13] = 13;
    EXPECT_FALSE(peek_of(bad_month));
    std::string february_29 = m;  // 2024 is a leap year, 2023 is not
    february_29[8 + 13] = 2;
    february_29[8 + 14] = 29;
    EXPECT_TRUE(peek_of(february_29));
    february_29[8 + 12] = 23;
    EXPECT_FALSE(peek_of(february_29));
    std::string edition_2 = m;
    edition_2[7] = 2;
    EXPECT_FALSE(peek_of(edition_2));
}

}  // namespace
