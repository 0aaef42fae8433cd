// The decoder against ecCodes: messages written by ecCodes (and the byte
// patcher) in tests/fixtures/grib, compared element by element with the keys
// and values ecCodes read back when the fixtures were made; damaged
// fixtures; and, where ecCodes is installed, grib_get_data run live.
#include <gtest/gtest.h>

#include "stops.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "grib/grib.h"
#include "run_program.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

// Every fixture path is the PKD_FIXTURES_DIR macro plus "/grib/" plus the file name, so these
// tests read only files under that directory.
std::string fixture(const std::string& name) { return std::string(PKD_FIXTURES_DIR) + "/grib/" + name; }

// The file's characters are copied one by one into unsigned octets, so octets above 127 keep their
// values of 128 to 255.
Bytes read_bytes(const std::string& path) {
    const std::string s = pkdtest::read_file(path);
    return Bytes(s.begin(), s.end());
}

// The messages of a file, by their "GRIB" start and length.
std::vector<Bytes> split_messages(const Bytes& file) {
    std::vector<Bytes> out;
    // A start is only considered while at least 8 octets remain, enough for "GRIB" and the three
    // length octets; a shorter tail is dropped, and stray bytes between messages are skipped one
    // at a time.
    for (std::size_t at = 0; at + 8 <= file.size();) {
        if (file[at] != 'G' || file[at + 1] != 'R' || file[at + 2] != 'I' || file[at + 3] != 'B') {
            ++at;
            continue;
        }
        // The total length is a 24-bit big-endian number in octets 5 to 7; for example 0x00 0x01
        // 0x2C gives 300.
        const std::size_t length = std::size_t{file[at + 4]} << 16 | std::size_t{file[at + 5]} << 8 | file[at + 6];
        // A length below 8 is raised to 8, so the scan always moves forward and ends; a length
        // past the end of the file is clipped, so a truncated message is still returned, only
        // shorter.
        const std::size_t end = std::min(file.size(), at + std::max<std::size_t>(length, 8));
        out.emplace_back(file.begin() + static_cast<std::ptrdiff_t>(at), file.begin() + static_cast<std::ptrdiff_t>(end));
        // Scanning resumes after the whole message, so a "GRIB" inside packed data is never taken
        // as a new start.
        at = end;
    }
    return out;
}

// One point as ecCodes listed it.
struct Point {
    bool missing = false;
    double value = 0.0;
};

// The expected decode of one message, as make_grib1.py wrote it.
struct Expected {
    std::map<std::string, std::string> keys;
    std::vector<double> pv;
    std::vector<Point> points;

    // A missing key records a non-fatal failure and returns -1, so the comparison still runs and
    // fails visibly; a value that is not a number makes std::stol throw.
    long key(const std::string& name) const {
        const auto it = keys.find(name);
        if (it == keys.end()) {
            ADD_FAILURE() << "no key " << name;
            return -1;
        }
        return std::stol(it->second);
    }
    bool has(const std::string& name) const { return keys.count(name) != 0; }
};

// Reads up to count lines of "lat lon value" and uses only the third column; "MISSING" marks a
// missing point. If the stream ends early, fewer than count points are returned.
std::vector<Point> parse_points(std::istream& in, std::size_t count) {
    std::vector<Point> points;
    std::string line;
    while (points.size() < count && std::getline(in, line)) {
        std::istringstream row(line);
        std::string lat, lon, value;
        row >> lat >> lon >> value;
        points.push_back(value == "MISSING" ? Point{true, 0.0} : Point{false, std::stod(value)});
    }
    return points;
}

// Each "message" line opens a record, and the "key", "pv" and "values" lines that follow fill the
// newest record; such lines before the first "message", and lines with any other first word, are
// ignored.
std::vector<Expected> read_expected(const std::string& path) {
    std::vector<Expected> messages;
    std::istringstream in(pkdtest::read_file(path));
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream words(line);
        std::string word;
        words >> word;
        if (word == "message") {
            messages.emplace_back();
        } else if (word == "key" && !messages.empty()) {
            std::string name, value;
            words >> name >> value;
            messages.back().keys[name] = value;
        } else if (word == "pv" && !messages.empty()) {
            for (double v; words >> v;) messages.back().pv.push_back(v);
        } else if (word == "values" && !messages.empty()) {
            std::size_t count = 0;
            words >> count;
            // The point lines are taken from the same stream, so they are consumed here and never
            // read again as keywords.
            messages.back().points = parse_points(in, count);
        }
    }
    return messages;
}

// Level types whose two level octets hold two one-octet values.
bool layer_level(long type) {
    for (long t : {101, 104, 106, 108, 110, 112, 114, 116, 120, 121, 128, 141})
        if (t == type) return true;
    return false;
}

// Single precision: the decoder rounds every step to float, ecCodes works in
// double; they may differ by the last bit or two of a float.
bool same_in_single_precision(float decoded, double expected) {
    // The tolerance is two float ulps at the expected magnitude; for e = 1.0f the ulp is 2^-23,
    // about 1.19e-7, so a value within 2.38e-7 of 1.0 passes, while at e = 0 the ulp is the
    // smallest denormal and almost exact equality is needed.
    const float e = static_cast<float>(expected);
    const float ulp = std::nextafter(std::fabs(e), INFINITY) - std::fabs(e);
    return std::fabs(decoded - e) <= 2.0f * ulp;
}

struct Decoded {
    // Starting at -1 means a status that is never written cannot pass as the success value 0.
    int kstat = -1;
    grib::Kpds kpds{};
    grib::Kgds kgds{};
    grib::Kptr kptr{};
    std::vector<float> values;
    // A plain bool array is used because std::vector<bool> has no contiguous bool storage that a
    // std::span<bool> could point to.
    std::unique_ptr<bool[]> kbms;
    std::string out;
};

// The previous grid is copied in before decoding, so a message without a grid description can
// reuse it. Values and bitmap are sized to points and zeroed, and the decoder's stdout is captured
// into out for failure messages and for checks on printed text.
Decoded decode(const Bytes& m, std::size_t points, const grib::Kgds* previous = nullptr) {
    Decoded d;
    if (previous) d.kgds = *previous;
    d.values.assign(points, 0.0f);
    d.kbms.reset(new bool[points]());
    testing::internal::CaptureStdout();
    grib::grbdec(m, d.kpds, d.kgds, std::span<bool>(d.kbms.get(), points), d.values, d.kptr, d.kstat);
    d.out = testing::internal::GetCapturedStdout();
    return d;
}

void expect_header(const Decoded& d, const Expected& x) {
    const grib::Kpds& kpds = d.kpds;
    const grib::Kgds& kgds = d.kgds;
    // Product definition element by element.
    const std::pair<int, const char*> pds_keys[] = {
        {1, "centre"},
        {2, "generatingProcessIdentifier"},
        {3, "gridDefinition"},
        {4, "section1Flags"},
        {5, "indicatorOfParameter"},
        {6, "indicatorOfTypeOfLevel"},
        {8, "yearOfCentury"},
        {9, "month"},
        {10, "day"},
        {11, "hour"},
        {12, "minute"},
        {13, "unitOfTimeRange"},
        {16, "timeRangeIndicator"},
        {17, "numberIncludedInAverage"},
        {19, "table2Version"},
        {20, "numberMissingFromAveragesOrAccumulations"},
        {21, "centuryOfReferenceTimeOfData"},
        {22, "decimalScaleFactor"},
        {23, "subCentre"},
    };
    // Each listed element is compared directly with its key; elements 7, 14, 15 and 18 need
    // special handling and are checked below.
    for (auto [element, key] : pds_keys) EXPECT_EQ(kpds(element), x.key(key)) << "KPDS(" << element << ") " << key;
    const long level_type = x.key("indicatorOfTypeOfLevel");
    // For layer types the two levels share one element: top 10 and bottom 20 give 10 * 256 + 20 =
    // 2580.
    EXPECT_EQ(kpds(7), layer_level(level_type) ? x.key("topLevel") * 256 + x.key("bottomLevel") : x.key("level"));
    // Element 18 is expected to be 1 for every fixture, whatever the keys say.
    EXPECT_EQ(kpds(18), 1);
    // Periods in hours, as ecCodes converts them (startStep, endStep).
    const long tri = x.key("timeRangeIndicator");
    // With indicator 10 both period elements are expected to equal endStep.
    if (tri == 10) {
        EXPECT_EQ(kpds(14), x.key("endStep"));
        EXPECT_EQ(kpds(15), x.key("endStep"));
    } else if (tri >= 2 && tri <= 5) {
        EXPECT_EQ(kpds(14), x.key("startStep"));
        EXPECT_EQ(kpds(15), x.key("endStep"));
    } else {
        // P2 is no step here; it is scaled like P1.
        const std::map<long, long> hours_per_unit = {{1, 1}, {10, 3}, {11, 6}, {12, 12}};
        EXPECT_EQ(kpds(14), x.key("startStep"));
        EXPECT_EQ(kpds(15), x.key("P2") * hours_per_unit.at(x.key("unitOfTimeRange")));
    }

    // Grid description by type.
    const long type = x.key("dataRepresentationType");
    EXPECT_EQ(kgds(1), type);
    // Types 3 and 5 name their point counts Nx and Ny; every other type uses Ni and Nj.
    const bool projected = type == 3 || type == 5;
    EXPECT_EQ(kgds(2), x.key(projected ? "Nx" : "Ni"));
    EXPECT_EQ(kgds(3), x.key(projected ? "Ny" : "Nj"));
    EXPECT_EQ(kgds(4), x.key("latitudeOfFirstGridPoint"));
    EXPECT_EQ(kgds(5), x.key("longitudeOfFirstGridPoint"));
    EXPECT_EQ(kgds(6), x.key("resolutionAndComponentFlags"));
    EXPECT_EQ(kgds(11), x.key("scanningMode"));
    EXPECT_EQ(kgds(19), x.key("numberOfVerticalCoordinateValues"));
    EXPECT_EQ(kgds(20), x.key("pvlLocation"));
    std::vector<std::pair<int, const char*>> grid_keys;
    switch (type) {
        case 0:
            grid_keys = {{7, "latitudeOfLastGridPoint"}, {8, "longitudeOfLastGridPoint"},
                         {9, "iDirectionIncrement"}, {10, "jDirectionIncrement"}};
            break;
        case 203:
        case 205:  // a lat-lon message with another type: increments the other way round
            grid_keys = {{7, "latitudeOfLastGridPoint"}, {8, "longitudeOfLastGridPoint"},
                         {9, "jDirectionIncrement"}, {10, "iDirectionIncrement"}};
            break;
        case 1:
            grid_keys = {{7, "latitudeOfLastGridPoint"}, {8, "longitudeOfLastGridPoint"}, {9, "Latin"},
                         {12, "DiInMetres"}, {13, "DjInMetres"}};
            break;
        case 3:
            grid_keys = {{7, "LoV"}, {8, "DxInMetres"}, {9, "DyInMetres"}, {10, "projectionCentreFlag"},
                         {12, "Latin1"}, {13, "Latin2"}};
            break;
        case 5:
            grid_keys = {{7, "orientationOfTheGrid"}, {8, "DxInMetres"}, {9, "DyInMetres"},
                         {10, "projectionCentreFlag"}};
            break;
        // An unknown type leaves grid_keys empty, so only the common elements above are compared.
        default:
            ADD_FAILURE() << "fixture of grid type " << type;
    }
    for (auto [element, key] : grid_keys) EXPECT_EQ(kgds(element), x.key(key)) << "KGDS(" << element << ") " << key;

    // Section lengths.
    EXPECT_EQ(d.kptr(1), x.key("totalLength"));
    // Section 0 of a GRIB edition 1 message is 8 octets long, so this element is fixed.
    EXPECT_EQ(d.kptr(2), 8);
    EXPECT_EQ(d.kptr(3), x.key("section1Length"));
    EXPECT_EQ(d.kptr(4), x.key("section2Length"));
    // The bitmap section length is only compared when the fixture says a bitmap is present;
    // otherwise element 5 is not checked at all.
    if (x.key("bitmapPresent")) {
        EXPECT_EQ(d.kptr(5), x.key("section3Length"));
    }
    EXPECT_EQ(d.kptr(6), x.key("section4Length"));
}

// The size assertion returns from this function on a mismatch, so the loop never indexes past
// either array. Missing points must be flagged in the bitmap and hold -999; only value mismatches
// count toward the limit of 5, which keeps the output short.
void expect_values(const Decoded& d, const std::vector<Point>& points) {
    ASSERT_EQ(d.values.size(), points.size());
    int wrong = 0;
    for (std::size_t n = 0; n < points.size() && wrong < 5; ++n) {
        if (points[n].missing) {
            EXPECT_TRUE(d.kbms[n]) << "point " << n + 1;
            EXPECT_EQ(d.values[n], -999.0f) << "point " << n + 1;
        } else {
            EXPECT_FALSE(d.kbms[n]) << "point " << n + 1;
            if (!same_in_single_precision(d.values[n], points[n].value)) {
                ADD_FAILURE() << "point " << n + 1 << ": " << d.values[n] << " vs ecCodes " << points[n].value;
                ++wrong;
            }
        }
    }
}

// The decoder keeps run state and vertical coordinates between calls, so both are reset before
// each test to keep earlier tests from leaking into this one.
class EccodesFixture : public ::testing::TestWithParam<const char*> {
protected:
    void SetUp() override {
        grib::grib_run_state() = {};
        grib::vcoord() = {};
    }
};

TEST_P(EccodesFixture, EveryElementAndValueMatchesEccodes) {
    const std::string name = GetParam();
    const std::vector<Bytes> messages = split_messages(read_bytes(fixture(name + ".grib1")));
    const std::vector<Expected> expected = read_expected(fixture(name + ".txt"));
    ASSERT_FALSE(messages.empty());
    // Messages and expected records are paired by index, so their counts must match exactly.
    ASSERT_EQ(messages.size(), expected.size());
    for (std::size_t k = 0; k < messages.size(); ++k) {
        SCOPED_TRACE(name + " message " + std::to_string(k + 1));
        const Expected& x = expected[k];
        // The number of points listed by ecCodes sets the size of the value and bitmap arrays for
        // this message.
        const Decoded d = decode(messages[k], x.points.size());
        ASSERT_EQ(d.kstat, 0) << d.out;
        expect_header(d, x);
        expect_values(d, x.points);
        // The first half of pv holds the A coefficients and the second half holds B; six values
        // give 3 levels, A from pv[0..2] and B from pv[3..5]. A is expected divided by 100, so
        // 5000 becomes 50, and both are compared exactly.
        if (!x.pv.empty()) {
            const grib::Vcoord& v = grib::vcoord();
            const std::size_t levels = x.pv.size() / 2;
            EXPECT_EQ(v.nhlev, static_cast<int>(levels));
            for (std::size_t i = 0; i < levels; ++i) {
                EXPECT_EQ(v.a[i], static_cast<float>(x.pv[i]) / 100.0f) << "A(" << i + 1 << ")";
                EXPECT_EQ(v.b[i], static_cast<float>(x.pv[levels + i])) << "B(" << i + 1 << ")";
            }
        }
    }
}

// Each name is the base of both a .grib1 fixture and its .txt file of expected keys and values.
const char* const kGoodFixtures[] = {"latlon",          "latlon_bitmap",      "lambert",     "lambert_bitmap",
                                     "polar_north",     "polar_south_bitmap", "mercator",    "mercator_bitmap",
                                     "periods",         "hybrid",             "rotated_203", "rotated_205"};

// The fixture name becomes the test's name suffix, so a failure names the file.
INSTANTIATE_TEST_SUITE_P(Fixtures, EccodesFixture, ::testing::ValuesIn(kGoodFixtures),
                         [](const auto& info) { return std::string(info.param); });

class DamagedFixture : public ::testing::Test {
protected:
    void SetUp() override { grib::grib_run_state() = {}; }
    // Decodes the whole file as one buffer (exact size), as a converter that
    // read the bytes would hand it over.
    static Decoded decode_file(const std::string& name, std::size_t points = 108) {
        return decode(read_bytes(fixture(name)), points);
    }
};

TEST_F(DamagedFixture, StatusOfEachDamage) {
    // Each damaged file paired with the status the decoder must return when that file is the first
    // message of a run.
    const std::pair<const char*, int> cases[] = {
        {"broken_truncated.grib1", grib::kGribDamaged},
        {"broken_length_short.grib1", grib::kGribDamaged},
        {"broken_no_end_marker.grib1", grib::kGribDamaged},
        {"broken_overlong_bitmap.grib1", grib::kGribDamaged},
        {"broken_bitmap_past_end.grib1", grib::kGribDamaged},
        {"broken_second_order.grib1", grib::kGribBadPacking},
        {"broken_bits40.grib1", grib::kGribBadPacking},
        {"broken_7776.grib1", grib::kGribNoEndMarker},
        {"no_gds.grib1", grib::kGribNoGridYet},
    };
    for (auto [name, status] : cases) {
        grib::grib_run_state() = {};  // each one the first message of a run
        const Decoded d = decode_file(name);
        EXPECT_EQ(d.kstat, status) << name << "\n" << d.out;
        // For every status except the missing end marker, the value array must stay all zero; that
        // file still decodes its values, as the next test checks.
        if (status != grib::kGribNoEndMarker) {
            for (std::size_t n = 0; n < d.values.size(); ++n) ASSERT_EQ(d.values[n], 0.0f) << name;
        }
    }
}

TEST_F(DamagedFixture, WrongEndMarkerStillDecodesTheValues) {
    const Decoded d = decode_file("broken_7776.grib1");
    ASSERT_EQ(d.kstat, grib::kGribNoEndMarker);
    // The decoder's printed output must show the octets it found where the end marker belongs.
    EXPECT_NE(d.out.find("--> 7776 <--"), std::string::npos);
    // Despite the wrong marker, the values must equal those of the first message of latlon.
    expect_values(d, read_expected(fixture("latlon.txt")).at(0).points);
}

TEST_F(DamagedFixture, MessageWithoutGridDescriptionUsesThePreviousGrid) {
    const Decoded first = decode_file("latlon.grib1");
    ASSERT_EQ(first.kstat, 0);
    // The run state is not reset after the first decode, and the first grid is passed in, so the
    // message without a grid description decodes against the latlon grid.
    const Decoded d = decode(read_bytes(fixture("no_gds.grib1")), 108, &first.kgds);
    ASSERT_EQ(d.kstat, 0) << d.out;
    expect_values(d, read_expected(fixture("latlon.txt")).at(0).points);
}

TEST_F(DamagedFixture, GridLargerThanTheArrays) {
    // Arrays one point short of the 108-point grid must give kGribTooManyPoints; the grid is still
    // filled in, but no value is written.
    const Decoded d = decode_file("latlon.grib1", 107);
    EXPECT_EQ(d.kstat, grib::kGribTooManyPoints);
    EXPECT_EQ(d.kgds(2) * d.kgds(3), 108);
    for (float v : d.values) ASSERT_EQ(v, 0.0f);
}

void decode_file_with_stdout_to(const std::string& name, const std::string& path) {
    // Stdout goes to a file so the parent can read what the child printed; codes 99 and 98 both
    // differ from the expected 1, so a failed reopen or a decoder that returns makes the death
    // test fail.
    if (!std::freopen(path.c_str(), "w", stdout)) std::_Exit(99);
    grib::Kpds kpds{};
    grib::Kgds kgds{};
    grib::Kptr kptr{};
    std::vector<float> values(108);
    // The raw array of 108 bools is passed to grbdec as a span through its array conversion.
    bool kbms[108];
    int kstat = 0;
    grib::grbdec(read_bytes(fixture(name)), kpds, kgds, kbms, values, kptr, kstat);
    std::_Exit(98);  // not reached: another edition ends the run
}

TEST(GribEdition2DeathTest, EcCodesEdition2MessageEndsTheRun) {
    pkdtest::TempDir dir;
    const std::string path = dir.file("stdout.txt");
    // The child must exit with code 1, and the only check on output is the exact text in the file
    // afterwards.
    EXPECT_EXIT(pkdtest::exit_as_program([&] { decode_file_with_stdout_to("edition2.grib2", path); }),
                ::testing::ExitedWithCode(1), "");
    EXPECT_EQ(pkdtest::read_file(path), "This program only supports GRIB edition 1\n");
}

// grib_get_data run now on the fixtures, where ecCodes is installed.
TEST(EccodesLive, ValuesMatchGribGetData) {
    // The test is skipped instead of failing when the tool cannot be found.
    if (!pkdtest::have_tool("grib_get_data")) GTEST_SKIP() << "grib_get_data not installed";
    pkdtest::TempDir dir;
    for (const char* name : kGoodFixtures) {
        if (std::string(name).rfind("rotated", 0) == 0) continue;  // grid types ecCodes does not know
        SCOPED_TRACE(name);
        const std::string path = fixture(std::string(name) + ".grib1");
        const pkdtest::RunResult run =
            pkdtest::run_program("/usr/bin/env", {"grib_get_data", "-m", "MISSING", "-F", "%.9g", path}, dir.str());
        ASSERT_EQ(run.exit_status, 0) << run.err;
        // One block per message, each headed by its column titles.
        std::vector<std::vector<Point>> blocks;
        std::istringstream in(run.out);
        std::string line;
        while (std::getline(in, line)) {
            // Each line starting with "Latitude" opens a new block; rows with fewer than three
            // fields, or rows before any header, are skipped.
            if (line.rfind("Latitude", 0) == 0) {
                blocks.emplace_back();
                continue;
            }
            std::istringstream row(line);
            std::string lat, lon, value;
            if (!(row >> lat >> lon >> value) || blocks.empty()) continue;
            blocks.back().push_back(value == "MISSING" ? Point{true, 0.0} : Point{false, std::stod(value)});
        }
        const std::vector<Bytes> messages = split_messages(read_bytes(path));
        ASSERT_EQ(blocks.size(), messages.size());
        // The state is reset once per file, not once per message, so later messages in a file
        // decode with the state left by earlier ones, as they would in a single run.
        grib::grib_run_state() = {};
        for (std::size_t k = 0; k < messages.size(); ++k) {
            const Decoded d = decode(messages[k], blocks[k].size());
            ASSERT_EQ(d.kstat, 0) << d.out;
            expect_values(d, blocks[k]);
        }
    }
}

}  // namespace
