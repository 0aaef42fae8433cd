// Byte-stream reads through 2048-byte records: reads across record
// boundaries and at the end of files of several sizes, byte reversal, unit
// handling and the refusals that keep a caller from reading bytes that are
// not in the file.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "grib/bytestream.h"
#include "platform/units.h"

namespace {

namespace fs = std::filesystem;

// Offsets wrap at 251, so the bytes do not repeat on the 2048-byte record length. For example,
// pattern(2048) is 2048 % 251 = 40 while pattern(0) is 0, so a read served from the wrong record
// gives the wrong bytes.
std::uint8_t pattern(std::int64_t i) { return static_cast<std::uint8_t>(i % 251); }
// A second sequence that differs from pattern at offset 0 (3 against 0), so a read from the wrong
// unit or from stale data shows up as a byte mismatch.
std::uint8_t other_pattern(std::int64_t i) { return static_cast<std::uint8_t>((i * 7 + 3) % 256); }

// Fills the file with size bytes, taking byte i from the generator, so any offset's expected
// content can be worked out again with expected().
void write_file(const fs::path& path, std::int64_t size, std::uint8_t (*byte)(std::int64_t)) {
    std::vector<char> data(static_cast<std::size_t>(size));
    for (std::int64_t i = 0; i < size; ++i) data[static_cast<std::size_t>(i)] = static_cast<char>(byte(i));
    std::ofstream(path, std::ios::binary).write(data.data(), static_cast<std::streamsize>(data.size()));
}

// The library reports its errors on standard output, so the tests capture that stream around the
// call and compare the text.
std::string said(const std::function<void()>& action) {
    ::testing::internal::CaptureStdout();
    action();
    return ::testing::internal::GetCapturedStdout();
}

// Closes the unit at the end of a test so every test starts with all units free.
struct Opened {
    // fcopen returns a unit of 11 or more on success and -1 on failure; the unit is kept as it is
    // so the test can assert on it.
    explicit Opened(const fs::path& path, std::string_view mode = "r") : unit(grib::fcopen(path.string(), mode)) {}
    ~Opened() {
        // Only a positive unit was opened, so a failed open is never closed.
        if (unit > 0) grib::fcclos(unit);
    }
    // Copying is deleted so that each unit is closed by exactly one destructor.
    Opened(const Opened&) = delete;
    Opened& operator=(const Opened&) = delete;
    int unit;
};

struct ReadResult {
    // True when the read reported failure; fcread returns true on failure and false on success.
    bool failed;
    std::vector<std::uint8_t> bytes;
};

// Positions with fcptpd and asserts that this succeeds, then reads count one-byte items into a
// buffer of exactly that size, so only the read itself can fail.
ReadResult read_at(int unit, std::int64_t offset, int count) {
    EXPECT_FALSE(grib::fcptpd(unit, offset));
    std::vector<std::uint8_t> bytes(static_cast<std::size_t>(count));
    const bool failed = grib::fcread(unit, bytes, 1, count);
    return {failed, bytes};
}

// The bytes the generator put at offset through offset + count - 1, for comparison with what
// fcread returned.
std::vector<std::uint8_t> expected(std::int64_t offset, int count, std::uint8_t (*byte)(std::int64_t) = pattern) {
    std::vector<std::uint8_t> out;
    for (int k = 0; k < count; ++k) out.push_back(byte(offset + k));
    return out;
}

class ByteStream : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        // The directory name carries the process id, so concurrent runs of the suite do not share
        // files.
        dir = fs::temp_directory_path() / ("bytestream_tests_" + std::to_string(::getpid()));
        fs::create_directories(dir);
        // 5000 bytes is two full records and part of a third; 2048 is exactly one record; 4096 is
        // exactly two; 3000 is one record and part of a second.
        for (std::int64_t size : {5000, 2048, 4096, 3000}) write_file(file(size), size, pattern);
        write_file(dir / "other_5000", 5000, other_pattern);
        // The octal escape \10 is 8, so the file holds the bytes 1 to 8 in order.
        std::ofstream(dir / "one_to_eight", std::ios::binary).write("\1\2\3\4\5\6\7\10", 8);
    }
    static void TearDownTestSuite() { fs::remove_all(dir); }
    static fs::path file(std::int64_t size) { return dir / ("bytes_" + std::to_string(size)); }
    static inline fs::path dir;
};

TEST_F(ByteStream, ReadsSucceedExactlyWhenEveryByteExists) {
    struct Case {
        std::int64_t size, offset;
        int count;
        bool ok;
    };
    // A read succeeds only when offset + count is at most the size. For example, 4000 + 1001 =
    // 5001 > 5000 fails, while 2040 + 2056 = 4096 spans both records and ends exactly at the end
    // of the file. A count of 0 succeeds even at offset 9000.
    const Case cases[] = {
        {5000, 0, 5000, true},   {5000, 2044, 8, true},   {5000, 2047, 2, true},   {5000, 4000, 1000, true},
        {5000, 4999, 1, true},   {5000, 4000, 1001, false}, {5000, 5000, 1, false}, {5000, 6000, 1, false},
        {5000, 100, 0, true},    {5000, 9000, 0, true},
        {2048, 0, 2048, true},   {2048, 2040, 8, true},   {2048, 2047, 1, true},   {2048, 2048, 1, false},
        {2048, 2040, 9, false},
        {4096, 0, 4096, true},   {4096, 2040, 2056, true}, {4096, 4088, 8, true},  {4096, 4096, 1, false},
        {4096, 4095, 2, false},  {4096, 0, 4097, false},
        {3000, 2048, 952, true}, {3000, 2999, 1, true},   {3000, 2999, 2, false},  {3000, 2990, 20, false},
        {3000, 3000, 1, false},  {3000, 1000, 2001, false},
    };
    for (const Case& c : cases) {
        Opened f(file(c.size));
        // Units are numbered from 11, so a smaller value means the open failed.
        ASSERT_GE(f.unit, 11);
        const ReadResult r = read_at(f.unit, c.offset, c.count);
        EXPECT_EQ(r.failed, !c.ok) << c.size << "-byte file, " << c.count << " bytes from " << c.offset;
        if (c.ok) {
            EXPECT_EQ(r.bytes, expected(c.offset, c.count)) << c.size << ", " << c.offset;
        }
    }
}

// The last message of a file that fills its last record exactly is read,
// and the next read reports the end of the file.
TEST_F(ByteStream, ReadingUpToTheEndThenPastIt) {
    for (std::int64_t size : {2048, 4096, 3000, 5000}) {
        Opened f(file(size));
        // Starts 100 bytes before the end, so the read crosses into the last record and ends
        // exactly on the file's end.
        ASSERT_FALSE(grib::fcptpd(f.unit, size - 100));
        std::vector<std::uint8_t> tail(100);
        EXPECT_FALSE(grib::fcread(f.unit, tail, 1, 100)) << size;
        EXPECT_EQ(tail, expected(size - 100, 100)) << size;
        std::uint8_t one[1];
        // The position is now equal to the size, so even one more byte is past the end.
        EXPECT_TRUE(grib::fcread(f.unit, one, 1, 1)) << size;
    }
}

// A forward scan one byte at a time, as the search for a message start does.
TEST_F(ByteStream, ByteByByteScanSeesEveryByte) {
    Opened f(file(5000));
    std::uint8_t b[1];
    // The reads cross the record boundaries at 2048 and 4096 one byte at a time, and the position
    // advances by one each call.
    for (std::int64_t i = 0; i < 5000; ++i) {
        ASSERT_FALSE(grib::fcread(f.unit, b, 1, 1)) << i;
        ASSERT_EQ(b[0], pattern(i)) << i;
    }
    // The 5001st byte does not exist.
    EXPECT_TRUE(grib::fcread(f.unit, b, 1, 1));
}

// A read that fails keeps no stale record and leaves the position alone.
TEST_F(ByteStream, FailedReadChangesNothingButTheHeldRecord) {
    Opened f(file(3000));
    EXPECT_FALSE(read_at(f.unit, 2990, 10).failed);
    // Needs bytes up to 3010 in a 3000-byte file.
    EXPECT_TRUE(read_at(f.unit, 2990, 20).failed);
    const ReadResult again = read_at(f.unit, 2990, 10);
    EXPECT_FALSE(again.failed);
    EXPECT_EQ(again.bytes, expected(2990, 10));

    // The next read is done without repositioning, which shows that the failed 600-byte read (it
    // needs up to 3100) left the position at 2500.
    ASSERT_FALSE(grib::fcptpd(f.unit, 2500));
    std::vector<std::uint8_t> too_many(600);
    EXPECT_TRUE(grib::fcread(f.unit, too_many, 1, 600));
    std::vector<std::uint8_t> some(500);
    EXPECT_FALSE(grib::fcread(f.unit, some, 1, 500));
    EXPECT_EQ(some, expected(2500, 500));
}

TEST_F(ByteStream, NegativeItemSizeReversesEachItem) {
    Opened f(dir / "one_to_eight");
    std::vector<std::uint8_t> out(8);
    // Two items of 4 bytes, each reversed in place: 1 2 3 4 becomes 4 3 2 1.
    ASSERT_FALSE(grib::fcread(f.unit, out, -4, 2));
    EXPECT_EQ(out, (std::vector<std::uint8_t>{4, 3, 2, 1, 8, 7, 6, 5}));
    ASSERT_FALSE(grib::fcptps(f.unit, 0));
    // A positive item size keeps the file's order even though the items are 2 bytes wide.
    ASSERT_FALSE(grib::fcread(f.unit, out, 2, 4));
    EXPECT_EQ(out, (std::vector<std::uint8_t>{1, 2, 3, 4, 5, 6, 7, 8}));
    ASSERT_FALSE(grib::fcptps(f.unit, 2));
    // Eight bytes from offset 2 would need offset 10 in an 8-byte file.
    EXPECT_TRUE(grib::fcread(f.unit, out, -4, 2));

    // An item that straddles two records.
    Opened g(file(5000));
    // The first item covers 2046 to 2049, so its reversal takes bytes from both sides of the 2048
    // boundary.
    ASSERT_FALSE(grib::fcptps(g.unit, 2046));
    ASSERT_FALSE(grib::fcread(g.unit, out, -4, 2));
    EXPECT_EQ(out, (std::vector<std::uint8_t>{pattern(2049), pattern(2048), pattern(2047), pattern(2046),
                                              pattern(2053), pattern(2052), pattern(2051), pattern(2050)}));
}

TEST_F(ByteStream, BufferSmallerThanTheRequestIsRefused) {
    Opened f(file(5000));
    ASSERT_FALSE(grib::fcptps(f.unit, 10));
    std::vector<std::uint8_t> small(7, 0xEE);
    bool failed = false;
    // Two 4-byte items need 8 bytes, but the buffer holds 7.
    const std::string text = said([&] { failed = grib::fcread(f.unit, small, -4, 2); });
    EXPECT_TRUE(failed);
    EXPECT_EQ(text.rfind("ERROR fcread:", 0), 0u) << text;
    // The buffer is untouched, and the next read still starts at 10, so the refusal moved nothing.
    EXPECT_EQ(small, std::vector<std::uint8_t>(7, 0xEE));
    std::vector<std::uint8_t> out(8);
    ASSERT_FALSE(grib::fcread(f.unit, out, 1, 8));
    EXPECT_EQ(out, expected(10, 8));
}

TEST_F(ByteStream, NegativeOffsetsFailAndKeepThePosition) {
    Opened f(file(5000));
    ASSERT_FALSE(grib::fcptps(f.unit, 3000));
    // The record named is offset/2048 + 1 with the division truncating.
    const std::pair<std::int64_t, int> cases[] = {
        {-1, 0}, {-2047, 0}, {-2048, 0}, {-2049, 0}, {-4095, 0}, {-4096, -1}, {-5000, -1}, {-6144, -2}};
    // For example, -2049 / 2048 truncates to -1 and adds up to record 0, while -6144 / 2048 is -3
    // and gives record -2.
    for (const auto& [offset_value, record] : cases) {
        const std::int64_t offset = offset_value;  // a structured binding cannot be captured in C++20
        bool failed = false;
        const std::string text = said([&] { failed = grib::fcptpd(f.unit, offset); });
        EXPECT_TRUE(failed) << offset;
        EXPECT_EQ(text, "ERROR fcptpd: position to record - " + std::to_string(record) + "\n") << offset;
    }
    bool failed = false;
    EXPECT_EQ(said([&] { failed = grib::fcptps(f.unit, -2048); }), "ERROR fcptps: position to record - 0\n");
    EXPECT_TRUE(failed);
    std::vector<std::uint8_t> out(4);
    ASSERT_FALSE(grib::fcread(f.unit, out, 1, 4));
    // Every refused offset left the position at 3000.
    EXPECT_EQ(out, expected(3000, 4));
}

TEST_F(ByteStream, TwoUnitsReadAlternately) {
    Opened a(file(5000));
    Opened b(dir / "other_5000");
    // Earlier tests closed all their units through Opened, so the first two free units are 11 and
    // 12.
    ASSERT_EQ(a.unit, 11);
    ASSERT_EQ(b.unit, 12);
    std::vector<std::uint8_t> out(300);
    // Each unit keeps its own position: sixteen rounds of 300 bytes each, up to offset 4800, with
    // neither unit disturbing the other.
    for (std::int64_t offset = 0; offset + 300 <= 5000; offset += 300) {
        ASSERT_FALSE(grib::fcread(a.unit, out, 1, 300));
        ASSERT_EQ(out, expected(offset, 300, pattern)) << offset;
        ASSERT_FALSE(grib::fcread(b.unit, out, 1, 300));
        ASSERT_EQ(out, expected(offset, 300, other_pattern)) << offset;
    }
}

// Re-reading the held record costs no file read: bytes changed on disk after
// the record was fetched are not seen until another record is needed.
// Reopening a unit forgets its record.
TEST_F(ByteStream, HeldRecordServesRereadsAndIsForgottenOnOpen) {
    const fs::path path = dir / "changing";
    write_file(path, 5000, pattern);
    auto overwrite = [&] { write_file(path, 5000, other_pattern); };
    {
        Opened f(path);
        std::vector<std::uint8_t> out(100);
        // This read fetches record 0, which covers bytes 0 to 2047.
        ASSERT_FALSE(grib::fcread(f.unit, out, 1, 100));
        overwrite();
        ASSERT_FALSE(grib::fcptps(f.unit, 0));
        // Record 0 is still held, so the bytes are the ones from before the overwrite.
        ASSERT_FALSE(grib::fcread(f.unit, out, 1, 100));
        EXPECT_EQ(out, expected(0, 100, pattern));
        // Offset 2048 is in record 1, which is not held, so it comes fresh from disk with the new
        // content.
        ASSERT_FALSE(grib::fcptps(f.unit, 2048));
        ASSERT_FALSE(grib::fcread(f.unit, out, 1, 100));
        EXPECT_EQ(out, expected(2048, 100, other_pattern));
        // Restores the first content before reopening, so the next block can tell a fresh read
        // from a remembered one.
        write_file(path, 5000, pattern);
    }
    {
        Opened f(path);
        std::vector<std::uint8_t> out(100);
        ASSERT_FALSE(grib::fcread(f.unit, out, 1, 100));
        EXPECT_EQ(out, expected(0, 100, pattern));
    }
    overwrite();
    {
        Opened f(path);
        std::vector<std::uint8_t> out(100);
        // A fresh open reads disk, not a record left over from an earlier unit with the same
        // number.
        ASSERT_FALSE(grib::fcread(f.unit, out, 1, 100));
        EXPECT_EQ(out, expected(0, 100, other_pattern));
    }
}

TEST_F(ByteStream, EightyUnitsAtMost) {
    std::vector<int> units;
    // Units 11 to 90 are handed out in order.
    for (int i = 0; i < 80; ++i) units.push_back(grib::fcopen(file(2048).string(), "r"));
    for (int i = 0; i < 80; ++i) EXPECT_EQ(units[static_cast<std::size_t>(i)], 11 + i);
    int extra = 0;
    // The 81st open fails and names 91, the number past the last unit.
    EXPECT_EQ(said([&] { extra = grib::fcopen(file(2048).string(), "r"); }),
              "ERROR fcopen: too many files have been opened - 91\n");
    EXPECT_EQ(extra, -1);
    // Closing unit 47 frees it, and the next open reuses that number; the uppercase mode "R" is
    // accepted.
    EXPECT_FALSE(grib::fcclos(47));
    EXPECT_EQ(grib::fcopen(file(5000).string(), "R"), 47);
    EXPECT_FALSE(read_at(47, 4990, 10).failed);
    // This also closes 47, which now holds the 5000-byte file.
    for (int unit : units) EXPECT_FALSE(grib::fcclos(unit));
}

TEST_F(ByteStream, OpenNeverCreatesOrWrites) {
    const fs::path missing = dir / "missing";
    // Write modes as well as read modes fail on a missing file and do not create it.
    for (std::string_view mode : {"r", "w", "rw", "RW", "W"}) {
        int unit = 0;
        const std::string text = said([&] { unit = grib::fcopen(missing.string(), mode); });
        EXPECT_EQ(unit, -1) << mode;
        EXPECT_EQ(text, "ERROR fcopen: unable to open file - " + missing.string() + "\n");
        EXPECT_FALSE(fs::exists(missing)) << mode;
    }
    int unit = 0;
    EXPECT_EQ(said([&] { unit = grib::fcopen(file(5000).string(), "x"); }), "ERROR fcopen: invalid mode selection - x\n");
    EXPECT_EQ(unit, -1);
    {
        Opened f(file(3000), "rw");
        ASSERT_GE(f.unit, 11);
        EXPECT_FALSE(read_at(f.unit, 0, 3000).failed);
    }
    // Opening with "rw" and reading leaves the file's size unchanged.
    EXPECT_EQ(fs::file_size(file(3000)), 3000u);
}

TEST_F(ByteStream, UnitsThatAreNotByteStreamsAreRefused) {
    std::vector<std::uint8_t> out(4);
    // Out of range, never opened, and a unit another part of the program holds.
    platform::units().attach(30, platform::DirectFile::open(file(5000).string(), 100,
                                                            platform::DirectFile::Access::Read));
    // 0 and 10 are below the range, 91 and -1 are outside it, 55 is in range but not opened, and
    // 30 is held through platform::units rather than fcopen.
    for (int unit : {0, 10, 91, -1, 55, 30}) {
        bool failed = false;
        std::string text = said([&] { failed = grib::fcread(unit, out, 1, 4); });
        EXPECT_TRUE(failed) << unit;
        EXPECT_EQ(text.rfind("ERROR fcread: ", 0), 0u) << text;
        text = said([&] { failed = grib::fcptps(unit, 0); });
        EXPECT_TRUE(failed) << unit;
        EXPECT_EQ(text.rfind("ERROR fcptps: ", 0), 0u) << text;
        text = said([&] { failed = grib::fcclos(unit); });
        EXPECT_TRUE(failed) << unit;
        EXPECT_EQ(text.rfind("ERROR fcclos: ", 0), 0u) << text;
    }
    // fcclos refused unit 30 and left it open for its owner.
    EXPECT_TRUE(platform::units().is_open(30));
    platform::units().close(30);

    const int unit = grib::fcopen(file(5000).string(), "r");
    ASSERT_GE(unit, 11);
    // Once closed, the unit is refused both for reading and for a second close.
    EXPECT_FALSE(grib::fcclos(unit));
    bool failed = false;
    said([&] { failed = grib::fcread(unit, out, 1, 4); });
    EXPECT_TRUE(failed);
    said([&] { failed = grib::fcclos(unit); });
    EXPECT_TRUE(failed);
}

// Offsets past 4 GiB reach their bytes (a sparse file keeps this cheap).
TEST_F(ByteStream, SixtyFourBitOffsets) {
    const fs::path path = dir / "large";
    // 5000000000 is larger than 2^32 (4294967296), so a 32-bit offset could not reach it.
    const std::int64_t far = 5'000'000'000LL;
    {
        std::ofstream out(path, std::ios::binary);
        out.seekp(far);
        // The file ends at far + 4; everything before the written bytes is a hole that reads as
        // zeros.
        out.write("GRIB", 4);
        if (!out) GTEST_SKIP() << "cannot write a large sparse file here";
    }
    Opened f(path);
    // The two bytes before far come from the hole, then the four written bytes follow.
    const ReadResult r = read_at(f.unit, far - 2, 6);
    EXPECT_FALSE(r.failed);
    EXPECT_EQ(r.bytes, (std::vector<std::uint8_t>{0, 0, 'G', 'R', 'I', 'B'}));
    // Three bytes from far + 2 would need far + 5, one byte past the end.
    EXPECT_TRUE(read_at(f.unit, far + 2, 3).failed);
    fs::remove(path);
}

}  // namespace
