// The record loop every GRIB family runs, in-process with a family that
// takes every message: a message that cannot be converted is said once with
// its file and byte offset and the rest is converted; the run's status says
// what went wrong; a stop from a step names the message it stopped at.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "common/record_loop.h"
#include "common/run_status.h"
#include "common/run.h"
#include "grib_files.h"
#include "packed/writer.h"
#include "run_program.h"
#include "stops.h"

namespace {

const std::string kFixture = std::string(PKD_FIXTURES_DIR) + "/regional/nam_main.grib1";

// A family that takes every message, remembers the parameters of the fields
// it converts and does what a test asks at one of them.
class Taker : public common::GribFamily {
public:
    enum class Act { convert, refuse, stop, output_failure, later };
    int act_at = -1;  // parameter
    Act act = Act::convert;
    std::optional<grib::Kgds> grid;
    bool set_up_from_first_header = false;  // the run's grid from the first header the family sees
    std::vector<int> headers;               // parameters of the headers it saw
    std::vector<int> converted;
    common::OtherGrid other_grid_wording;
    bool later_done = false;
    // Set: the family reads parameters by NCEP's numbers (common::ncep_table_read).
    common::RunStatus* ncep_numbers = nullptr;

    bool wanted(const common::Message& m) override { return !ncep_numbers || common::ncep_table_read(m, *ncep_numbers); }

    bool dates = true;

    bool dated(const common::Message&) const override { return dates; }
    common::Take header(const common::Message&, const grib::GribField& h) override {
        parameter_ = h.parameter();
        headers.push_back(parameter_);
        if (set_up_from_first_header && !grid) grid = h.kgds;
        if (act == Act::later && parameter_ == act_at && !later_done) {
            later_done = true;
            return common::Take::later;
        }
        return common::Take::yes;
    }
    const grib::Kgds* input_grid() const override { return grid ? &*grid : nullptr; }
    common::OtherGrid other_grid() const override { return other_grid_wording; }
    grib::GribField& values() override { return field_; }
    std::string field_name() const override { return "P" + std::to_string(parameter_); }
    void field(const common::Message&, grib::GribField& f) override {
        if (f.parameter() == act_at && act == Act::refuse) {
            packed::FieldRefused refused;
            refused.line("*ERROR* pakrec: refused in the test");
            throw refused;
        }
        if (f.parameter() == act_at && act == Act::stop) throw platform::Stop::plain(1).line("Stopped in the test");
        if (f.parameter() == act_at && act == Act::output_failure) {
            throw platform::OutputFailure::plain(1).line("Unable to write in the test");
        }
        converted.push_back(f.parameter());
    }
    common::DecodeFailures failures() const override { return failures_; }
    common::DecodeFailures failures_;

private:
    int parameter_ = 0;
    grib::GribField field_{20 * 16};
};

struct Loop : ::testing::Test {
    void SetUp() override { common::start_run(); }
    void TearDown() override { common::start_run(); }

    // Runs the loop over a file of the given bytes; what it printed.
    std::string scan(const std::string& bytes, Taker& family, common::RunStatus& status) {
        pkdtest::write_file(path, bytes);
        grib::GribScanner scanner(path, 1 << 20);
        common::RecordLoop loop(family, status);
        testing::internal::CaptureStdout();
        try {
            loop.scan(scanner, {path, 1});
        } catch (...) {
            said = testing::internal::GetCapturedStdout();
            throw;
        }
        return testing::internal::GetCapturedStdout();
    }

    pkdtest::TempDir dir;
    std::string path = dir.file("input.grib1");
    std::string said;
    const std::string bytes = pkdtest::read_file(kFixture);
    const std::vector<std::string> messages = pkdtest::grib_messages(bytes);
};

using pkdtest::joined;
using pkdtest::offset_of;

TEST_F(Loop, EveryMessageTakenIsConverted) {
    Taker family;
    common::RunStatus status;
    EXPECT_EQ(scan(bytes, family, status), "");
    EXPECT_EQ(family.converted.size(), messages.size());
    EXPECT_EQ(status.end(), 0);
}

// A message that does not decode is named with its file and byte offset,
// the rest is converted and the run ends as failed (with the family's
// numbered stop where it has one).
TEST_F(Loop, AMessageThatDoesNotDecodeIsNamedAndTheRestConverted) {
    std::vector<std::string> damaged = messages;
    damaged[3][pkdtest::data_section(damaged[3]) + 10] = 40;  // bits per value beyond what simple packing takes
    damaged[6][8 + 13] = 13;                          // month 13: the header does not decode
    const std::string where3 = "file " + path + " byte offset " + std::to_string(offset_of(messages, 3));
    const std::string where6 = "file " + path + " byte offset " + std::to_string(offset_of(messages, 6));
    for (const bool numbered : {false, true}) {
        SCOPED_TRACE(numbered ? "numbered" : "status 1");
        Taker family;
        if (numbered) family.failures_ = {"Error GRBHDR: ", "Error GRBDEC: ", 102, 103};
        common::RunStatus status;
        const std::string out = scan(joined(damaged), family, status);
        EXPECT_NE(out.find("Error GRBDEC:  11\nRecord skipped: " + where3 + " P11\n"), std::string::npos) << out;
        const std::string header_line = numbered ? "Error GRBHDR:  15" : "Error GRBDEC:  15";
        EXPECT_NE(out.find(header_line + "\nRecord skipped: " + where6 + "\n"), std::string::npos) << out;
        EXPECT_EQ(family.converted.size(), messages.size() - 2);
        if (numbered) {
            const auto stop = pkdtest::stop_of([&] { status.end(); });
            ASSERT_TRUE(stop);
            EXPECT_EQ(stop->code(), 103);  // the first one kept
            EXPECT_TRUE(stop->lines().empty());
        } else {
            EXPECT_EQ(status.end(), 1);
        }
    }
}

// A field the packed writer refuses is left out with its lines and the
// message named; the run ends with the writer's stop 900.
TEST_F(Loop, AFieldRefusedIsLeftOutAndTheRunEndsWithItsStop) {
    Taker family;
    family.act_at = 61;
    family.act = Taker::Act::refuse;
    common::RunStatus status;
    const std::string out = scan(bytes, family, status);
    EXPECT_NE(out.find("*ERROR* pakrec: refused in the test\nRecord skipped: file " + path + " byte offset " +
                       std::to_string(offset_of(messages, 4)) + " P61\n"),
              std::string::npos)
        << out;
    EXPECT_EQ(family.converted.size(), messages.size() - 2);  // both precipitation messages
    const auto stop = pkdtest::stop_of([&] { status.end(); });
    ASSERT_TRUE(stop);
    EXPECT_EQ(stop->code(), 900);
    EXPECT_EQ(stop->kind(), platform::Stop::Kind::numbered);
}

// Any other stop from a step ends the run, naming the message it stopped
// at; but an output the folder does not let the run write names none: the
// message is not at fault.
TEST_F(Loop, AStopFromAStepNamesTheMessageUnlessTheOutputIsAtFault) {
    const std::string at = "At GRIB message: file " + path + " byte offset " + std::to_string(offset_of(messages, 7));
    const std::vector<std::pair<Taker::Act, std::vector<std::string>>> cases{
        {Taker::Act::stop, {"Stopped in the test", at}},
        {Taker::Act::output_failure, {"Unable to write in the test"}},
    };
    for (const auto& [act, lines] : cases) {
        Taker family;
        family.act_at = 33;
        family.act = act;
        common::RunStatus status;
        const auto stop = pkdtest::stop_of([&] { scan(bytes, family, status); });
        ASSERT_TRUE(stop);
        EXPECT_EQ(stop->code(), 1);
        EXPECT_EQ(stop->lines(), lines);
    }
}

// A message whose time cannot be dated in hours is named with its file,
// byte offset, time unit and periods and passed over before the family sees
// it, wanted or not; the rest is converted and the run ends as failed. A
// message of the same time in another unit is converted. A file scanned
// again names it once; a family that does not date a file's messages (a
// constant file) takes them all.
TEST_F(Loop, AMessageThatCannotBeDatedIsNamedAndPassedOver) {
    // Message octets 26 to 29: time unit, P1, P2, time-range indicator.
    const auto timed = [](std::string m, int unit, int p1, int p2, int time_range) {
        m[25] = static_cast<char>(unit);
        m[26] = static_cast<char>(p1);
        m[27] = static_cast<char>(p2);
        m[28] = static_cast<char>(time_range);
        return m;
    };
    std::vector<std::string> changed = messages;
    changed[1] = timed(changed[1], 0, 90, 0, 0);           // 90 minutes
    changed[2] = timed(changed[2], 3, 6, 0, 0);            // months
    changed[3] = timed(changed[3], 200, 6, 0, 0);          // a unit the table does not define
    changed[4] = timed(changed[4], 1, 6, 3, 4);            // an accumulation from 6 back to 3 hours
    changed[5] = timed(changed[5], 0, 360 >> 8, 360 & 255, 10);  // 360 minutes: 6 hours, converted
    changed[6] = timed(changed[6], 13, 24, 0, 0);          // 24 quarter hours: 6 hours, converted
    const auto line = [&](std::size_t n, const std::string& time) {
        return "GRIB message passed over, its forecast time cannot be dated: file " + path + " byte offset " +
               std::to_string(offset_of(messages, n)) + ", " + time + "\n";
    };
    const std::string expected =
        line(1, "time-range indicator 0, time unit 0 (minute), P1 90, P2 0: not a whole number of hours") +
        line(2, "time-range indicator 0, time unit 3 (month), P1 6, P2 0: a unit without a fixed number of hours") +
        line(3, "time-range indicator 0, time unit 200 (not in the table), P1 6, P2 0: a unit the GRIB table does "
                "not define") +
        line(4, "time-range indicator 4, time unit 1 (hour), P1 6, P2 3: the interval ends before it starts");
    {
        Taker family;
        common::RunStatus status;
        pkdtest::write_file(path, joined(changed));
        grib::GribScanner scanner(path, 1 << 20);
        common::RecordLoop loop(family, status);
        testing::internal::CaptureStdout();
        loop.scan(scanner, {path, 1});
        scanner.seek(0);
        loop.scan(scanner, {path, 1});
        EXPECT_EQ(testing::internal::GetCapturedStdout(), expected);
        EXPECT_EQ(family.converted.size(), 2 * (messages.size() - 4));
        EXPECT_EQ(status.end(), 1);
    }
    Taker constant;
    constant.dates = false;
    common::RunStatus status;
    EXPECT_EQ(scan(joined(changed), constant, status), "");
    EXPECT_EQ(constant.converted.size(), messages.size());
    EXPECT_EQ(status.end(), 0);
}

// Every message found goes into the run's inventory once, however often
// the file is scanned (dastrin reads its files again period by period).
TEST_F(Loop, EveryMessageFoundIsInTheInventoryOnce) {
    pkdtest::write_file(path, bytes);
    grib::GribScanner scanner(path, 1 << 20);
    Taker family;
    common::RunStatus status;
    common::RecordLoop loop(family, status);
    const common::InputFile file{path, 1};
    loop.scan(scanner, file);
    scanner.seek(0);
    loop.scan(scanner, file);
    EXPECT_EQ(status.inventory().messages(), messages.size());
    const std::optional<std::string> line = status.inventory().line();
    ASSERT_TRUE(line);
    EXPECT_EQ(line->rfind("The input files hold: centre 7; parameter,level type 2,102 11,1 11,105 ", 0), 0u) << *line;
    EXPECT_NE(line->find(" ... (" + std::to_string(messages.size()) + " messages)"), std::string::npos) << *line;
}

// A message left for later ends the scan; the next scan starts with it.
TEST_F(Loop, AMessageLeftForLaterIsReadAgain) {
    pkdtest::write_file(path, bytes);
    grib::GribScanner scanner(path, 1 << 20);
    Taker family;
    family.act_at = 33;
    family.act = Taker::Act::later;
    common::RunStatus status;
    common::RecordLoop loop(family, status);
    const common::InputFile file{path, 1};
    EXPECT_EQ(loop.scan(scanner, file), common::ScanEnd::later);
    EXPECT_EQ(family.converted.size(), 7u);
    EXPECT_EQ(loop.scan(scanner, file), common::ScanEnd::end_of_file);
    EXPECT_EQ(family.converted.size(), messages.size());
    EXPECT_EQ(family.converted[7], 33);
}

// A message on another grid than the run's is skipped with one line in the
// family's words that names its file, its byte offset, its field and each
// element that differs with its value and the run's; a field the run wanted
// is not in the output, so the run fails once the rest is converted. The
// resolution and component flags are not part of the grid.
TEST_F(Loop, AMessageOnAnotherGridIsNamedWithWhatDiffers) {
    std::vector<std::string> changed = messages;
    changed[2][8 + 28 + 16] = static_cast<char>(changed[2][8 + 28 + 16] ^ 8);  // winds relative to the grid
    changed[4][8 + 28 + 7] = 21;                                                // 21 points a row
    changed[5][8 + 28 + 7] = 21;
    // Constant fields (0 bits a value), whose values agree with any grid:
    // on another grid, not damaged.
    for (const std::size_t k : {4, 5}) changed[k][pkdtest::data_section(changed[k]) + 10] = 0;
    changed[5][8 + 28 + 26] = static_cast<char>(changed[5][8 + 28 + 26] ^ 128);  // and the south pole in the plane
    const auto header = [](const std::string& message) {
        grib::GribField field(20 * 16);
        EXPECT_EQ(grib::decode(std::span(reinterpret_cast<const std::uint8_t*>(message.data()), message.size()), field,
                               true),
                  0);
        return field;
    };
    const grib::GribField first = header(messages[0]);
    const int flag = first.kgds(10);
    const std::string field4 = " P" + std::to_string(header(messages[4]).parameter());
    const std::string field5 = " P" + std::to_string(header(messages[5]).parameter());
    const std::string lead = "Record skipped, its grid differs from the output grid: file " + path + " byte offset ";
    const std::string expected =
        lead + std::to_string(offset_of(messages, 4)) + field4 + ": points along a row 21 (output grid 20)\n" + lead +
        std::to_string(offset_of(messages, 5)) + field5 + ": points along a row 21 (output grid 20), " +
        "projection centre flag " + std::to_string(flag ^ 128) + " (output grid " + std::to_string(flag) + ")\n";
    Taker family;
    family.grid = first.kgds;
    family.other_grid_wording = {"Record skipped, its grid differs from the output grid:", "output grid"};
    common::RunStatus status;
    EXPECT_EQ(scan(joined(changed), family, status), expected);
    EXPECT_EQ(family.converted.size(), messages.size() - 2);
    EXPECT_EQ(status.end(), 1);

    // Only the resolution and component flags changed: the same grid.
    Taker same;
    same.grid = first.kgds;
    common::RunStatus unchanged;
    std::vector<std::string> flags_only = messages;
    flags_only[2] = changed[2];
    EXPECT_EQ(scan(joined(flags_only), same, unchanged), "");
    EXPECT_EQ(same.converted.size(), messages.size());
    EXPECT_EQ(unchanged.end(), 0);
}

// A family that reads parameters by NCEP's numbers reads a message of any
// centre coded by the international table (versions 1 to 3) and every
// message of NCEP's own (centre 7); one of another centre's own table, or
// of a version no table has, is named with its file, byte offset, centre
// and table version, and the run fails.
TEST_F(Loop, AMessageOfAnotherCentresTableIsNamedByAProgramOfNcepNumbers) {
    struct Case {
        int centre, version;
        bool read;
    };
    const std::vector<Case> cases{{7, 2, true},    {7, 129, true},  {7, 140, true},  {7, 0, true},
                                  {98, 1, true},   {74, 3, true},   {98, 128, false}, {98, 4, false},
                                  {98, 0, false},  {34, 200, false}, {58, 255, false}};
    std::vector<std::string> changed;
    std::vector<int> read;
    std::string expected;
    for (std::size_t k = 0; k < cases.size(); ++k) {
        const Case& c = cases[k];
        EXPECT_EQ(common::reads_ncep_numbers(c.centre, c.version), c.read) << c.centre << " " << c.version;
        std::string message = messages[k % messages.size()];
        message[11] = static_cast<char>(c.version);  // product definition octet 4
        message[12] = static_cast<char>(c.centre);   // octet 5
        changed.push_back(message);
        const int parameter = static_cast<std::uint8_t>(message[16]);
        if (c.read) {
            read.push_back(parameter);
        } else {
            expected += "Record skipped, parameter " + std::to_string(parameter) +
                        " is of another centre's table: file " + path + " byte offset " +
                        std::to_string(offset_of(changed, k)) + ": centre " + std::to_string(c.centre) +
                        ", table version " + std::to_string(c.version) +
                        " (the run reads the international table, versions 1 to 3, and NCEP's tables, centre 7)\n";
        }
    }
    Taker family;
    common::RunStatus status;
    family.ncep_numbers = &status;
    EXPECT_EQ(scan(joined(changed), family, status), expected);
    EXPECT_EQ(family.converted, read);
    EXPECT_EQ(status.end(), 1);
}

// A message whose packed values do not add up with its grid (its grid
// description a row short of its data) is damaged: the decoder's line says
// what does not add up, the message is named with its file and byte offset
// and left out, the rest is converted, and the run ends as for a message
// whose values do not decode (the family's numbered stop where it has one).
// Before the run has its grid, the message is left out before the family
// sees its header, so it never sets the run up: the next one does, and no
// intact message is on another grid. After, a damaged message whose grid
// differs from the run's is named as damaged, not as on another grid.
TEST_F(Loop, AMessageWhoseValuesDoNotAddUpWithItsGridIsDamaged) {
    const auto header_of = [](const std::string& message) {
        grib::GribField field(20 * 16);
        grib::decode(std::span(reinterpret_cast<const std::uint8_t*>(message.data()), message.size()), field, true);
        return field;
    };
    const grib::GribField intact = header_of(messages[0]);
    ASSERT_EQ(intact.kgds(2), 20);
    ASSERT_EQ(intact.kgds(3), 16);
    struct Case {
        const char* name;
        std::size_t damaged;
        std::optional<int> stop;
    };
    for (const Case& c : {Case{"the first message", 0, std::nullopt}, Case{"a middle message", 5, 210}}) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> changed = messages;
        changed[c.damaged][8 + 28 + 9] = 15;  // rows (grid description octets 9-10): 15 of the data's 16
        Taker family;
        family.set_up_from_first_header = true;
        if (c.stop) family.failures_.values_stop = c.stop;
        common::RunStatus status;
        const std::string out = scan(joined(changed), family, status);
        const std::string name = c.damaged == 0 ? "" : " P" + std::to_string(header_of(messages[c.damaged]).parameter());
        EXPECT_EQ(out, "ERROR grblib: damaged or truncated message: data section holds 320 values, the grid 300 "
                       "points\nError GRBDEC:  12\nRecord skipped: file " +
                           path + " byte offset " + std::to_string(offset_of(messages, c.damaged)) + name + "\n");
        EXPECT_EQ(family.converted.size(), messages.size() - 1);
        // The first message never reached the family; the run's grid is the
        // intact one.
        EXPECT_EQ(family.headers.size(), messages.size() - (c.damaged == 0 ? 1 : 0));
        ASSERT_TRUE(family.grid);
        EXPECT_TRUE(grib::same_geometry(*family.grid, intact.kgds));
        if (c.stop) {
            const auto stop = pkdtest::stop_of([&] { status.end(); });
            ASSERT_TRUE(stop);
            EXPECT_EQ(stop->code(), *c.stop);
        } else {
            EXPECT_EQ(status.end(), 1);
        }
    }
}

// The intervals precipitation identifiers name, and the warning of a message
// whose accumulation period (time-range indicator 4, P2 - P1 in hours by
// its time unit) is another, an empty one included: an empty period at the
// start of a forecast (P2 = 0), an identifier that names no interval and a
// message that holds no accumulation pass without a word.
TEST(AccumulationWarning, NamesTheIdentifierThePeriodAndTheMessage) {
    EXPECT_EQ(common::named_interval("TPP1"), 1);
    EXPECT_EQ(common::named_interval("CPP3"), 3);
    EXPECT_EQ(common::named_interval("TPP6"), 6);
    EXPECT_EQ(common::named_interval("TPPD"), 24);
    for (const char* id : {"TPPT", "TPPA", "CPPT", "MSLP", ""}) EXPECT_FALSE(common::named_interval(id)) << id;

    struct Case {
        const char* id;
        int unit, p1, p2, time_range;
        std::string warning;  // after "*WARNING* "; empty: none
    };
    const Case cases[] = {
        {"TPP6", 1, 0, 24, 4, "TPP6 written from an accumulation of 24 hours, not 6"},
        {"TPP6", 1, 0, 6, 4, ""},
        {"TPP6", 1, 6, 12, 4, ""},
        {"TPP3", 1, 6, 6, 4, "TPP3 written from an accumulation of 0 hours, not 3"},
        {"TPP6", 1, 0, 0, 4, ""},                       // empty: the start of a forecast
        {"CPP3", 0, 0, 0, 4, ""},
        {"TPP1", 1, 0, 3, 4, "TPP1 written from an accumulation of 3 hours, not 1"},
        {"CPP1", 1, 0, 12, 4, "CPP1 written from an accumulation of 12 hours, not 1"},
        {"TPP6", 1, 0, 24, 3, ""},                      // an average: no accumulation
        {"TPPT", 1, 0, 24, 4, ""},                      // names no interval
        {"TPP6", 2, 0, 1, 4, "TPP6 written from an accumulation of 24 hours, not 6"},  // days
        {"TPP6", 2, 0, 6, 4, "TPP6 written from an accumulation of 144 hours, not 6"},
        {"TPP1", 0, 0, 30, 4, ""},                      // not whole hours: never dated, never written
        {"TPP1", 0, 0, 60, 4, ""},                      // minutes
        {"TPP6", 13, 0, 24, 4, ""},                     // quarter hours
        {"TPP6", 13, 0, 48, 4, "TPP6 written from an accumulation of 12 hours, not 6"},
        {"TPP6", 1, 12, 6, 4, ""},                      // reversed: never dated, never written
        {"TPP3", 10, 3, 6, 4, ""},                      // the decoder's hours of a 3-hour unit
        {"TPP3", 10, 6, 12, 4, "TPP3 written from an accumulation of 6 hours, not 3"},
        {"TPP6", 3, 0, 1, 4, ""},                       // months: no hours
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.id) + " unit " + std::to_string(c.unit) + " " + std::to_string(c.p1) + "-" +
                     std::to_string(c.p2) + " range " + std::to_string(c.time_range));
        grib::Kpds kpds{};
        kpds(13) = c.unit;
        kpds(14) = c.p1;
        kpds(15) = c.p2;
        kpds(16) = c.time_range;
        const std::optional<std::string> line = common::accumulation_warning(c.id, kpds, "day.grib1", 1234);
        if (c.warning.empty()) {
            EXPECT_FALSE(line) << *line;
        } else {
            EXPECT_EQ(line, "*WARNING* " + c.warning + ": file day.grib1 byte offset 1234");
        }
    }
    // An accumulation a program builds itself follows the same rule.
    EXPECT_EQ(common::accumulation_warning("TPP3", 6 * 60, false, "b.grib1", 0),
              "*WARNING* TPP3 written from an accumulation of 6 hours, not 3: file b.grib1 byte offset 0");
    EXPECT_EQ(common::accumulation_warning("TPP3", 0, false, "b.grib1", 0),
              "*WARNING* TPP3 written from an accumulation of 0 hours, not 3: file b.grib1 byte offset 0");
    EXPECT_FALSE(common::accumulation_warning("TPP3", 0, true, "b.grib1", 0));
    EXPECT_FALSE(common::accumulation_warning("TPP3", 3 * 60, false, "b.grib1", 0));
}

// What the input files of a run hold: the distinct centres and parameter,
// level type pairs in the order met, the first eight of each and "..." for
// more, the messages counted once each by file and offset, inventories of
// one run merged.
TEST(Inventory, TheLineOfARunThatConvertedNothing) {
    common::Inventory inventory;
    EXPECT_FALSE(inventory.line());
    inventory.add("a.grib1", 0, 54, 33, 105);
    EXPECT_EQ(inventory.line(), "The input files hold: centre 54; parameter,level type 33,105 (1 message)");
    inventory.add("a.grib1", 0, 7, 11, 1);  // the same message found again
    inventory.add("b.grib1", 0, 54, 33, 105);
    inventory.add("b.grib1", 100, 7, 34, 105);
    EXPECT_EQ(inventory.line(), "The input files hold: centres 54 7; parameter,level type 33,105 34,105 (3 messages)");

    common::Inventory many;
    for (int k = 1; k <= 8; ++k) many.add("c.grib1", k, k, k, 100);
    EXPECT_EQ(many.line(), "The input files hold: centres 1 2 3 4 5 6 7 8; parameter,level type 1,100 2,100 3,100 "
                           "4,100 5,100 6,100 7,100 8,100 (8 messages)");
    many.add("c.grib1", 9, 9, 9, 100);
    many.add("c.grib1", 10, 10, 10, 100);
    EXPECT_EQ(many.line(), "The input files hold: centres 1 2 3 4 5 6 7 8 ...; parameter,level type 1,100 2,100 "
                           "3,100 4,100 5,100 6,100 7,100 8,100 ... (10 messages)");

    inventory.merge(many);
    EXPECT_EQ(inventory.messages(), 13u);
    EXPECT_EQ(inventory.line(), "The input files hold: centres 54 7 1 2 3 4 5 6 ...; parameter,level type 33,105 "
                                "34,105 1,100 2,100 3,100 4,100 5,100 6,100 ... (13 messages)");
}

// The warning of a bit-mapped field, in each of its forms.
TEST(BitmapWarning, EachForm) {
    using common::BitmapCounts;
    BitmapCounts same{.missing = 112, .points = 320, .filled = {}, .output_points = {}, .skipped = false};
    EXPECT_EQ(common::bitmap_warning("TEMP at level 5", same),
              "*WARNING* bit map: TEMP at level 5: 112 of 320 points missing, filled from the nearest valid point");
    BitmapCounts none{.missing = 320, .points = 320, .filled = {}, .output_points = {}, .skipped = true};
    EXPECT_EQ(common::bitmap_warning("TEMP at level 5", none), "*WARNING* bit map: TEMP at level 5: no valid point, field skipped");
    BitmapCounts placed{.missing = 10, .points = 100, .filled = 4, .output_points = 400};
    EXPECT_EQ(common::bitmap_warning("SOLM at level 1", placed),
              "*WARNING* bit map: SOLM at level 1: 10 of 100 input points missing, interpolated from the valid ones; 4 of "
              "400 output points filled from the nearest valid point");
    BitmapCounts unplaced{.missing = 90, .points = 100, .filled = 0, .output_points = 400, .skipped = true};
    EXPECT_EQ(common::bitmap_warning("SOLM at level 1", unplaced),
              "*WARNING* bit map: SOLM at level 1: 90 of 100 input points missing, no output point has a valid "
              "neighbour, field skipped");
}

}  // namespace
