// The saved analysis "CFG_GRIB": its 29 framed records, the reload that
// gives the same set-up, the -q 1 runs, and the refusal of a damaged file.
#include <cstring>

#include "analysis.h"
#include "dastrin_test.h"
#include "metdata.h"
#include "output_grid.h"

namespace {

using dastrintest::DastrinTest;

// The records of a length-framed file, read with no help from the program.
std::vector<std::string> framed_records(const std::string& bytes) {
    // Each record is framed by its length as a 4-byte little-endian count, written both before and
    // after the record, so one record takes 8 + n bytes. bytes.at throws if the file ends inside a
    // length, and substr quietly shortens a record that runs past the end.
    std::vector<std::string> records;
    std::size_t at = 0;
    const auto length = [&](std::size_t p) {
        std::uint32_t n = 0;
        // The byte at p + 3 is shifted in first and ends up most significant, so the bytes 04 00
        // 00 00 give 4.
        for (int i = 3; i >= 0; --i) n = n << 8 | static_cast<unsigned char>(bytes.at(p + static_cast<std::size_t>(i)));
        return static_cast<std::size_t>(n);
    };
    while (at < bytes.size()) {
        const std::size_t n = length(at);
        records.push_back(bytes.substr(at + 4, n));
        // A trailing copy that differs is reported, but reading goes on by the leading length.
        EXPECT_EQ(length(at + 4 + n), n) << "trailing length of record " << records.size();
        at += 8 + n;
    }
    return records;
}

// The inverse of framed_records, used to rebuild sound or damaged files from records. A 4-byte
// record becomes 04 00 00 00, the record, then 04 00 00 00, which is 12 bytes.
std::string framed(const std::vector<std::string>& records) {
    std::string out;
    for (const std::string& r : records) {
        std::string frame(4, '\0');
        // Byte i takes bits 8i to 8i+7 of the size, lowest byte first, to match framed_records.
        for (int i = 0; i < 4; ++i) frame[static_cast<std::size_t>(i)] = static_cast<char>(r.size() >> (8 * i));
        out += frame + r + frame;
    }
    return out;
}

// Reads the k-th 4-byte word in host byte order; memcpy avoids unaligned access. The record must
// hold at least 4k + 4 bytes, and that is not checked.
int int_at(const std::string& record, std::size_t k) {
    std::int32_t v;
    std::memcpy(&v, record.data() + 4 * k, 4);
    return v;
}

// The record is taken by value, so the caller gets a changed copy; the damage cases use this to
// overwrite single words.
std::string with_int(std::string record, std::size_t k, std::int32_t v) {
    std::memcpy(record.data() + 4 * k, &v, 4);
    return record;
}

float float_at(const std::string& record, std::size_t k) {
    float v;
    std::memcpy(&v, record.data() + 4 * k, 4);
    return v;
}

class DastrinSavedAnalysis : public DastrinTest {};

TEST_F(DastrinSavedAnalysis, TwentyNineRecordsInTheirLayout) {
    copy("ecmwf_pressure.grib1");
    run({"-iecmwf_pressure.grib1"});
    const auto records = framed_records(pkdtest::read_file(dir.file("CFG_GRIB")));
    // Byte sizes of records 1 to 29 in file order. Record 14's 2600 bytes are 650 words, read
    // below as 10 variable slots per level.
    const std::vector<std::size_t> sizes{4,   4,    4, 80, 80, 80,  80,  80,  80,  80, 40, 40, 40, 2600, 4,
                                         400, 4,  100, 100, 100, 8, 8,   8,   8,   8,  4,  400, 400, 4};
    // ASSERT stops the test here, so the loop and the indexing below never run on a file with
    // another record count.
    ASSERT_EQ(records.size(), sizes.size());
    for (std::size_t r = 0; r < sizes.size(); ++r) EXPECT_EQ(records[r].size(), sizes[r]) << "record " << r + 1;
    EXPECT_EQ(int_at(records[0], 0), 792);  // the longest message
    EXPECT_EQ(int_at(records[1], 0), 4);
    EXPECT_EQ(records[2], "ECM ");
    EXPECT_EQ(records[7].substr(0, 20), "SHGTSHGTPRSSPRSSTPPT");
    EXPECT_EQ(int_at(records[9], 3), 1);   // PRSS found
    EXPECT_EQ(int_at(records[9], 0), 0);   // SHGT dropped by -p 1
    EXPECT_EQ(records[11].substr(0, 28), "HGTSTEMPUWNDVWNDWWNDSPHURELH");
    EXPECT_FLOAT_EQ(float_at(records[12], 0), 0.102f);
    // exist1, variable index fastest: SPHU (slot 6) dropped beside RELH.
    EXPECT_EQ(int_at(records[13], 0), 1);
    EXPECT_EQ(int_at(records[13], 5), 0);
    EXPECT_EQ(int_at(records[13], 6), 1);
    EXPECT_EQ(int_at(records[13], 10 + 6), 1);  // RELH on level 2
    EXPECT_EQ(int_at(records[13], 4 * 10), 0);  // HGTS not on level 5
    EXPECT_EQ(int_at(records[14], 0), 100);
    EXPECT_EQ(float_at(records[15], 0), 1000.0f);
    EXPECT_EQ(float_at(records[15], 3), 500.0f);
    EXPECT_EQ(int_at(records[16], 0), 2);
    EXPECT_EQ(int_at(records[17], 0), 98);  // KPDS(1) of the last message analysed
    EXPECT_EQ(int_at(records[18], 1), 36);  // KGDS(2)
    EXPECT_EQ(int_at(records[20], 0), 36);
    EXPECT_EQ(int_at(records[21], 1), 19);
    EXPECT_EQ(int_at(records[22], 0), 0);  // ilon1, jlat1 not yet known
    EXPECT_EQ(float_at(records[23], 0), 90.0f);
    EXPECT_EQ(float_at(records[23], 1), 0.0f);
    EXPECT_EQ(float_at(records[24], 0), 10.0f);
    EXPECT_EQ(float_at(records[24], 1), -10.0f);  // north to south
    EXPECT_EQ(int_at(records[25], 0), 0);
    EXPECT_EQ(int_at(records[28], 0), -1);  // times in order: true
}

// setprog loads CFG_GRIB into md and save_analysis writes it back out. Byte equality with the
// saved file shows the reload drops or changes nothing for each of the three fixtures.
TEST_F(DastrinSavedAnalysis, ReloadGivesTheSameAnalysis) {
    for (const char* fixture : {"ecmwf_pressure.grib1", "ecmwf_hybrid.grib1", "ukmo_pressure.grib1"}) {
        SCOPED_TRACE(fixture);
        copy(fixture);
        run({std::string("-i") + fixture});
        const std::string saved = pkdtest::read_file(dir.file("CFG_GRIB"));
        multicentre::Metdata md;
        multicentre::setprog(md);
        multicentre::save_analysis(md.analysis, "again");
        EXPECT_EQ(pkdtest::read_file(dir.file("again")), saved);
        EXPECT_EQ(md.field.vcoord.nhlev, md.analysis.vcoord.nhlev);
        // The last row follows from the first, the spacing and the size.
        const auto& g = md.analysis.grid;
        // Exact float equality. For example, a first row of 90 with spacing −10 over 19 rows gives
        // 90 + 18 × −10 = −90.
        EXPECT_EQ(g.clat2, g.clat1 + static_cast<float>(g.nlat - 1) * g.dlat);
        EXPECT_EQ(md.field.capacity(), static_cast<std::size_t>(g.points()));
    }
}

TEST_F(DastrinSavedAnalysis, ReloadLogLines) {
    copy("ecmwf_hybrid.grib1");
    run({"-iecmwf_hybrid.grib1"});
    // The first run leaves CFG_GRIB and CFG_PKD behind, and this -q1 run reads them back. The log
    // must then show the setprog block and no analysis.
    const auto outcome = run({"-iecmwf_hybrid.grib1", "-q1"});
    EXPECT_EQ(outcome.status, 0);
    const auto log = lines("MESSAGE");
    const std::string longest =
        std::to_string(dastrintest::longest_message(pkdtest::read_file(dir.file("ecmwf_hybrid.grib1"))));
    const std::vector<std::string> expected{"SUBROUTINE setprog ...",
                                            "Buffer allocation:  " + longest,
                                            "Vertical array allocation:  14",
                                            "Input data array allocation (nlon,nlat):  12 10",
                                            std::string(57, '-')};
    // std::search needs all five lines next to each other and in this order; the last line is 57
    // dashes.
    const auto at = std::search(log.begin(), log.end(), expected.begin(), expected.end());
    EXPECT_NE(at, log.end());
    EXPECT_FALSE(logged("SUBROUTINE analyze"));
}

TEST_F(DastrinSavedAnalysis, RunWithQ1ReproducesTheGridAndKeepsTheSavedTables) {
    copy("ecmwf_pressure.grib1");
    run({"-iecmwf_pressure.grib1", "-g0", "-y50", "-x10", "-n30:20"});
    const auto first = lines("CFG_PKD");
    const std::string saved = pkdtest::read_file(dir.file("CFG_GRIB"));
    // Another -r: the precipitation identifier of the saved analysis stays.
    const auto outcome = run({"-iecmwf_pressure.grib1", "-g0", "-y50", "-x10", "-n30:20", "-q1", "-r24"});
    EXPECT_FALSE(outcome.stop);
    EXPECT_EQ(lines("CFG_PKD"), first);
    EXPECT_EQ(pkdtest::read_file(dir.file("CFG_GRIB")), saved);
    // The 19th line of CFG_PKD keeps the precipitation identifier from the first run.
    EXPECT_NE(first[18].find("TPPT"), std::string::npos);
}

TEST_F(DastrinSavedAnalysis, Q1WithoutTheGridConfigurationStopsWithStatusOne) {
    copy("ecmwf_pressure.grib1");
    run({"-iecmwf_pressure.grib1"});
    // With CFG_PKD gone and only CFG_GRIB left, -q1 lacks one of its two files.
    std::filesystem::remove(dir.file("CFG_PKD"));
    const auto outcome = run({"-iecmwf_pressure.grib1", "-q1"});
    ASSERT_TRUE(outcome.stop);
    EXPECT_EQ(outcome.stop->kind(), platform::Stop::Kind::plain);
    EXPECT_EQ(outcome.stop->code(), 1);
    EXPECT_EQ(outcome.stop->lines(), (std::vector<std::string>{"Command line -q1 options requires both files ...",
                                                               " ascii: CFG_PKD", "binary: CFG_GRIB"}));
}

TEST_F(DastrinSavedAnalysis, Q1RefusesAGridConfigurationOfAnotherGrid) {
    copy("ecmwf_pressure.grib1");
    run({"-iecmwf_pressure.grib1", "-g0", "-y50", "-x10", "-n30:20"});
    const std::string config = pkdtest::read_file(dir.file("CFG_PKD"));
    std::filesystem::remove(dir.file("DATA.PKD"));

    // Only the second number of -n changes, from 20 to 25. The refusal names the Y count and its
    // centre, 20 → 10.5 and 25 → 13, both (count + 1) / 2.
    auto outcome = run({"-iecmwf_pressure.grib1", "-g0", "-y50", "-x10", "-n30:25", "-q1"});
    ASSERT_TRUE(outcome.stop);
    EXPECT_EQ(outcome.stop->code(), 1);
    EXPECT_EQ(outcome.stop->lines(),
              (std::vector<std::string>{"Existing CFG_PKD does not describe the grid of this run (-q 1):",
                                        "  Numb Y pt in CFG_PKD: 20 this run: 25",
                                        "  Sync Y Pt in CFG_PKD: 10.5 this run: 13"}));
    EXPECT_FALSE(platform::file_exists("DATA.PKD"));

    // A run that differs only by -k3 is refused on the level count, and its first reason line is
    // checked.
    outcome = run({"-iecmwf_pressure.grib1", "-g0", "-y50", "-x10", "-n30:20", "-q1", "-k3"});
    ASSERT_TRUE(outcome.stop);
    EXPECT_EQ(outcome.stop->lines().at(1), "  Numb Levels in CFG_PKD: 5 this run: 4");

    // A level line edited by hand.
    std::string edited = config;
    // Dropping WWND from the level line and lowering the count from 6 to 5 keeps the line
    // self-consistent, so the refusal comes from the variable list and not from the count.
    edited.replace(edited.find(" WWND"), 5, "");
    edited.replace(edited.find("  6 HGTS"), 8, "  5 HGTS");
    pkdtest::write_file(dir.file("CFG_PKD"), edited);
    outcome = run({"-iecmwf_pressure.grib1", "-g0", "-y50", "-x10", "-n30:20", "-q1"});
    ASSERT_TRUE(outcome.stop);
    EXPECT_EQ(outcome.stop->lines().at(1),
              "  Level 1 variables in CFG_PKD: [HGTS,TEMP,UWND,VWND,RELH,] this run: [HGTS,TEMP,UWND,VWND,WWND,RELH,]");
}

// set_up runs the analysis and returns its state, which is read before and after -q1 to compare
// the extract window.
TEST_F(DastrinSavedAnalysis, ReloadedNorthToSouthInputGivesTheSameExtractWindow) {
    copy("area_north_south.grib1");
    const std::vector<std::string> options{"-iarea_north_south.grib1", "-g4", "-y42.5", "-x0", "-n14:8"};
    int ilon1 = 0, jlat1 = 0;
    {
        const auto run = set_up(options);
        ilon1 = run->state().analysis.ilon1;
        jlat1 = run->state().analysis.jlat1;
    }
    // The saved analysis and the grid configuration come with the first field.
    ASSERT_EQ(run(options).status, 0);
    EXPECT_EQ(ilon1, 2);
    // Rows are counted from the south, so with input stored north to south the last stored row is
    // 1.
    EXPECT_EQ(jlat1, 2);  // counted from the south: the input's last row is row 1
    auto with_q = options;
    with_q.push_back("-q1");
    const auto again = set_up(with_q);
    EXPECT_EQ(again->state().analysis.ilon1, ilon1);
    EXPECT_EQ(again->state().analysis.jlat1, jlat1);
    EXPECT_EQ(again->state().analysis.grid.clat2, 30.0f);
}

// One damage case: a test name, a builder that turns the sound records into damaged file bytes,
// and the reason expected on the refusal's second line.
struct Damage {
    std::string name;
    std::function<std::string(std::vector<std::string>)> make;  // the damaged file from the sound records
    std::string reason;                                          // the second line of the refusal
};

// Lets gtest print only the case name instead of trying to print the std::function.
void PrintTo(const Damage& c, std::ostream* os) { *os << c.name; }

class DastrinDamagedSavedAnalysis : public DastrinSavedAnalysis, public ::testing::WithParamInterface<Damage> {};

// The sound CFG_GRIB from the first run is split into records, damaged by the case's builder, and
// rewritten; the -q1 run must then stop with status 1 and log the refusal.
TEST_P(DastrinDamagedSavedAnalysis, RefusedWithAMessageNamingTheFile) {
    copy("ecmwf_pressure.grib1");
    run({"-iecmwf_pressure.grib1"});
    const auto records = framed_records(pkdtest::read_file(dir.file("CFG_GRIB")));
    pkdtest::write_file(dir.file("CFG_GRIB"), GetParam().make(records));
    const auto outcome = run({"-iecmwf_pressure.grib1", "-q1"});
    ASSERT_TRUE(outcome.stop);
    EXPECT_EQ(outcome.stop->kind(), platform::Stop::Kind::plain);
    EXPECT_EQ(outcome.stop->code(), 1);
    EXPECT_EQ(outcome.stop->lines(),
              (std::vector<std::string>{"Saved analysis refused:  CFG_GRIB", " " + GetParam().reason}));
    EXPECT_TRUE(logged("Saved analysis refused:  CFG_GRIB"));
}

// Truncates the framed file after the given number of bytes. With 3000, records 1 to 13 take 796
// framed bytes and record 14 would need up to 3404, so the cut falls inside record 14.
std::string cut(const std::vector<std::string>& r, std::size_t bytes) { return framed(r).substr(0, bytes); }

INSTANTIATE_TEST_SUITE_P(
    Files, DastrinDamagedSavedAnalysis,
    ::testing::Values(
        Damage{"Empty", [](auto) { return std::string(); }, "record 1 (buffer size) ends early or is badly framed"},
        Damage{"Short", [](auto r) { return cut(r, 3000); }, "record 14 (upper presence) ends early or is badly framed"},
        Damage{"NoLastRecord", [](auto r) { r.pop_back(); return framed(r); },
               "record 29 (time order) ends early or is badly framed"},
        Damage{"BadTrailingLength",
               [](auto r) {
                   // In the damage builders r[k] is record k + 1, as in the reasons; for example,
                   // r[3] is record 4.
                   std::string f = framed(r);
                   // Bytes 0–3 are record 1's leading length and 4–7 its 4-byte record, so byte 8
                   // is the low byte of its trailing length, changed from 4 to 9.
                   f[4 + 4] = 9;  // record 1's trailing length
                   return f;
               },
               "record 1 (buffer size) ends early or is badly framed"},
        Damage{"HugeLength",
               [](auto r) {
                   std::string f = framed(r);
                   // Byte 3 is the most significant byte of record 1's leading length, giving
                   // 0x7f000004, far beyond the file's size.
                   f[3] = 0x7f;
                   return f;
               },
               "record 1 (buffer size) ends early or is badly framed"},
        Damage{"RecordOfAnotherSize", [](auto r) { r[3] += "xxxx"; return framed(r); },
               "record 4 (surface parameters) holds 84 bytes, not 80"},
        Damage{"TooManyLevels", [](auto r) { r[1] = with_int(r[1], 0, 70); return framed(r); },
               "record 2 (number of levels) holds 70 outside 0 to 65"},
        Damage{"LevelsBeyondTheirValues",
               [](auto r) {
                   // Record 15 announces 2, but record 16 is cut to 8 bytes, which is two float
                   // values.
                   r[14] = with_int(r[14], 0, 2);
                   r[15] = r[15].substr(0, 8);
                   return framed(r);
               },
               "record 15 (number of level values) announces more levels (4) than level values"},
        Damage{"HugeLevelCount", [](auto r) { r[14] = with_int(r[14], 0, 100000); return framed(r); },
               "record 15 (number of level values) holds 100000 outside 1 to 255"},
        Damage{"PresenceNotAFlag", [](auto r) { r[13] = with_int(r[13], 12, 7); return framed(r); },
               "record 14 (upper presence) holds 7 outside 0 to 1"},
        Damage{"GridOfNoPoints", [](auto r) { r[21] = with_int(r[21], 0, 0); return framed(r); },
               "record 22 (grid size) holds 0 outside 1 to 2147483647"},
        Damage{"ShapeAndSizeDiffer", [](auto r) { r[21] = with_int(r[21], 0, 35); return framed(r); },
               "record 22 (grid size) differs from the grid shape"},
        Damage{"HugeGrid",
               [](auto r) {
                   // Both words of record 21 become 100000, giving 10^10 points. Record 22 is
                   // copied from record 21 so shape and size agree and only the 67108864 limit
                   // trips.
                   r[20] = with_int(with_int(r[20], 0, 100000), 1, 100000);
                   r[21] = r[20];
                   return framed(r);
               },
               "record 22 (grid size) gives 10000000000 points, more than 67108864"},
        Damage{"ZeroSpacing", [](auto r) { r[24] = with_int(r[24], 0, 0); return framed(r); },
               "record 25 (spacings) holds a spacing of 0 or below"},
        Damage{"TooManyHalfLevels", [](auto r) { r[25] = with_int(r[25], 0, 101); return framed(r); },
               "record 26 (hybrid half levels) holds 101 outside 0 to 100"},
        Damage{"IdentifierNotText",
               [](auto r) {
                   // Byte 2 of record 8 falls inside its first 4-character identifier and is made
                   // a control character.
                   r[7][2] = '\x01';
                   return framed(r);
               },
               "record 8 (surface identifiers) holds an identifier that is not text"},
        Damage{"ExtraRecord", [](auto r) { r.push_back("more"); return framed(r); },
               "record 29 (time order) is followed by further records"}),
    [](const auto& info) { return info.param.name; });

}  // namespace
