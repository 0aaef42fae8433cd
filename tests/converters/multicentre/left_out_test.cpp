// dastrin run as a program on messages its configuration has no record for,
// and on the fields whose presence or meaning is only partly in the input:
// - a message of a table variable that "CFG_PKD" has no place for (a level
//   or variable first met after the analysed times, a variable on a level
//   whose line lacks it) is named once per variable and level with the
//   file and byte offset of the first such message and how many were left
//   out, in either message order; the rest is converted and the run ends
//   with status 1. What the run's own choices leave out (levels past -k,
//   the surface reference not chosen, heights on model levels) is not named;
// - the moisture choice, the vertical-motion warning and the height check
//   see a variable present on any level;
// - a 12-hour ECMWF flux without the 6-hour field of its forecast becomes
//   its mean over 12 hours, said once;
// - a later message of a centre whose tables are not the run's is named with
//   its file, byte offset, centre and table version and passed over, in
//   either message order; one of a centre that shares the run's tables is
//   read as the others.
#include <algorithm>
#include <functional>

#include "centre_tables.h"
#include "dastrin_test.h"
#include "grib_files.h"

namespace {

using dastrintest::Listed;
using dastrintest::ProgramOutput;

constexpr int kNi = 36, kNj = 19;  // the global 10-degree grid of the fixtures
constexpr const char* kSkipped = "Variable not on its level line in CFG_PKD, skipped:  ";

// Product definition octets of a message (the indicator section is 8 octets).
void set_parameter(std::string& m, int parameter) { m[8 + 8] = static_cast<char>(parameter); }
void set_centre(std::string& m, int centre) { m[8 + 4] = static_cast<char>(centre); }
void set_level(std::string& m, int level) {
    m[8 + 10] = static_cast<char>(level / 256);
    m[8 + 11] = static_cast<char>(level % 256);
}

// A change to the messages of a fixture, knowing each one's listing.
using Mutation = std::function<void(std::vector<std::string>&, const std::vector<Listed>&)>;

class DastrinLeftOut : public dastrintest::DastrinProgramTest {
protected:
    // The fixture's messages changed by mutation, written as name; returns
    // the byte offset of each message of the file written.
    std::vector<std::int64_t> mutant(const std::string& name, const std::string& fixture,
                                     const Mutation& mutation) const {
        std::vector<std::int64_t> offsets;
        write(name, fixture, [&](std::vector<std::string>& messages) {
            mutation(messages, dastrintest::listing(fixture));
            std::int64_t at = 0;
            for (const std::string& m : messages) {
                offsets.push_back(at);
                at += static_cast<std::int64_t>(m.size());
            }
        });
        return offsets;
    }
};

std::vector<std::string> skipped_lines(const std::vector<std::string>& out) {
    std::vector<std::string> lines;
    std::copy_if(out.begin(), out.end(), std::back_inserter(lines),
                 [](const std::string& line) { return line.starts_with(kSkipped); });
    return lines;
}

std::string skipped(const std::string& what, const std::string& file, std::int64_t offset, int messages) {
    return kSkipped + what + " file " + file + " byte offset " + std::to_string(offset) + " (" +
           std::to_string(messages) + (messages == 1 ? " message)" : " messages)");
}

// periods_primary.grib1 with, after its analysed times (18 and 24 h), the
// 1000 hPa relative humidity given as vertical motion (a variable the
// analysis never met), the 500 hPa temperature on 300 hPa (a level it never
// met) and the 2 m temperature given as total cloud (a surface variable it
// never met). The messages changed, in file order.
const int kLaterHours[] = {18, 24};
std::vector<std::size_t> change_later_fields(std::vector<std::string>& messages, const std::vector<Listed>& listed) {
    std::vector<std::size_t> changed;
    for (std::size_t k = 0; k < messages.size(); ++k) {
        const Listed& l = listed.at(k);
        if (std::find(std::begin(kLaterHours), std::end(kLaterHours), l.valid_hour) == std::end(kLaterHours)) continue;
        if (l.parameter == 157 && l.level == 1000) {
            set_parameter(messages[k], 135);
        } else if (l.parameter == 130 && l.level == 500) {
            set_level(messages[k], 300);
        } else if (l.parameter == 167) {
            set_parameter(messages[k], 164);
        } else {
            continue;
        }
        changed.push_back(k);
    }
    return changed;
}

// Each named once with the first message of its kind and the count; the
// configuration is that of the file without them; every period written;
// status 1. The same lines in the log.
TEST_F(DastrinLeftOut, NamedOncePerVariableAndLevelWithTheFirstMessageAndTheCount) {
    copy("periods_primary.grib1");
    const ProgramOutput sound = dastrin({"-iperiods_primary.grib1"});
    ASSERT_EQ(sound.status, 0);
    EXPECT_TRUE(skipped_lines(sound.out).empty());

    std::vector<std::size_t> changed;
    const std::vector<std::int64_t> at = mutant("later.grib1", "periods_primary.grib1",
                                                [&](std::vector<std::string>& m, const std::vector<Listed>& listed) {
                                                    changed = change_later_fields(m, listed);
                                                });
    ASSERT_EQ(changed.size(), 6u);
    const ProgramOutput got = dastrin({"-ilater.grib1"});
    EXPECT_EQ(got.status, 1);
    // By identifier, each with its first message (at 18 h: the humidity,
    // the temperature, the 2 m field).
    const std::vector<std::string> want{skipped("TCLD level 0", "later.grib1", at[changed[2]], 2),
                                        skipped("TEMP level 300", "later.grib1", at[changed[1]], 2),
                                        skipped("WWND level 1000", "later.grib1", at[changed[0]], 2)};
    EXPECT_EQ(skipped_lines(got.out), want);
    EXPECT_EQ(skipped_lines(lines("MESSAGE")), want);
    EXPECT_EQ(got.configuration, sound.configuration);
    EXPECT_EQ(got.times, sound.times);
    const pkdtest::PackedFile file = data_file();
    EXPECT_TRUE(file.problems.empty());
    ASSERT_EQ(file.periods.size(), 5u);
    // The fields of those times the configuration holds are written.
    for (std::size_t p : {3u, 4u}) {
        for (const auto& [id, level] : std::vector<std::pair<std::string, int>>{
                 {"HGTS", 1}, {"TEMP", 1}, {"RELH", 2}, {"U10M", 0}, {"SHTF", 0}}) {
            const pkdtest::Record* r = pkdtest::find(file.periods[p], id, level);
            ASSERT_NE(r, nullptr) << id << " " << level;
            EXPECT_FALSE(pkdtest::is_placeholder(*r)) << id << " " << level << " period " << p;
        }
    }
}

// The same messages in reverse order: the same lines in the same order,
// each with the byte offset of its first message met (the 18 h one), the
// same configuration, times and records.
TEST_F(DastrinLeftOut, InAnyOrderTheSameLinesAndRecords) {
    std::vector<std::size_t> changed;
    mutant("later.grib1", "periods_primary.grib1", [&](std::vector<std::string>& m, const std::vector<Listed>& l) {
        changed = change_later_fields(m, l);
    });
    const ProgramOutput in_order = dastrin({"-ilater.grib1"});
    const std::vector<std::int64_t> at = mutant(
        "reversed.grib1", "periods_primary.grib1", [&](std::vector<std::string>& m, const std::vector<Listed>& l) {
            change_later_fields(m, l);
            std::reverse(m.begin(), m.end());
        });
    const ProgramOutput reversed = dastrin({"-ireversed.grib1"});
    EXPECT_EQ(reversed.status, 1);
    const std::size_t n = at.size();
    ASSERT_EQ(changed.size(), 6u);
    // Reversed, message k stands at n - 1 - k.
    EXPECT_EQ(skipped_lines(reversed.out),
              (std::vector<std::string>{skipped("TCLD level 0", "reversed.grib1", at[n - 1 - changed[2]], 2),
                                        skipped("TEMP level 300", "reversed.grib1", at[n - 1 - changed[1]], 2),
                                        skipped("WWND level 1000", "reversed.grib1", at[n - 1 - changed[0]], 2)}));
    EXPECT_EQ(reversed.configuration, in_order.configuration);
    EXPECT_EQ(reversed.times, in_order.times);
    EXPECT_TRUE(reversed.data == in_order.data) << "DATA.PKD differs";
}

struct Choice {
    std::string name;
    std::vector<std::string> arguments;
    std::vector<std::string> named;  // "ID level N", each of one message
    int status;
};

void PrintTo(const Choice& c, std::ostream* os) { *os << c.name; }

class DastrinLeftByChoice : public DastrinLeftOut, public ::testing::WithParamInterface<Choice> {};

// What the run's own choices leave out is not named; what the analysis did
// not find still is.
TEST_P(DastrinLeftByChoice, OnlyWhatTheConfigurationLacksIsNamed) {
    const Choice& c = GetParam();
    const std::string fixture = c.arguments.front().substr(2);
    copy(fixture);
    const ProgramOutput got = dastrin(c.arguments);
    EXPECT_EQ(got.status, c.status);
    std::vector<std::string> want;
    for (const std::string& what : c.named) {
        const auto space = what.find(" level ");
        const int level = std::stoi(what.substr(space + 7));
        const int parameter = what.starts_with("TCLD") ? 164 : 130;
        want.push_back(skipped(what, fixture, dastrintest::message_offset(fixture, parameter, level, 18), 1));
    }
    EXPECT_EQ(skipped_lines(got.out), want);
    EXPECT_FALSE(got.data.empty());
}

INSTANTIATE_TEST_SUITE_P(
    Runs, DastrinLeftByChoice,
    ::testing::Values(
        // Levels past -k: the 500 hPa fields.
        Choice{"LevelsPastK", {"-iperiods_primary.grib1", "-k1"}, {}, 0},
        // Model-level heights, and the terrain height beside surface
        // pressure (-p 1) or surface pressure beside it (-p 0).
        Choice{"HeightsOnModelLevels", {"-iecmwf_hybrid.grib1"}, {}, 0},
        Choice{"SurfacePressureNotChosen", {"-iecmwf_hybrid.grib1", "-p0"}, {}, 0},
        // The specific humidity beside the relative one, the surface
        // reference not chosen: not named; the cloud and the 300 hPa
        // temperature first met at 18 h are.
        Choice{"PressureLevelsP1", {"-iecmwf_pressure.grib1"}, {"TCLD level 0", "TEMP level 300"}, 1},
        Choice{"PressureLevelsP0", {"-iecmwf_pressure.grib1", "-p0"}, {"TCLD level 0", "TEMP level 300"}, 1}),
    [](const auto& info) { return info.param.name; });

// The specific humidity on a level where the relative humidity is not: the
// relative humidity is kept (found on another level), the specific humidity
// dropped, and its messages named, as no moisture field is left on that
// level.
TEST_F(DastrinLeftOut, SpecificHumidityWhereTheRelativeIsNotIsNamed) {
    std::vector<std::size_t> changed;
    const std::vector<std::int64_t> at =
        mutant("moisture.grib1", "periods_primary.grib1", [&](std::vector<std::string>& m, const std::vector<Listed>& l) {
            for (std::size_t k = 0; k < m.size(); ++k) {
                if (l[k].parameter == 157 && l[k].level == 1000) {
                    set_parameter(m[k], 133);
                    changed.push_back(k);
                }
            }
        });
    const ProgramOutput got = dastrin({"-imoisture.grib1"});
    EXPECT_EQ(got.status, 1);
    ASSERT_EQ(changed.size(), 5u);
    EXPECT_EQ(skipped_lines(got.out),
              (std::vector<std::string>{skipped("SPHU level 1000", "moisture.grib1", at[changed[0]], 5)}));
    const std::vector<std::string> config = lines("CFG_PKD");
    ASSERT_EQ(config.size(), 21u);
    EXPECT_EQ(config[19].substr(20), "1000.0  4 HGTS TEMP UWND VWND");
    EXPECT_EQ(config[20].substr(20), "500.00  5 HGTS TEMP UWND VWND RELH");
}

struct Partial {
    std::string name;
    int parameter;                    // its messages on 1000 hPa removed
    std::vector<std::string> levels;  // the level lines of "CFG_PKD" after the grid values
    std::string count;                // the log's count of variables
};

void PrintTo(const Partial& c, std::ostream* os) { *os << c.name; }

class DastrinPartlyPresent : public DastrinLeftOut, public ::testing::WithParamInterface<Partial> {};

// A variable missing on the lowest level only is present for the final
// decisions: no stop 1131 without height at 1000 hPa, no moisture warning
// without humidity there; the file converts with status 0.
TEST_P(DastrinPartlyPresent, PresentOnALevelAboveIsPresent) {
    const Partial& c = GetParam();
    mutant("partial.grib1", "periods_primary.grib1", [&](std::vector<std::string>& m, const std::vector<Listed>& l) {
        std::vector<std::string> kept;
        for (std::size_t k = 0; k < m.size(); ++k) {
            if (!(l[k].parameter == c.parameter && l[k].level == 1000)) kept.push_back(m[k]);
        }
        m = kept;
    });
    const ProgramOutput got = dastrin({"-ipartial.grib1"});
    EXPECT_EQ(got.status, 0);
    const std::vector<std::string> config = lines("CFG_PKD");
    ASSERT_EQ(config.size(), 18u + c.levels.size());
    for (std::size_t k = 0; k < c.levels.size(); ++k) EXPECT_EQ(config[18 + k].substr(20), c.levels[k]);
    EXPECT_FALSE(logged("ERROR: height field required with pressure levels"));
    EXPECT_FALSE(logged("WARNING: moisture fields missing"));
    EXPECT_TRUE(logged("Number of 2d & 3d variables:  " + c.count));
    EXPECT_EQ(data_file().periods.size(), 5u);
}

INSTANTIATE_TEST_SUITE_P(
    Files, DastrinPartlyPresent,
    ::testing::Values(Partial{"NoHeightAt1000",
                              129,
                              {".00000  5 PRSS U10M V10M T02M SHTF", "1000.0  4 TEMP UWND VWND RELH",
                               "500.00  5 HGTS TEMP UWND VWND RELH"},
                              "5 5"},
                      Partial{"NoHumidityAt1000",
                              157,
                              {".00000  5 PRSS U10M V10M T02M SHTF", "1000.0  4 HGTS TEMP UWND VWND",
                               "500.00  5 HGTS TEMP UWND VWND RELH"},
                              "5 5"}),
    [](const auto& info) { return info.param.name; });

// periods_primary.grib1 without its 6-hour heat fluxes (6 and 18 h): the
// 12-hour ones (12 and 24 h) have no 6-hour field of their forecast and are
// written as their mean over 12 hours, the accumulation (grib_get_data's
// values) divided by 43200 s; said once, on standard output and in the log;
// status 0.
TEST_F(DastrinLeftOut, TwelveHourFluxWithoutItsSixHourFieldIsItsMeanOverTwelveHours) {
    std::vector<std::int64_t> twelve;
    mutant("no_six.grib1", "periods_primary.grib1", [&](std::vector<std::string>& m, const std::vector<Listed>& l) {
        std::vector<std::string> kept;
        std::int64_t at = 0;
        for (std::size_t k = 0; k < m.size(); ++k) {
            if (l[k].parameter == 146 && (l[k].valid_hour == 6 || l[k].valid_hour == 18)) continue;
            if (l[k].parameter == 146) twelve.push_back(at);
            kept.push_back(m[k]);
            at += static_cast<std::int64_t>(m[k].size());
        }
        m = kept;
    });
    ASSERT_EQ(twelve.size(), 2u);
    const ProgramOutput got = dastrin({"-ino_six.grib1"});
    EXPECT_EQ(got.status, 0);
    const std::string warning = "*WARNING* 12-hour accumulation SHTF file no_six.grib1 byte offset " +
                                std::to_string(twelve[0]) +
                                ": no 6-hour field of its forecast, written as the mean over 12 hours";
    EXPECT_EQ(std::count(got.out.begin(), got.out.end(), warning), 1);
    EXPECT_EQ(logged_count("*WARNING* 12-hour accumulation"), 1);
    const pkdtest::PackedFile file = data_file();
    ASSERT_EQ(file.periods.size(), 5u);
    for (const auto& [period, hour] : std::vector<std::pair<std::size_t, int>>{{2, 12}, {4, 24}}) {
        std::vector<float> mean = dastrintest::rows_from_south(
            dastrintest::message_values("periods_primary.grib1", 146, 0, hour), kNi, kNj);
        for (float& v : mean) v = v / 43200.0f;
        const pkdtest::Record* r = pkdtest::find(file.periods[period], "SHTF", 0);
        ASSERT_NE(r, nullptr);
        EXPECT_EQ(dastrintest::beyond_packing(*r, mean, kNi, kNj), 0.0f) << hour << " h";
    }
    for (std::size_t period : {1u, 3u}) EXPECT_TRUE(pkdtest::is_placeholder(*pkdtest::find(file.periods[period], "SHTF", 0)));
}


// ECMWF's tables are its own; UKMO and the centres 7, 42 and 58 share
// theirs; a centre without tables here shares none.
TEST(CentreTables, WhichCentresShareTheRunsTables) {
    struct Case {
        std::string_view model;
        int centre;
        bool shares;
    };
    for (const Case& c : {Case{"ECM ", 98, true}, Case{"ECM ", 7, false}, Case{"ECM ", 74, false},
                          Case{"ECM ", 34, false}, Case{"UKMO", 74, true}, Case{"UKMO", 7, true},
                          Case{"GFS ", 42, true}, Case{"NGP ", 74, true}, Case{"ARM ", 98, false},
                          Case{"GFS ", 34, false}}) {
        EXPECT_EQ(multicentre::shares_tables(multicentre::make_id(c.model), c.centre), c.shares)
            << c.model << " " << c.centre;
    }
}

// An ECMWF file holding one message of centre 7: by ECMWF's tables its 130
// would be a temperature, its 11 nothing; either way it is not the run's
// field. It is named (on standard output and in the log) and passed over,
// its record left a placeholder, the rest converted as without it; status
// 1. The same in reverse message order, where the file is taken by valid
// time.
TEST_F(DastrinLeftOut, AMessageOfAnotherCentresTablesIsNamedAndPassedOver) {
    copy("periods_primary.grib1");
    const ProgramOutput sound = dastrin({"-iperiods_primary.grib1"});
    ASSERT_EQ(sound.status, 0);
    struct Case {
        std::string name;
        int parameter;
        bool reversed;
    };
    for (const Case& c : {Case{"temperature.grib1", 130, false}, Case{"eleven.grib1", 11, false},
                          Case{"reversed.grib1", 130, true}}) {
        SCOPED_TRACE(c.name);
        std::size_t changed = 0;
        const std::vector<std::int64_t> at =
            mutant(c.name, "periods_primary.grib1", [&](std::vector<std::string>& m, const std::vector<Listed>& l) {
                for (std::size_t k = 0; k < m.size(); ++k) {
                    if (l[k].parameter != 130 || l[k].level != 500 || l[k].valid_hour != 6) continue;
                    set_centre(m[k], 7);
                    set_parameter(m[k], c.parameter);
                    changed = c.reversed ? m.size() - 1 - k : k;
                }
                if (c.reversed) std::reverse(m.begin(), m.end());
            });
        const ProgramOutput got = dastrin({"-i" + c.name});
        EXPECT_EQ(got.status, 1);
        const std::string line = "Record skipped, parameter " + std::to_string(c.parameter) +
                                 " is of another centre's table: file " + c.name + " byte offset " +
                                 std::to_string(at[changed]) +
                                 ": centre 7, table version 128 (the run reads ECMWF's tables, centre 98)";
        EXPECT_EQ(std::count(got.out.begin(), got.out.end(), line), 1);
        const std::vector<std::string> log = lines("MESSAGE");
        EXPECT_EQ(std::count(log.begin(), log.end(), line), 1);
        EXPECT_EQ(got.configuration, sound.configuration);
        EXPECT_EQ(got.times, sound.times);
        const pkdtest::PackedFile file = data_file();
        ASSERT_TRUE(file.problems.empty());
        ASSERT_EQ(file.periods.size(), 5u);
        // Its period's 500 hPa temperature (level line 2) is a placeholder.
        EXPECT_TRUE(pkdtest::is_placeholder(*pkdtest::find(file.periods[1], "TEMP", 2)));
        EXPECT_FALSE(pkdtest::is_placeholder(*pkdtest::find(file.periods[1], "TEMP", 1)));
        EXPECT_FALSE(pkdtest::is_placeholder(*pkdtest::find(file.periods[2], "TEMP", 2)));
    }
}

// A UKMO file holding one message of centre 7, which shares UKMO's tables:
// read as the others, the outputs those of the file without the change.
TEST_F(DastrinLeftOut, AMessageOfACentreSharingTheRunsTablesIsRead) {
    copy("ukmo_pressure.grib1");
    const ProgramOutput sound = dastrin({"-iukmo_pressure.grib1"});
    mutant("shared.grib1", "ukmo_pressure.grib1",
           [](std::vector<std::string>& m, const std::vector<Listed>&) { set_centre(m.at(1), 7); });
    const ProgramOutput got = dastrin({"-ishared.grib1"});
    EXPECT_EQ(got.status, sound.status);
    EXPECT_EQ(got.configuration, sound.configuration);
    EXPECT_EQ(got.times, sound.times);
    EXPECT_TRUE(got.data == sound.data) << "DATA.PKD differs";
    for (const std::string& line : got.out) EXPECT_FALSE(line.starts_with("Record skipped")) << line;
}

}  // namespace
