// The time of a message through dastrin (periods_primary.grib1: valid times
// 0 to 24 h from two initial times): the same run coded in minutes, quarter
// hours and seconds gives the files of the run in hours; a message whose
// time cannot be dated is passed over as if it were not there (status 1);
// one a century or a minute away from the others is another valid time,
// which dastrin gives a period of its own.
#include <algorithm>

#include "dastrin_test.h"
#include "grib_files.h"

namespace {

using dastrintest::ProgramOutput;

class DastrinForecastTime : public dastrintest::DastrinProgramTest {
protected:
    const std::string fixture = "periods_primary.grib1";
    // Message numbers in the fixture: TEMP at 1000 and 500 hPa and RELH at
    // 1000 hPa of the 00 UTC run at 6 h, TEMP at 1000 hPa at 12 h.
    static constexpr std::size_t kTemp1000At6 = 15, kRelh1000At6 = 18, kTemp500At6 = 20, kTemp1000At12 = 30;

    // Where the TEMP message of a level at 6 h stands in the file changed.
    std::string place(int level) const {
        return "file changed.grib1 byte offset " + std::to_string(dastrintest::message_offset(fixture, 130, level, 6));
    }
};

void expect_same_files(const ProgramOutput& got, const ProgramOutput& want) {
    EXPECT_EQ(got.configuration, want.configuration);
    EXPECT_EQ(got.times, want.times);
    EXPECT_FALSE(want.data.empty());
    EXPECT_TRUE(got.data == want.data) << "DATA.PKD differs";
}

bool said(const ProgramOutput& output, const std::string& line) {
    return std::find(output.out.begin(), output.out.end(), line) != output.out.end();
}

TEST_F(DastrinForecastTime, TheSameRunInAnotherUnitGivesTheFilesOfTheRunInHours) {
    copy(fixture);
    const ProgramOutput hours = dastrin({"-i" + fixture});
    ASSERT_EQ(hours.status, 0);
    for (const auto& [unit, per_hour] : {std::pair{0, 60}, {13, 4}, {254, 3600}}) {
        SCOPED_TRACE("time unit " + std::to_string(unit));
        write("recoded.grib1", fixture, [unit, per_hour](std::vector<std::string>& messages) {
            for (std::string& m : messages) m = pkdtest::recoded(m, unit, per_hour);
        });
        const ProgramOutput run = dastrin({"-irecoded.grib1"});
        EXPECT_EQ(run.status, 0);
        expect_same_files(run, hours);
    }
}

// TEMP at 90 minutes and TEMP accumulated from 6 back to 0 hours are named
// and passed over; RELH with a P2 beside its P1 (indicator 0) is dated by
// its P1.
TEST_F(DastrinForecastTime, AMessageThatCannotBeDatedIsPassedOver) {
    write("changed.grib1", fixture, [](std::vector<std::string>& m) {
        m[kTemp1000At6] = pkdtest::with_time(m[kTemp1000At6], {.unit = 0, .p1 = 90});
        m[kRelh1000At6] = pkdtest::with_time(m[kRelh1000At6], {.p2 = 10});
        m[kTemp500At6] = pkdtest::with_time(m[kTemp500At6], {.p2 = 0, .time_range = 4});
    });
    write("without.grib1", fixture, [](std::vector<std::string>& m) {
        m.erase(m.begin() + kTemp500At6);
        m.erase(m.begin() + kTemp1000At6);
    });
    const ProgramOutput oracle = dastrin({"-iwithout.grib1"});
    ASSERT_EQ(oracle.status, 0);
    const ProgramOutput run = dastrin({"-ichanged.grib1"});
    EXPECT_EQ(run.status, 1);
    expect_same_files(run, oracle);
    const std::string lead = "GRIB message passed over, its forecast time cannot be dated: ";
    EXPECT_TRUE(said(run, lead + place(1000) +
                              ", time-range indicator 0, time unit 0 (minute), P1 90, P2 0: not a whole number of hours"));
    EXPECT_TRUE(said(run, lead + place(500) +
                              ", time-range indicator 4, time unit 1 (hour), P1 6, P2 0: the interval ends before it "
                              "starts"));
    // Named once, though the file is read again period by period.
    EXPECT_EQ(std::count_if(run.out.begin(), run.out.end(), [&](const std::string& l) { return l.starts_with(lead); }),
              2);
}

// TEMP at 500 hPa a century later and TEMP at 1000 hPa at minute 30: each
// a valid time of its own, so a period of its own (after 2024-03-16 00 UTC
// and after 2024-03-15 12 UTC), with the year of the century and the hour
// of the other in its time line and labels; the period it would have joined
// keeps a placeholder in its place.
TEST_F(DastrinForecastTime, AMessageOfAnotherWholeValidTimeIsAPeriodOfItsOwn) {
    write("changed.grib1", fixture, [](std::vector<std::string>& m) {
        m[kTemp500At6] = pkdtest::with_time(m[kTemp500At6], {.century = 22});
        m[kTemp1000At12] = pkdtest::with_time(m[kTemp1000At12], {.minute = 30});
    });
    const ProgramOutput run = dastrin({"-ichanged.grib1"});
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(lines("PKDTIME"), (std::vector<std::string>{"24031500", "24031506", "24031512", "24031512", "24031518",
                                                           "24031600", "24031506"}));
    const pkdtest::PackedFile file = data_file();
    ASSERT_EQ(file.periods.size(), 7u);
    const auto holds = [](const pkdtest::Period& period, const std::string& id, int level) {
        const pkdtest::Record* r = pkdtest::find(period, id, level);
        return r != nullptr && !pkdtest::is_placeholder(*r);
    };
    EXPECT_FALSE(holds(file.periods[1], "TEMP", 2));  // 06 UTC: TEMP at 500 hPa is the century's
    EXPECT_TRUE(holds(file.periods[1], "TEMP", 1));
    EXPECT_FALSE(holds(file.periods[2], "TEMP", 1));  // 12 UTC: TEMP at 1000 hPa is at 12:30
    EXPECT_TRUE(holds(file.periods[3], "TEMP", 1));
    EXPECT_FALSE(holds(file.periods[3], "TEMP", 2));
    EXPECT_EQ(file.periods[3].header.minutes, 30);
    EXPECT_TRUE(holds(file.periods[6], "TEMP", 2));
    EXPECT_FALSE(holds(file.periods[6], "TEMP", 1));
}

}  // namespace
