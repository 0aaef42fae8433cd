/*
 * Tests three file kinds and the unit table that holds them. DirectFile reads and writes
 * fixed-length records, numbered from 1, at byte offset (n-1) times the record length.
 * SequentialFile frames each record with its byte count before and after. TextFile works in lines.
 * units() is one table shared by the whole process that maps unit numbers to open files. The lock
 * tests show that a lock or claim keeps other opens of the same file out until the holder closes.
 */
#include "platform/units.h"

#include <gtest/gtest.h>

#include <filesystem>

#include <fstream>
#include <iterator>
#include <vector>

#include "platform_test_files.h"

using platform::DirectFile;
using platform::SequentialFile;
using platform::TextFile;
using Bytes = std::vector<std::uint8_t>;

namespace {

// Reads the file as raw bytes, so tests can compare the exact on-disk layout.
Bytes file_bytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), {});
}

TEST(DirectFile, CreatesWritesAndKeepsContentsOnReopen) {
    ScratchFile f("direct");
    {
        auto file = DirectFile::open(f.path, 4, DirectFile::Access::ReadWrite);
        ASSERT_NE(file, nullptr);
        ASSERT_TRUE(file->write_record(2, Bytes{5, 6, 7, 8}));
        ASSERT_TRUE(file->write_record(1, Bytes{1, 2}));  // short: zero-padded
        // The size follows the highest record written: record 2 of length 4 ends at byte 8.
        EXPECT_EQ(file->size_bytes(), 8);
    }
    EXPECT_EQ(file_bytes(f.path), (Bytes{1, 2, 0, 0, 5, 6, 7, 8}));

    // Reopening keeps the contents; overwriting one record leaves the other.
    auto file = DirectFile::open(f.path, 4, DirectFile::Access::ReadWrite);
    ASSERT_NE(file, nullptr);
    EXPECT_EQ(file->size_bytes(), 8);
    ASSERT_TRUE(file->write_record(1, Bytes{9, 9, 9, 9}));
    Bytes record(4);
    // read_record returns how many bytes came from the file.
    EXPECT_EQ(file->read_record(2, record), 4u);
    EXPECT_EQ(record, (Bytes{5, 6, 7, 8}));
    EXPECT_EQ(file->read_record(1, record), 4u);
    EXPECT_EQ(record, (Bytes{9, 9, 9, 9}));

    // Refused: record 0, a record longer than the record length.
    EXPECT_FALSE(file->write_record(0, Bytes{1}));
    EXPECT_FALSE(file->write_record(1, Bytes{1, 2, 3, 4, 5}));
    EXPECT_TRUE(file->close());
    EXPECT_EQ(file_bytes(f.path), (Bytes{9, 9, 9, 9, 5, 6, 7, 8}));
}

TEST(DirectFile, ReadPartlyBeyondEndSucceedsWhollyBeyondFails) {
    ScratchFile f("direct");
    {
        std::ofstream out(f.path, std::ios::binary);
        out.write("\x01\x02\x03\x04\x05\x06", 6);
    }
    auto file = DirectFile::open(f.path, 4, DirectFile::Access::Read);
    ASSERT_NE(file, nullptr);
    Bytes record(4, 0xff);
    // In the 6-byte file, record 2 starts at offset 4, so only bytes 5 and 6 exist. The rest of
    // the buffer is zeroed, which replaces the 0xff fill.
    EXPECT_EQ(file->read_record(2, record), 2u);
    EXPECT_EQ(record, (Bytes{5, 6, 0, 0}));
    // Record 3 would start at offset 8, past the end of the file, so the read reports no record.
    EXPECT_EQ(file->read_record(3, record), std::nullopt);
    EXPECT_EQ(file->read_record(1, record), 4u);  // still usable after a failed read
    EXPECT_EQ(record, (Bytes{1, 2, 3, 4}));
    // Read access never writes.
    EXPECT_FALSE(file->write_record(1, Bytes{0}));
    EXPECT_FALSE(file->truncate_records(0));
}

TEST(DirectFile, ReadOnlyOpenOfMissingFileFails) {
    ScratchFile f("missing");
    EXPECT_EQ(DirectFile::open(f.path, 4, DirectFile::Access::Read), nullptr);
    // A failed read-only open must not create the file.
    EXPECT_FALSE(std::filesystem::exists(f.path));
}

TEST(DirectFile, OffsetsBeyondTwoGibibytesAreSixtyFourBit) {
    ScratchFile f("sparse");
    auto file = DirectFile::open(f.path, 1000, DirectFile::Access::ReadWrite);
    ASSERT_NE(file, nullptr);
    const std::int64_t n = 4'500'000;  // (n-1)*1000 is past 2**32 as well as 2**31
    Bytes data(1000);
    for (std::size_t i = 0; i < data.size(); ++i) data[i] = static_cast<std::uint8_t>(i);
    ASSERT_TRUE(file->write_record(n, data));  // sparse: the gap costs no disk
    // Record n ends at n times 1000 = 4,500,000,000 bytes, which is above 2**32 = 4,294,967,296.
    EXPECT_EQ(file->size_bytes(), n * 1000);
    Bytes back(1000);
    EXPECT_EQ(file->read_record(n, back), 1000u);
    EXPECT_EQ(back, data);
    EXPECT_EQ(file->read_record(n - 1, back), 1000u);  // the hole reads as zeros
    EXPECT_EQ(back, Bytes(1000, 0));
    ASSERT_TRUE(file->truncate_records(0));
    EXPECT_EQ(file->size_bytes(), 0);
}

TEST(DirectFile, TruncateCutsAfterRecord) {
    ScratchFile f("direct");
    auto file = DirectFile::open(f.path, 3, DirectFile::Access::ReadWrite);
    ASSERT_NE(file, nullptr);
    for (std::int64_t n = 1; n <= 5; ++n) ASSERT_TRUE(file->write_record(n, Bytes(3, static_cast<std::uint8_t>(n))));
    // Keeps records 1 and 2, so 2 times 3 = 6 bytes remain, and record 3 now reads as absent.
    ASSERT_TRUE(file->truncate_records(2));
    EXPECT_EQ(file->size_bytes(), 6);
    Bytes record(3);
    EXPECT_EQ(file->read_record(3, record), std::nullopt);
    ASSERT_TRUE(file->close());
    EXPECT_EQ(file_bytes(f.path), (Bytes{1, 1, 1, 2, 2, 2}));
}

TEST(SequentialFile, FramesRecordsWithLittleEndianLengths) {
    ScratchFile f("seq");
    const Bytes first{0xaa, 0xbb, 0xcc};
    Bytes second(300, 0x11);
    {
        auto file = SequentialFile::open(f.path, SequentialFile::Mode::Write);
        ASSERT_NE(file, nullptr);
        ASSERT_TRUE(file->write_record(first));
        ASSERT_TRUE(file->write_record(second));
        ASSERT_TRUE(file->write_record(Bytes{}));
    }
    const Bytes bytes = file_bytes(f.path);
    // Each record takes its data plus two 4-byte lengths: 3+8, 300+8, and 0+8 for the empty
    // record, 327 bytes in all.
    ASSERT_EQ(bytes.size(), 3 + 8 + 300 + 8 + 8u);
    EXPECT_EQ(Bytes(bytes.begin(), bytes.begin() + 11), (Bytes{3, 0, 0, 0, 0xaa, 0xbb, 0xcc, 3, 0, 0, 0}));
    EXPECT_EQ(Bytes(bytes.begin() + 11, bytes.begin() + 15), (Bytes{0x2c, 0x01, 0, 0}));  // 300

    auto file = SequentialFile::open(f.path, SequentialFile::Mode::Read);
    ASSERT_NE(file, nullptr);
    EXPECT_EQ(file->read_record(), first);
    EXPECT_EQ(file->read_record(), second);
    EXPECT_EQ(file->read_record(), Bytes{});
    // Once the last frame has been read, end of file gives an empty optional.
    EXPECT_EQ(file->read_record(), std::nullopt);
}

TEST(SequentialFile, BrokenFramesAreRefused) {
    const Bytes cases[] = {
        {0xff, 0xff, 0xff, 0x7f, 1, 2},  // length far beyond the file
        {2, 0, 0, 0, 1, 2, 3, 0, 0, 0},  // trailing length differs
        {2, 0, 0, 0, 1, 2, 2, 0},        // trailing length cut short
        {2, 0},                          // leading length cut short
    };
    for (const Bytes& content : cases) {
        ScratchFile f("broken");
        {
            std::ofstream out(f.path, std::ios::binary);
            out.write(reinterpret_cast<const char*>(content.data()), static_cast<std::streamsize>(content.size()));
        }
        auto file = SequentialFile::open(f.path, SequentialFile::Mode::Read);
        ASSERT_NE(file, nullptr);
        // A damaged frame reads as no record at all, never as partial data.
        EXPECT_EQ(file->read_record(), std::nullopt) << content.size() << " bytes";
    }
}

TEST(TextFile, LinesRoundTripAndAppend) {
    ScratchFile f("text");
    {
        auto file = TextFile::open(f.path, TextFile::Mode::Write);
        ASSERT_NE(file, nullptr);
        EXPECT_TRUE(file->write_line("first"));
        EXPECT_TRUE(file->write_line(""));
    }
    {
        auto file = TextFile::open(f.path, TextFile::Mode::Append);
        ASSERT_NE(file, nullptr);
        EXPECT_TRUE(file->write_line("third"));
    }
    {
        std::ofstream out(f.path, std::ios::app | std::ios::binary);
        out << "dos\r\nlast";  // a carriage return is dropped, a last line without end is read
    }
    auto file = TextFile::open(f.path, TextFile::Mode::Read);
    ASSERT_NE(file, nullptr);
    // The lines from Write, Append and the raw append come back in order, without their line
    // endings.
    for (const char* expected : {"first", "", "third", "dos", "last"}) EXPECT_EQ(file->read_line(), expected);
    EXPECT_EQ(file->read_line(), std::nullopt);
}

TEST(Units, TableOfOpenFiles) {
    ScratchFile a("a"), b("b"), c("c");
    auto& units = platform::units();
    // units() is shared by the whole process, so earlier tests may have left units open. close_all
    // starts from an empty table, in which the first free unit is 11.
    units.close_all();
    EXPECT_EQ(units.first_free(), 11);
    units.attach(11, TextFile::open(a.path, TextFile::Mode::Write));
    units.attach(12, DirectFile::open(b.path, 8, DirectFile::Access::ReadWrite));
    EXPECT_TRUE(units.is_open(11));
    EXPECT_EQ(units.first_free(), 13);
    // Both units in the range 11 to 12 are taken, so first_free reports -1.
    EXPECT_EQ(units.first_free(11, 12), -1);

    EXPECT_NE(units.get<TextFile>(11), nullptr);
    EXPECT_EQ(units.get<DirectFile>(11), nullptr);  // wrong kind
    EXPECT_NE(units.get<DirectFile>(12), nullptr);
    EXPECT_EQ(units.get<TextFile>(13), nullptr);     // not open

    // Attaching to an open unit closes what was there (its text is flushed).
    units.get<TextFile>(11)->write_line("kept");
    units.attach(11, SequentialFile::open(c.path, SequentialFile::Mode::Write));
    // Replacing unit 11 closed its text file, so the line written to it is now in the file.
    EXPECT_EQ(file_bytes(a.path), (Bytes{'k', 'e', 'p', 't', '\n'}));
    EXPECT_NE(units.get<SequentialFile>(11), nullptr);

    EXPECT_TRUE(units.close(11));
    // Closing a unit that is no longer open returns false.
    EXPECT_FALSE(units.close(11));
    EXPECT_EQ(units.first_free(), 11);
    units.close_all();
    EXPECT_FALSE(units.is_open(12));
}

// An exclusive lock held by one open file keeps every other open file of
// the same name out until it is closed; a text file claimed is emptied only
// once it is held.
TEST(FileLocks, OneHolderAtATime) {
    ScratchFile data("data");
    const std::string& path = data.path;
    auto first = platform::DirectFile::open(path, 10, platform::DirectFile::Access::ReadWrite);
    auto second = platform::DirectFile::open(path, 10, platform::DirectFile::Access::ReadWrite);
    ASSERT_TRUE(first && second);
    EXPECT_TRUE(first->lock());
    // Both files are open on the same path. The second lock fails while the first is held, and
    // closing the first releases it.
    EXPECT_FALSE(second->lock());
    first->close();
    EXPECT_TRUE(second->lock());

    ScratchFile message("log");
    const std::string& log = message.path;
    std::ofstream(log) << "kept\n";
    bool busy = false;
    // claim opens the file for writing and holds it, and sets busy when another holder already has
    // it. After the claim, the file's old line "kept" is gone. The refused second claim leaves the
    // held contents untouched, so only "new" remains after close.
    auto held = platform::TextFile::claim(log, busy);
    ASSERT_TRUE(held);
    EXPECT_FALSE(busy);
    held->write_line("new");
    auto other = platform::TextFile::claim(log, busy);
    EXPECT_FALSE(other);
    EXPECT_TRUE(busy);
    held->close();
    const Bytes back = file_bytes(log);
    EXPECT_EQ(std::string(back.begin(), back.end()), "new\n");

    // A device is no file of one folder: runs in two folders that send
    // their logs to /dev/null both write there.
    if (std::filesystem::exists("/dev/null")) {
        auto one = platform::TextFile::claim("/dev/null", busy);
        auto two = platform::TextFile::claim("/dev/null", busy);
        EXPECT_TRUE(one && two);
        EXPECT_FALSE(busy);
    }
}

}  // namespace
