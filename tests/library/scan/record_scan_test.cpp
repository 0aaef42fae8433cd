// The GRIB record scan over files laid out byte by byte around real
// messages written by eccodes.
#include "grib_files.h"
#include "grib/record_scan.h"

#include "calendar/calendar.h"

#include <gtest/gtest.h>

#include "stops.h"

#include <algorithm>
#include <cstdint>
#include <ostream>
#include <span>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "run_program.h"

namespace {

using pkdtest::TempDir;

// The messages of a fixture file, each as its own bytes.
std::vector<std::string> messages_of(const std::string& fixture) {
    return pkdtest::grib_messages(pkdtest::read_file(std::string(PKD_FIXTURES_DIR) + "/regional/" + fixture));
}

struct Found {
    std::int64_t offset;
    int parameter;
    bool read;
    std::string bytes;
};

// Scans a file, reading every message whole.
std::vector<Found> scan_all(const std::string& path, std::size_t limit = 100000) {
    grib::GribScanner scan(path, limit);
    EXPECT_TRUE(scan.is_open());
    std::vector<Found> found;
    while (auto peek = scan.next()) {
        Found f{scan.offset(), peek->parameter(), scan.read(), ""};
        if (f.read) f.bytes.assign(scan.message().begin(), scan.message().end());
        found.push_back(f);
        if (!f.read) break;
    }
    EXPECT_FALSE(scan.next().has_value());
    return found;
}

// Scans a file as a converter does, reading every message offered and
// passing over what the scan passes over: the parameters of the messages
// read, what the scan printed and whether it found damage.
struct Offered {
    std::vector<int> parameters;
    std::string printed;
    bool damaged = false;
};

Offered offered_by(const std::string& path) {
    grib::GribScanner scan(path, 100000);
    Offered offered;
    testing::internal::CaptureStdout();
    while (auto peek = scan.next()) {
        if (scan.read()) offered.parameters.push_back(peek->parameter());
    }
    offered.printed = testing::internal::GetCapturedStdout();
    offered.damaged = scan.damaged();
    return offered;
}

class RecordScan : public ::testing::Test {
protected:
    std::vector<std::string> msgs = messages_of("nam_main.grib1");
    TempDir dir;
    std::string write(const std::string& bytes) {
        const std::string path = dir.file("input.grib1");
        pkdtest::write_file(path, bytes);
        return path;
    }
};

TEST_F(RecordScan, FindsEveryMessageAcrossRecordBoundaries) {
    ASSERT_EQ(msgs.size(), 17u);
    std::string all;
    for (const auto& m : msgs) all += m;
    ASSERT_GT(all.size(), 4096u);  // several 2048-byte records, messages straddling them
    const auto found = scan_all(write(all));
    ASSERT_EQ(found.size(), msgs.size());
    std::int64_t offset = 0;
    for (std::size_t k = 0; k < msgs.size(); ++k) {
        EXPECT_EQ(found[k].offset, offset);
        EXPECT_TRUE(found[k].read);
        EXPECT_EQ(found[k].bytes, msgs[k]) << "message " << k + 1;
        offset += static_cast<std::int64_t>(msgs[k].size());
    }
}

TEST_F(RecordScan, SkipsJunkAndHeadsThatCannotBeMessages) {
    // Junk with a partial marker, a "GRIB" with a zero length and one with a
    // length below the smallest message, then two messages.
    std::string junk = "xxGRIxxGRIB";
    junk += std::string("\0\0\0\1", 4) + "abcGRIB" + std::string("\0\0\x14\1", 4) + "zz";
    const std::string bytes = junk + msgs[0] + msgs[1];
    const auto found = scan_all(write(bytes));
    ASSERT_EQ(found.size(), 2u);
    EXPECT_EQ(found[0].offset, static_cast<std::int64_t>(junk.size()));
    EXPECT_EQ(found[0].parameter, 2);
    EXPECT_EQ(found[1].offset, static_cast<std::int64_t>(junk.size() + msgs[0].size()));
    EXPECT_EQ(found[1].parameter, 11);
}

TEST_F(RecordScan, FileEndingExactlyAtARecordBoundary) {
    const std::size_t pad = 4096 - msgs[0].size() - msgs[1].size();
    const std::string bytes = std::string(pad, '\x55') + msgs[0] + msgs[1];
    ASSERT_EQ(bytes.size(), 4096u);
    const auto found = scan_all(write(bytes));
    ASSERT_EQ(found.size(), 2u);
    EXPECT_EQ(found[1].bytes, msgs[1]);
}

// A message cut short is never offered: the messages before it are, then
// one line names the file, the offset, the declared length and the bytes
// present, and the scan says the file was damaged.
TEST_F(RecordScan, CutMessageEndsTheFileAndIsReported) {
    struct Case {
        std::string name, bytes, line;
        std::size_t offered;
    };
    const std::size_t second = msgs[0].size(), third = msgs[0].size() + msgs[1].size();
    const std::vector<Case> cases{
        {"inside the body", msgs[0] + msgs[1] + msgs[2].substr(0, 300),
         ", byte offset " + std::to_string(third) + ", declared length " + std::to_string(msgs[2].size()) +
             ", bytes present 300",
         2},
        {"inside the peek", msgs[0] + msgs[1].substr(0, 20),
         ", byte offset " + std::to_string(second) + ", declared length " + std::to_string(msgs[1].size()) +
             ", bytes present 20",
         1},
        {"by one byte", msgs[0] + msgs[1].substr(0, msgs[1].size() - 1),
         ", byte offset " + std::to_string(second) + ", declared length " + std::to_string(msgs[1].size()) +
             ", bytes present " + std::to_string(msgs[1].size() - 1),
         1},
        {"inside the indicator", msgs[0] + msgs[1].substr(0, 6),
         ", byte offset " + std::to_string(second) + ", no length, bytes present 6", 1},
        // All that follows the last message is the start of a "GRIB".
        {"after G", msgs[0] + "G", ", byte offset " + std::to_string(second) + ", no length, bytes present 1", 1},
        {"after GR", msgs[0] + msgs[1] + "GR",
         ", byte offset " + std::to_string(third) + ", no length, bytes present 2", 2},
        {"after GRI", msgs[0] + "GRI", ", byte offset " + std::to_string(second) + ", no length, bytes present 3", 1},
        {"a file of GR alone", "GR", ", byte offset 0, no length, bytes present 2", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = write(c.bytes);
        testing::internal::CaptureStdout();
        grib::GribScanner scan(path, 100000);
        std::size_t offered = 0;
        while (scan.next()) {
            EXPECT_TRUE(scan.read());
            ++offered;
        }
        const std::string out = testing::internal::GetCapturedStdout();
        EXPECT_EQ(offered, c.offered);
        EXPECT_TRUE(scan.damaged());
        EXPECT_EQ(out, "GRIB message cut short: file " + path + c.line + "\n");
    }
}

// A damaged length field never swallows or hides a message: a message whose
// sections are whole and end with "7777" is taken by its sections whatever
// its declared length says (shorter than its sections, running into the next
// message or past the end of the file), and the scan goes on after its end
// marker; one line names the file, the offset and both lengths.
TEST_F(RecordScan, ADamagedLengthNeverSwallowsOrHidesAMessage) {
    struct Case {
        const char* name;
        std::size_t declared;
    };
    const std::size_t size = msgs[1].size();
    for (const Case& c : {Case{"shorter than its sections", size - 40}, Case{"below the smallest message", 12},
                          Case{"zero", 0}, Case{"into the next message", size + 100},
                          Case{"past the end of the file", 0x7f0000}}) {
        SCOPED_TRACE(c.name);
        std::string bad = msgs[1];
        bad[4] = static_cast<char>(c.declared >> 16);
        bad[5] = static_cast<char>(c.declared >> 8 & 0xFF);
        bad[6] = static_cast<char>(c.declared & 0xFF);
        const std::string path = write(msgs[0] + bad + msgs[2] + msgs[3]);
        grib::GribScanner scan(path, 100000);
        std::vector<std::string> used;
        testing::internal::CaptureStdout();
        while (scan.next()) {
            if (scan.read()) used.emplace_back(scan.message().begin(), scan.message().end());
        }
        const std::string out = testing::internal::GetCapturedStdout();
        // The message taken carries the length of its sections.
        EXPECT_EQ(used, (std::vector<std::string>{msgs[0], msgs[1], msgs[2], msgs[3]}));
        EXPECT_TRUE(scan.damaged());
        EXPECT_EQ(out, "GRIB message length does not match its sections, taken by its sections: file " + path +
                           ", byte offset " + std::to_string(msgs[0].size()) + ", declared length " +
                           std::to_string(c.declared) + ", length the sections give " + std::to_string(size) + "\n");
    }
}

// A message whose sections are damaged as well is passed over with a line;
// the scan resumes at the next "GRIB".
TEST_F(RecordScan, AMessageWhoseSectionsAreDamagedIsPassedOver) {
    std::string bad = msgs[1];
    bad[4] = 0;  // declared length 0 ...
    bad[5] = 0;
    bad[6] = 0;
    bad[8] = 0;  // ... and a product definition of length 0
    bad[9] = 0;
    bad[10] = 0;
    const std::string path = write(msgs[0] + bad + msgs[2]);
    const Offered offered = offered_by(path);
    EXPECT_EQ(offered.parameters, (std::vector<int>{2, 11}));
    EXPECT_TRUE(offered.damaged);
    EXPECT_EQ(offered.printed, "GRIB message damaged, passed over: file " + path + ", byte offset " +
                       std::to_string(msgs[0].size()) + ", declared length 0, length the sections give none\n");
}

// Bytes passed over that hold an end marker held a message whose "GRIB" is
// damaged: named with their offset and length. Shorter spans without a
// marker stay quiet.
TEST_F(RecordScan, AMessageWhoseStartIsDamagedIsNamed) {
    std::string bad = msgs[1];
    bad[0] = 0;  // "\0RIB"
    const std::string path = write(msgs[0] + bad + "padding" + msgs[2]);
    const Offered offered = offered_by(path);
    EXPECT_EQ(offered.parameters, (std::vector<int>{2, 11}));
    EXPECT_TRUE(offered.damaged);
    EXPECT_EQ(offered.printed, "Damaged GRIB message passed over (an end marker without its start): file " + path +
                       ", byte offset " + std::to_string(msgs[0].size()) + ", length " +
                       std::to_string(bad.size() + 7) + "\n");
}

// Scans a file reading every message offered (read) or none (as a
// converter skips the messages it does not want): the offsets offered, what
// the scan printed and whether it found damage.
struct Walked {
    std::vector<std::int64_t> offsets;
    std::string printed;
    bool damaged = false;
};

Walked walk(const std::string& path, bool read) {
    grib::GribScanner scan(path, 100000);
    Walked walked;
    testing::internal::CaptureStdout();
    while (scan.next()) {
        walked.offsets.push_back(scan.offset());
        if (read) {
            EXPECT_TRUE(scan.read());
            const std::span<const std::uint8_t> m = scan.message();
            EXPECT_EQ(std::string(m.end() - 4, m.end()), "7777");
        }
    }
    walked.printed = testing::internal::GetCapturedStdout();
    walked.damaged = scan.damaged();
    return walked;
}

// The end marker of every message is checked where its length ends, whether
// the message is read or skipped by its length: a message that lost bytes
// from its middle (its length and its sections still agree) or whose marker
// is damaged is passed over with a line, and the scan resumes at the next
// "GRIB", so that no message after it is lost. A skip by the declared length
// would land inside the message after it and lose that one too.
TEST_F(RecordScan, EveryEndMarkerIsCheckedWantedOrNot) {
    struct Case {
        std::string name, damaged;  // in place of msgs[1] and msgs[2]
    };
    const std::size_t half = msgs[1].size() / 2;
    std::string marker = msgs[1];
    marker.replace(marker.size() - 4, 4, "7776");
    const std::vector<Case> cases{
        {"forty bytes cut from its data", msgs[1].substr(0, half) + msgs[1].substr(half + 40) + msgs[2]},
        {"cut from its data to the data of the next", msgs[1].substr(0, half) + msgs[2].substr(half + 40)},
        {"its end marker damaged", marker + msgs[2]},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = write(msgs[0] + c.damaged + msgs[3] + msgs[4]);
        const std::int64_t second = static_cast<std::int64_t>(msgs[0].size());
        const std::int64_t fourth = second + static_cast<std::int64_t>(c.damaged.size());
        std::vector<std::int64_t> offsets{0};
        if (c.damaged.size() > msgs[2].size()) offsets.push_back(fourth - static_cast<std::int64_t>(msgs[2].size()));
        offsets.push_back(fourth);
        offsets.push_back(fourth + static_cast<std::int64_t>(msgs[3].size()));
        const std::string line = "GRIB message damaged, passed over: file " + path + ", byte offset " +
                                 std::to_string(second) + ", declared length " + std::to_string(msgs[1].size()) +
                                 ", length the sections give " + std::to_string(msgs[1].size()) +
                                 ", no end marker where they end\n";
        for (const bool read : {true, false}) {
            SCOPED_TRACE(read ? "every message read" : "every message skipped");
            const Walked walked = walk(path, read);
            EXPECT_EQ(walked.offsets, offsets);
            EXPECT_EQ(walked.printed, line);
            EXPECT_TRUE(walked.damaged);
        }
    }
}

// Bytes passed over that hold the start of a "GRIB" name ("GRI", or a
// "GRIB" of an edition the scan does not read) held a message whose body is
// gone: named like an end marker without its start, between two messages,
// before the first and after the last; every message around them offered.
TEST_F(RecordScan, TheStartOfAGribNamePassedOverIsNamed) {
    const std::string start = "(the start of a \"GRIB\" without its message)";
    struct Case {
        std::string name, bytes;
        std::int64_t at, length;  // of the span named
        std::string what;
        std::vector<std::int64_t> offsets;
    };
    const std::int64_t first = static_cast<std::int64_t>(msgs[0].size());
    const std::string edition0 = std::string("GRIB\0\0\x20\0", 8);
    const std::vector<Case> cases{
        {"GRI77 between two messages (two cut away)", msgs[0] + "GRI77" + msgs[1], first, 5, start, {0, first + 5}},
        {"GRI before the first message", "GRI" + msgs[0] + msgs[1], 0, 3, start, {3, 3 + first}},
        {"a GRIB of edition 0 between two messages", msgs[0] + edition0 + msgs[1], first, 8, start,
         {0, first + 8}},
        {"GRI and an end marker", msgs[0] + "GRI7777" + msgs[1], first, 7,
         "(the start of a \"GRIB\" and an end marker without their messages)", {0, first + 7}},
        {"GRI77 after the last message", msgs[0] + "GRI77", first, 5, start, {0}},
        {"padding, then GRI, after the last message", msgs[0] + std::string(7, '\0') + "GRI", first, 10, start, {0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = write(c.bytes);
        for (const bool read : {true, false}) {
            SCOPED_TRACE(read ? "every message read" : "every message skipped");
            const Walked walked = walk(path, read);
            EXPECT_EQ(walked.offsets, c.offsets);
            EXPECT_EQ(walked.printed, "Damaged GRIB message passed over " + c.what + ": file " + path +
                                          ", byte offset " + std::to_string(c.at) + ", length " +
                                          std::to_string(c.length) + "\n");
            EXPECT_TRUE(walked.damaged);
        }
    }
}

// A message of edition 2 is named once per file and stepped over by its own
// length; the editions 1 messages around it are offered.
TEST_F(RecordScan, EditionTwoIsNamedOnceAndSteppedOver) {
    // The indicator of edition 2: "GRIB", reserved, discipline, edition 2,
    // then the total length in 8 octets; a body and "7777".
    std::string edition2 = std::string("GRIB\0\0\0\2", 8) + std::string(7, '\0') + std::string(1, '\x2c');
    edition2 += std::string(44 - 16 - 4, 'x') + "7777";
    ASSERT_EQ(edition2.size(), 44u);
    const std::string path = write(msgs[0] + edition2 + msgs[1] + edition2 + msgs[2]);
    const Offered offered = offered_by(path);
    EXPECT_EQ(offered.parameters, (std::vector<int>{2, 11, 11}));
    EXPECT_TRUE(offered.damaged);
    EXPECT_EQ(offered.printed, "GRIB edition 2 is not supported: file " + path + ", byte offset " + std::to_string(msgs[0].size()) +
                       "\n");
}

// A file that holds no GRIB message at all is named.
TEST_F(RecordScan, AFileWithoutAnyMessageIsNamed) {
    for (const std::string& bytes : {std::string(), std::string("not a GRIB file\n")}) {
        const std::string path = write(bytes);
        grib::GribScanner scan(path, 100000);
        testing::internal::CaptureStdout();
        EXPECT_FALSE(scan.next());
        EXPECT_EQ(testing::internal::GetCapturedStdout(), "File holds no GRIB message: " + path + "\n");
        EXPECT_TRUE(scan.damaged());
    }
}

// The vertical coordinates of a message come back with its field.
TEST_F(RecordScan, TheFieldCarriesItsVerticalCoordinates) {
    grib::reset_run_state();
    const std::string path = write(msgs[0]);
    grib::GribScanner scan(path, 100000);
    ASSERT_TRUE(scan.next());
    ASSERT_TRUE(scan.read());
    grib::GribField field(400);
    field.vcoord.nhlev = 7;  // what an earlier message of this field said
    EXPECT_EQ(grib::decode(scan.message(), field), 0);
    EXPECT_EQ(field.vcoord.nhlev, 7);  // this message carries none
    EXPECT_EQ(grib::vcoord().nhlev, 0);
    EXPECT_EQ(field.parameter(), 2);
    EXPECT_EQ(field.level_type(), 102);
}

// Trailing bytes that are not the start of a message stay quiet, also when
// they end with the first letters of "GRIB" short of a "GRI" (padding, then
// "GR"), or begin with a letter of it that does not start it.
TEST_F(RecordScan, TrailingBytesWithoutGribStayQuiet) {
    for (const std::string& tail : {std::string(7, '\0') + "GR", std::string("RI"), std::string("GX"), std::string("7")}) {
        SCOPED_TRACE(tail);
        const std::string path = write(msgs[0] + tail);
        testing::internal::CaptureStdout();
        const auto found = scan_all(path);
        EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
        ASSERT_EQ(found.size(), 1u);
        grib::GribScanner scan(path, 100000);
        while (scan.next()) {
        }
        EXPECT_FALSE(scan.damaged());
    }
}

TEST_F(RecordScan, UnwantedMessagesAreSkippedByTheirLength) {
    // A "GRIB" inside the first message's data is never looked at: the scan
    // jumps from message start to message start.
    std::string first = msgs[0];
    first.replace(200, 4, "GRIB");
    const std::string path = write(first + msgs[1]);
    grib::GribScanner scan(path, 100000);
    auto peek = scan.next();
    ASSERT_TRUE(peek);
    peek = scan.next();  // the first is not read
    ASSERT_TRUE(peek);
    EXPECT_EQ(scan.offset(), static_cast<std::int64_t>(first.size()));
    EXPECT_FALSE(scan.next());
}

TEST_F(RecordScan, MessageOfExactlyTheBufferSizeIsAccepted) {
    const auto found = scan_all(write(msgs[0]), msgs[0].size());
    ASSERT_EQ(found.size(), 1u);
    EXPECT_TRUE(found[0].read);
}

TEST_F(RecordScan, MessageLongerThanTheBufferStopsTheRun) {
    // Also when the message is not wanted: the test comes before the peek.
    const std::string path = write(msgs[0]);
    grib::GribScanner scan(path, msgs[0].size() - 1);
    const auto stop = pkdtest::stop_of([&] { (void)scan.next(); });
    ASSERT_TRUE(stop);
    EXPECT_EQ(stop->kind(), platform::Stop::Kind::plain);
    EXPECT_EQ(stop->code(), 1);
    EXPECT_EQ(stop->lines(), (std::vector<std::string>{"Grib record:  " + std::to_string(msgs[0].size()),
                                                        "Exceedes buffer:  " + std::to_string(msgs[0].size() - 1)}));
}

// A message whose grid description names a grid type the decoder does not
// read is found like any other whatever its length, so that the decoder
// names its grid type when it is wanted; a message of a grid it reads that
// is as long still stops the run.
TEST_F(RecordScan, AGridTypeTheDecoderDoesNotReadIsNotStoppedByItsLength) {
    const std::string rotated = pkdtest::read_file(std::string(PKD_FIXTURES_DIR) + "/damaged/rotated_ll.grib1");
    const std::size_t limit = std::min(rotated.size(), msgs[0].size()) - 1;
    const std::string path = write(rotated + msgs[0]);
    grib::GribScanner scan(path, limit);
    const auto peek = scan.next();
    ASSERT_TRUE(peek);
    EXPECT_EQ(peek->parameter(), 2);
    ASSERT_TRUE(scan.read());
    grib::GribField field(16 * 31);
    EXPECT_EQ(grib::decode(scan.message(), field, /*header_only=*/true), grib::kGribBadGridType);
    EXPECT_EQ(field.grid_type(), 10);
    const auto stop = pkdtest::stop_of([&] { (void)scan.next(); });
    ASSERT_TRUE(stop);
    EXPECT_EQ(stop->lines(), (std::vector<std::string>{"Grib record:  " + std::to_string(msgs[0].size()),
                                                        "Exceedes buffer:  " + std::to_string(limit)}));
}

TEST_F(RecordScan, PeekOctets) {
    const std::string path = write(msgs[4] + msgs[9]);  // precipitation 3-6 h; layer 50-100
    grib::GribScanner scan(path, 100000);
    auto peek = scan.next();
    ASSERT_TRUE(peek);
    EXPECT_EQ(peek->centre(), 7);
    EXPECT_EQ(peek->parameter(), 61);
    EXPECT_EQ(peek->level_type(), 1);
    EXPECT_EQ(peek->level_value(), 0);
    EXPECT_EQ(peek->p1(), 3);
    EXPECT_EQ(peek->p2(), 6);
    EXPECT_EQ(peek->time_range(), 4);
    EXPECT_EQ(peek->section_flags() & 128, 128);
    peek = scan.next();
    ASSERT_TRUE(peek);
    EXPECT_EQ(peek->parameter(), 131);
    EXPECT_EQ(peek->level_type(), 101);
    EXPECT_EQ(peek->level_value(), 12900);
}

// Time-range indicator 10 gives P1 octets 27-28 as one number, as the
// decoder reads it, and no P2: the peek and the field show P1 and a P2 of 0
// (the decoder hands the one period on in both of its elements), and the
// valid time is the initial time plus P1 hours. The message is an
// instantaneous value, as one of indicator 0 is.
TEST_F(RecordScan, TimeRangeTenHoldsOnePeriodInTwoOctets) {
    std::string message = msgs[0];  // MSLP at 6 h, time-range indicator 0
    ASSERT_EQ(static_cast<int>(message[28]), 0);
    const std::string path0 = write(message);
    {
        grib::GribScanner scan(path0, 100000);
        const auto peek = scan.next();
        ASSERT_TRUE(peek);
        EXPECT_TRUE(peek->instantaneous());
    }
    message[26] = 1;   // P1 1 * 256 + 4 = 260 hours
    message[27] = 4;
    message[28] = 10;  // time-range indicator
    grib::GribScanner scan(write(message), 100000);
    const auto peek = scan.next();
    ASSERT_TRUE(peek);
    EXPECT_EQ(peek->time_range(), 10);
    EXPECT_TRUE(peek->instantaneous());
    EXPECT_EQ(peek->p1(), 260);
    EXPECT_EQ(peek->p2(), 0);
    ASSERT_TRUE(scan.read());
    grib::GribField field(20 * 16);
    ASSERT_EQ(grib::decode(scan.message(), field, true), 0);
    EXPECT_TRUE(field.instantaneous());
    EXPECT_EQ(field.p1(), 260);
    EXPECT_EQ(field.p2(), 0);
    EXPECT_EQ(field.kpds(14), 260);
    EXPECT_EQ(field.kpds(15), 260);
    const grib::ValidTime t = grib::valid_time(field.kpds);
    EXPECT_EQ(t.forecast_hour, 260);
    // A P2 of 0 or 6 in octet 28 gives the same with indicator 10: the one
    // period is octets 27-28.
    message[26] = 0;
    message[27] = 6;
    grib::GribScanner six(write(message), 100000);
    const auto at_six = six.next();
    ASSERT_TRUE(at_six);
    EXPECT_EQ(at_six->p1(), 6);
    EXPECT_EQ(at_six->p2(), 0);
    // Other indicators are not instantaneous values.
    for (const int range : {1, 2, 3, 4, 5, 113}) EXPECT_FALSE(grib::is_instantaneous(range)) << range;
    EXPECT_TRUE(grib::same_time_range(10, 0));
    EXPECT_TRUE(grib::same_time_range(0, 10));
    EXPECT_FALSE(grib::same_time_range(10, 3));
    EXPECT_FALSE(grib::same_time_range(4, 3));
}

TEST_F(RecordScan, DecodesAndDatesAMessage) {
    const std::string path = write(msgs[4]);
    grib::GribScanner scan(path, 100000);
    ASSERT_TRUE(scan.next());
    ASSERT_TRUE(scan.read());
    grib::GribField field(20 * 16);
    grib::decode_or_stop(scan.message(), field);
    EXPECT_EQ(field.kgds(1), 3);
    EXPECT_EQ(field.kgds(2), 20);
    EXPECT_EQ(field.kgds(3), 16);
    // Value of point (i, j) = 0.5 * ((i + 2j) mod 9); point (1, 1) and (3, 2).
    EXPECT_EQ(field.values[0], 1.5f);
    EXPECT_EQ(field.values[20 + 2], 3.5f);
    const grib::ValidTime t = grib::valid_time(field.kpds);
    EXPECT_EQ(t.year, 9);
    EXPECT_EQ(t.month, 1);
    EXPECT_EQ(t.day, 2);
    EXPECT_EQ(t.hour, 0);
    EXPECT_EQ(t.forecast_hour, 6);
}

// A message the decoder refuses stops the run (decode_or_stop). The scan
// never offers one without its end marker (see EveryEndMarkerIsChecked...);
// the decoder checks it all the same.
TEST_F(RecordScan, DecodeFailureStopsTheRun) {
    std::string broken = msgs[0];
    broken.replace(broken.size() - 4, 4, "7776");
    const std::span<const std::uint8_t> message(reinterpret_cast<const std::uint8_t*>(broken.data()), broken.size());
    grib::GribField field(20 * 16);
    const auto stop = pkdtest::stop_of([&] { grib::decode_or_stop(message, field); });
    ASSERT_TRUE(stop);
    EXPECT_EQ(stop->code(), 1);
    EXPECT_EQ(stop->lines(), std::vector<std::string>{"Error GRBDEC:  2"});
}

// The time of a product definition, read once for every rule: the periods
// in hours by their unit, the valid time by the time-range indicator from
// the whole initial time (century and minute included), or why it cannot be
// dated. Each case is a product definition as a message codes it, read
// through the decoder's reading of its octets (as the record loop reads a
// peek) and through the peek's own periods.
struct TimeCase {
    std::string name;
    int century = 21, year = 9, month = 1, day = 1, hour = 18, minute = 0;
    int unit = 1, p1 = 0, p2 = 0, time_range = 0;
    // The wanted reading: the whole valid time, the forecast hour and the
    // periods in hours; or the fault.
    std::string valid;
    int forecast_hour = 0, p1_hours = 0, p2_hours = 0;
    std::string fault;
};

void PrintTo(const TimeCase& c, std::ostream* os) { *os << c.name; }

// The 36 octets the scan peeks at (indicator section, then the product
// definition) of a message coding the case's time.
grib::PdsPeek peek_of(const TimeCase& c) {
    grib::PdsPeek peek;
    auto& o = peek.octets;
    const std::string head = "GRIB";
    std::copy(head.begin(), head.end(), o.begin());
    o[7] = 1;    // edition
    o[10] = 28;  // product definition length
    o[11] = 2;   // table version
    o[12] = 7;   // centre
    o[16] = 11;  // parameter
    o[17] = 1;   // level type
    o[20] = static_cast<std::uint8_t>(c.year);
    o[21] = static_cast<std::uint8_t>(c.month);
    o[22] = static_cast<std::uint8_t>(c.day);
    o[23] = static_cast<std::uint8_t>(c.hour);
    o[24] = static_cast<std::uint8_t>(c.minute);
    o[25] = static_cast<std::uint8_t>(c.unit);
    if (c.time_range == grib::kTimeRangeInstantLongP1) {
        o[26] = static_cast<std::uint8_t>(c.p1 >> 8);
        o[27] = static_cast<std::uint8_t>(c.p1 & 255);
    } else {
        o[26] = static_cast<std::uint8_t>(c.p1);
        o[27] = static_cast<std::uint8_t>(c.p2);
    }
    o[28] = static_cast<std::uint8_t>(c.time_range);
    o[32] = static_cast<std::uint8_t>(c.century);
    return peek;
}

class ForecastTime : public ::testing::TestWithParam<TimeCase> {};

TEST_P(ForecastTime, ReadInItsUnitByItsIndicatorFromTheWholeInitialTime) {
    const TimeCase& c = GetParam();
    const grib::PdsPeek peek = peek_of(c);
    const std::optional<grib::Kpds> kpds = peek.product_definition();
    ASSERT_TRUE(kpds);
    const grib::TimeReading reading = grib::read_time(*kpds);
    if (!c.fault.empty()) {
        EXPECT_FALSE(reading.time);
        EXPECT_EQ(reading.fault, c.fault);
        const auto stop = pkdtest::stop_of([&] { grib::valid_time(*kpds); });
        ASSERT_TRUE(stop);
        EXPECT_EQ(stop->code(), 1);
        return;
    }
    ASSERT_TRUE(reading.time) << reading.fault;
    const grib::ValidTime& t = *reading.time;
    EXPECT_EQ(calendar::date_time_text(t.whole), c.valid);
    EXPECT_EQ(t.forecast_hour, c.forecast_hour);
    EXPECT_EQ(t.p1, c.p1_hours);
    EXPECT_EQ(t.p2, c.p2_hours);
    EXPECT_EQ(t.whole - t.initial, 60LL * c.forecast_hour);
    // The labels' date: the valid time with its year of the century.
    const calendar::DateTime valid = calendar::date_time(t.whole);
    EXPECT_EQ(t.year, valid.year % 100);
    EXPECT_EQ(std::tie(t.month, t.day, t.hour, t.minute), std::tie(valid.month, valid.day, valid.hour, valid.minute));
    // Every rule reads the same periods: the peek's, the decoded field's.
    EXPECT_EQ(peek.p1(), c.p1_hours);
    EXPECT_EQ(peek.p2(), c.p2_hours);
    EXPECT_EQ(grib::p1_hours(*kpds), c.p1_hours);
    EXPECT_EQ(grib::p2_hours(*kpds), c.p2_hours);
}

TimeCase at(std::string name, int unit, int p1, int p2, int time_range, std::string valid, int fh, int p1h, int p2h) {
    TimeCase c;
    c.name = std::move(name);
    c.unit = unit;
    c.p1 = p1;
    c.p2 = p2;
    c.time_range = time_range;
    c.valid = std::move(valid);
    c.forecast_hour = fh;
    c.p1_hours = p1h;
    c.p2_hours = p2h;
    return c;
}

TimeCase fails(std::string name, int unit, int p1, int p2, int time_range, std::string fault) {
    TimeCase c = at(std::move(name), unit, p1, p2, time_range, "", 0, 0, 0);
    c.fault = std::move(fault);
    return c;
}

TimeCase dated(TimeCase c, int century, int year, int month, int day, int hour, int minute) {
    c.century = century;
    c.year = year;
    c.month = month;
    c.day = day;
    c.hour = hour;
    c.minute = minute;
    return c;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ForecastTime,
    ::testing::Values(
        // Six hours in every unit that can code them: the same time.
        at("Hours", 1, 6, 0, 0, "2009-01-02 00:00", 6, 6, 0),
        at("MinutesUnderIndicatorTen", 0, 360, 0, 10, "2009-01-02 00:00", 6, 6, 0),
        at("QuarterHours", 13, 24, 0, 0, "2009-01-02 00:00", 6, 6, 0),
        at("HalfHours", 14, 12, 0, 0, "2009-01-02 00:00", 6, 6, 0),
        at("SecondsUnderIndicatorTen", 254, 21600, 0, 10, "2009-01-02 00:00", 6, 6, 0),
        at("ThreeHours", 10, 2, 0, 0, "2009-01-02 00:00", 6, 6, 0),
        at("SixHours", 11, 1, 0, 0, "2009-01-02 00:00", 6, 6, 0),
        at("TwelveHours", 12, 1, 0, 0, "2009-01-02 06:00", 12, 12, 0),
        at("Days", 2, 1, 0, 0, "2009-01-02 18:00", 24, 24, 0),
        at("HoursInTwoOctets", 1, 260, 0, 10, "2009-01-12 14:00", 260, 260, 0),
        // The valid time by the indicator.
        at("InstantWithAnUnusedP2", 1, 6, 10, 0, "2009-01-02 00:00", 6, 6, 10),
        at("InstantWithASmallerP2", 1, 6, 3, 0, "2009-01-02 00:00", 6, 6, 3),
        at("Analysis", 1, 0, 0, 1, "2009-01-01 18:00", 0, 0, 0),
        at("Range", 1, 3, 6, 2, "2009-01-02 00:00", 6, 3, 6),
        at("Average", 1, 6, 12, 3, "2009-01-02 06:00", 12, 6, 12),
        at("Accumulation", 1, 0, 6, 4, "2009-01-02 00:00", 6, 0, 6),
        at("AccumulationInQuarterHours", 13, 12, 24, 4, "2009-01-02 00:00", 6, 3, 6),
        at("EmptyAccumulation", 1, 0, 0, 4, "2009-01-01 18:00", 0, 0, 0),
        at("Difference", 1, 3, 6, 5, "2009-01-02 00:00", 6, 3, 6),
        at("OtherIndicatorsAtTheReferenceTime", 1, 6, 6, 7, "2009-01-01 18:00", 0, 6, 6),
        // The whole initial time.
        dated(at("AnotherCentury", 1, 6, 0, 0, "2109-01-02 00:00", 6, 6, 0), 22, 9, 1, 1, 18, 0),
        dated(at("MinuteThirty", 1, 6, 0, 0, "2009-01-02 00:30", 6, 6, 0), 21, 9, 1, 1, 18, 30),
        dated(at("AcrossTheYear", 1, 0, 12, 4, "2009-01-01 06:00", 12, 0, 12), 21, 8, 12, 31, 18, 0),
        dated(at("Year2000IsALeapYear", 1, 12, 0, 0, "2000-02-29 00:00", 12, 12, 0), 20, 100, 2, 28, 12, 0),
        dated(at("Year2100IsNot", 1, 12, 0, 0, "2100-03-01 00:00", 12, 12, 0), 21, 100, 2, 28, 12, 0),
        // Times the format cannot date.
        fails("NinetyMinutes", 0, 90, 0, 0,
              "time-range indicator 0, time unit 0 (minute), P1 90, P2 0: not a whole number of hours"),
        fails("AnUnusedP2OfMinutes", 0, 60, 30, 0,
              "time-range indicator 0, time unit 0 (minute), P1 60, P2 30: not a whole number of hours"),
        fails("Seconds", 254, 30, 0, 10, "time-range indicator 10, time unit 254 (second), P1 30: not a whole number of hours"),
        fails("Months", 3, 1, 0, 0,
              "time-range indicator 0, time unit 3 (month), P1 1, P2 0: a unit without a fixed number of hours"),
        fails("Centuries", 7, 0, 0, 1,
              "time-range indicator 1, time unit 7 (century), P1 0, P2 0: a unit without a fixed number of hours"),
        fails("AUnitNotInTheTable", 9, 6, 0, 0,
              "time-range indicator 0, time unit 9 (not in the table), P1 6, P2 0: a unit the GRIB table does not define"),
        fails("AReversedAccumulation", 1, 6, 3, 4,
              "time-range indicator 4, time unit 1 (hour), P1 6, P2 3: the interval ends before it starts"),
        fails("AReversedAverage", 1, 3, 0, 3,
              "time-range indicator 3, time unit 1 (hour), P1 3, P2 0: the interval ends before it starts"),
        fails("AReversedIntervalOfThreeHourSteps", 10, 2, 1, 4,
              "time-range indicator 4, time unit 10 (3 hours), P1 2, P2 1: the interval ends before it starts")),
    [](const auto& info) { return info.param.name; });

}  // namespace
