// Rewriting fields of periods already closed: a record read back, packed
// again in place under its own label, and the period's header given the new
// checksums, so that the test-side reader finds the file sound again.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "packed/packed.h"
#include "packed_reader.h"
#include "packed_test_helpers.h"
#include "run_program.h"
#include "stops.h"

namespace {

using packedtest::Config;

class Rewrite : public ::testing::Test {
protected:
    void SetUp() override { packedtest::reset_library(); }
    void TearDown() override { packedtest::reset_library(); }

    void set_up(const Config& c) {
        packedtest::set_up(dir, c, 20, "DATA.TEST", 1, nx, ny, nz);
        work.assign(static_cast<std::size_t>(nx) * ny, 0);
    }
    std::vector<float> ramp(float base, float step) const {
        std::vector<float> f(static_cast<std::size_t>(nx) * ny);
        for (std::size_t k = 0; k < f.size(); ++k) f[k] = base + step * static_cast<float>(k % 37);
        return f;
    }
    // One period of the given day: PRSS and T02M on the surface line, TEMP on
    // the level line above.
    void period(int day) {
        for (const auto& [id, level] : {std::pair<std::string, int>{"PRSS", 1}, {"T02M", 1}, {"TEMP", 2}}) {
            packed::pakrec(20, ramp(static_cast<float>(day * 10 + level), 0.25f), work, nx, ny, nx * ny, id, 24, 3,
                           day, 6, 0, 6, level, 1);
        }
        packed::pakndx(20);
    }
    pkdtest::PackedFile read() {
        packedtest::flush_unit(20);
        return pkdtest::read_packed_file(dir.file("DATA.TEST"));
    }

    pkdtest::TempDir dir;
    int nx = 0, ny = 0, nz = 0;
    std::vector<std::uint8_t> work;
};

Config small_config() {
    Config c;
    c.levels = {{"0.0", {"PRSS", "T02M"}}, {"850.0", {"TEMP"}}};
    return c;
}

TEST_F(Rewrite, AFieldReadBackAndWrittenAgainWithItsHeaderChecksum) {
    set_up(small_config());
    period(1);
    period(2);
    // Second period: T02M (position 2 of line 1) and TEMP (position 1 of line 2).
    const pkdtest::PackedFile before = read();
    ASSERT_TRUE(before.problems.empty());
    const int start = before.periods[1].first_record;
    const std::int64_t t02m = pkdtest::find(before.periods[1], "T02M", 0)->number;
    const std::int64_t temp = pkdtest::find(before.periods[1], "TEMP", 1)->number;

    const std::optional<packed::StoredField> stored = packed::read_field(20, t02m);
    ASSERT_TRUE(stored);
    EXPECT_EQ(stored->label.id, "T02M");
    EXPECT_EQ(stored->label.day, 2);
    const std::vector<float> expected = pkdtest::unpack(*pkdtest::find(before.periods[1], "T02M", 0), nx, ny);
    EXPECT_EQ(stored->values, expected);

    std::vector<float> changed = stored->values;
    for (float& v : changed) v = v * 2.0f - 7.0f;
    const int t02m_sum = packed::rewrite_field(20, t02m, stored->label, changed);
    const int temp_sum = packed::rewrite_field(20, temp, packed::read_field(20, temp)->label, ramp(-40.0f, 1.5f));
    // The header still carries the old checksums until they are put in.
    EXPECT_FALSE(read().problems.empty());
    const std::vector<packed::HeaderChecksum> sums{{1, 2, t02m_sum}, {2, 1, temp_sum}};
    packed::rewrite_checksums(20, start, sums);

    const pkdtest::PackedFile after = read();
    EXPECT_TRUE(after.problems.empty()) << ::testing::PrintToString(after.problems);
    ASSERT_EQ(after.periods.size(), 2u);
    const pkdtest::Record& t = *pkdtest::find(after.periods[1], "T02M", 0);
    // The label keeps everything but the packing values.
    EXPECT_EQ(t.label.text.substr(0, 18), before.periods[1].data_records[1].label.text.substr(0, 18));
    const std::vector<float> back = pkdtest::unpack(t, nx, ny);
    for (std::size_t k = 0; k < back.size(); ++k) EXPECT_NEAR(back[k], changed[k], t.label.precision) << k;
    // The first period and the index labels are untouched.
    EXPECT_EQ(after.periods[0].header.text, before.periods[0].header.text);
    EXPECT_EQ(after.periods[1].index_records[0].label.text, before.periods[1].index_records[0].label.text);
    EXPECT_EQ(after.periods[1].header.text.substr(0, 120), before.periods[1].header.text.substr(0, 120));
}

TEST_F(Rewrite, HeaderSpreadOverSeveralIndexRecordsAndWideLabels) {
    // 1200 x 1 points: wide-grid labels; a header of 108 + 8 + 8*NV columns
    // over records of 1200 bytes takes two index records with 140 variables.
    Config c;
    c.nx = 1200;
    c.ny = 1;
    std::vector<std::string> ids;
    for (int k = 0; k < 35; ++k) ids.push_back("V" + std::string(k < 10 ? "00" : "0") + std::to_string(k));
    c.levels = {{"0.0", ids}, {"850.0", ids}, {"700.0", ids}, {"500.0", ids}};
    set_up(c);
    ASSERT_EQ(packed::output().grid(20)->index_records, 2);
    packed::pakrec(20, ramp(1.0f, 0.5f), work, nx, ny, nx * ny, "V034", 24, 3, 1, 6, 0, 6, 4, 1);
    packed::pakndx(20);
    const pkdtest::PackedFile before = read();
    ASSERT_TRUE(before.problems.empty());
    const pkdtest::Record& r = *pkdtest::find(before.periods[0], "V034", 3);
    const std::optional<packed::StoredField> stored = packed::read_field(20, r.number);
    ASSERT_TRUE(stored);
    EXPECT_EQ(stored->label.grid, "A@");
    const int sum = packed::rewrite_field(20, r.number, stored->label, ramp(-5.0f, 0.125f));
    const std::vector<packed::HeaderChecksum> sums{{4, 35, sum}};
    packed::rewrite_checksums(20, 1, sums);
    const pkdtest::PackedFile after = read();
    EXPECT_TRUE(after.problems.empty()) << ::testing::PrintToString(after.problems);
    EXPECT_EQ(pkdtest::find(after.periods[0], "V034", 3)->label.grid, "A@");
    EXPECT_EQ(after.periods[0].header.levels[3].vars[34].second, sum);
}

TEST_F(Rewrite, RefusesWhatIsNotThisGridsPeriod) {
    set_up(small_config());
    period(1);
    // Record 2 is a data record, not the start of a period.
    const std::vector<packed::HeaderChecksum> sums{{1, 1, 5}};
    auto stop = pkdtest::stop_of([&] { packed::rewrite_checksums(20, 2, sums); });
    ASSERT_TRUE(stop);
    EXPECT_EQ(stop->code(), 900);
    // A slot beyond the level line.
    const std::vector<packed::HeaderChecksum> beyond{{2, 2, 5}};
    stop = pkdtest::stop_of([&] { packed::rewrite_checksums(20, 1, beyond); });
    ASSERT_TRUE(stop);
    EXPECT_EQ(stop->code(), 900);
    // A record past the end of the file reads as nothing.
    EXPECT_FALSE(packed::read_field(20, 50));
    EXPECT_FALSE(packed::read_field(21, 2));
}

}  // namespace
