/*
 * Tests the process helpers: message lines built from values, command arguments, file checks,
 * reading standard input, and the ways a run ends. The death tests run a body through run_main in
 * a child process. They check the exit status, the text on standard error and the files the child
 * left. A stop is thrown as a platform::Stop exception, and run_main turns it into flushed output
 * and an exit status.
 */
#include "platform/process.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <fstream>
#include <sstream>

#include "platform/units.h"
#include "platform_test_files.h"

namespace {

// Reads the whole file back as one string.
std::string file_text(const std::string& path) {
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// Reals print with the shortest digits that read back in their own type. So 0.1f prints as 0.1,
// and 1/3 in float as 0.33333334.
TEST(MessageLine, TextThenValuesSeparatedByOneBlank) {
    using platform::message_line;
    EXPECT_EQ(message_line("File not found:", std::string("abc.grb")), "File not found: abc.grb");
    EXPECT_EQ(message_line("Levels", 17, 'x', -3L), "Levels 17 x -3");
    EXPECT_EQ(message_line("only text"), "only text");
    // Reals in the shortest form that reads back in their own precision.
    EXPECT_EQ(message_line("v", 0.1f, 0.1, 1.0f / 3.0f), "v 0.1 0.1 0.33333334");
    EXPECT_EQ(message_line(1e20f, -2.5, 100.0), "1e+20 -2.5 100");
}

TEST(Arguments, EveryArgumentWhole) {
    std::string long_name(200, 'g');
    char prog[] = "prog";
    char second[] = "-ffile";
    char* argv[] = {prog, long_name.data(), second, nullptr};
    // argv[0] is dropped, and the 200-character argument comes back uncut.
    EXPECT_EQ(platform::arguments(3, argv), (std::vector<std::string>{long_name, "-ffile"}));
}

TEST(FileExists, RegularFilesOnly) {
    ScratchFile f("exists");
    EXPECT_FALSE(platform::file_exists(f.path));
    std::ofstream(f.path) << "x";
    EXPECT_TRUE(platform::file_exists(f.path));
    // A directory exists but is not a regular file, so the result is false.
    EXPECT_FALSE(platform::file_exists(std::filesystem::temp_directory_path().string()));
}

// Ends a child process as a program's main would: through run_main.
[[noreturn]] void end_as_main(const platform::ProgramBody& body) { std::exit(platform::run_main({}, body)); }

// The parent sees only the low eight bits of the exit status, so stop 900 is expected as 900 %
// 256. Standard error still carries the full 900, alone on its line.
TEST(StopsDeathTest, NumberedStopWritesNumberAloneAndExitsWithIt) {
    EXPECT_EXIT(end_as_main([](const auto&) -> int { platform::numbered_stop(900); }),
                ::testing::ExitedWithCode(900 % 256), "^900\n$");
    EXPECT_EXIT(end_as_main([](const auto&) -> int { platform::numbered_stop(107); }), ::testing::ExitedWithCode(107),
                "^107\n$");
}

TEST(StopsDeathTest, PlainStopExitsWithStatusAndWritesNothingOnStderr) {
    EXPECT_EXIT(end_as_main([](const auto&) -> int { platform::plain_stop(); }), ::testing::ExitedWithCode(0), "^$");
    EXPECT_EXIT(end_as_main([](const auto&) -> int { platform::plain_stop(1); }), ::testing::ExitedWithCode(1), "^$");
    EXPECT_EXIT(end_as_main([](const auto&) { return 0; }), ::testing::ExitedWithCode(0), "^$");
}

// Whatever a run wrote before it stops reaches its files: lines on a text
// unit and on standard output, then the stop's own lines.
TEST(StopsDeathTest, StopsFlushUnitsAndStandardOutput) {
    // Standard output is reopened on a file inside the child, and unit 50 writes to a second file.
    // The parent reads both after the child exits, to check that the say output, both unit lines
    // and the stop's lines all reached their files.
    for (const bool numbered : {true, false}) {
        ScratchFile unit_file("unit"), out_file("stdout");
        EXPECT_EXIT(
            {
                if (!std::freopen(out_file.path.c_str(), "w", stdout)) std::abort();
                end_as_main([&](const auto&) -> int {
                    platform::say("written", 1.5);
                    auto text = platform::TextFile::open(unit_file.path, platform::TextFile::Mode::Write);
                    text->write_line("first line");
                    platform::units().attach(50, std::move(text));
                    platform::units().get<platform::TextFile>(50)->write_line("second line");
                    // The stop's lines follow the earlier say output on standard output. Standard
                    // error gets only the number, and only for a numbered stop.
                    if (numbered) throw platform::Stop::numbered(900).line("*ERROR* stop", 900);
                    throw platform::Stop::plain(1).line("stopped");
                });
            },
            ::testing::ExitedWithCode(numbered ? 900 % 256 : 1), numbered ? "^900\n$" : "^$");
        EXPECT_EQ(file_text(unit_file.path), "first line\nsecond line\n");
        EXPECT_EQ(file_text(out_file.path), numbered ? "written 1.5\n*ERROR* stop 900\n" : "written 1.5\nstopped\n");
    }
}

// In-process, a stop is an exception that carries its kind, status and lines.
TEST(Stops, CaughtInProcess) {
    try {
        throw platform::Stop::numbered(107).line("*ERROR* buffer", 5, 2.5f).line("second");
    } catch (const platform::Stop& stop) {
        EXPECT_EQ(stop.kind(), platform::Stop::Kind::numbered);
        EXPECT_EQ(stop.code(), 107);
        EXPECT_EQ(stop.lines(), (std::vector<std::string>{"*ERROR* buffer 5 2.5", "second"}));
        // what() starts with the kind and the code, followed by each line on a line of its own.
        EXPECT_STREQ(stop.what(), "numbered stop 107\n*ERROR* buffer 5 2.5\nsecond");
    }
}

// Failures that are not stops end the run with status 1 and a message.
TEST(StopsDeathTest, OtherFailuresEndWithStatusOne) {
    EXPECT_EXIT(end_as_main([](const auto&) -> int { throw std::bad_alloc(); }), ::testing::ExitedWithCode(1), "^$");
}

// The test runs in a child because standard input is reopened there. Any mismatch exits with 3 and
// fails the expected status 0. A carriage return before the newline is dropped, and a blank line
// reads as an empty string. An unterminated last line is still returned, and end of input gives an
// empty result.
TEST(ReadStdinLineDeathTest, LinesWithoutEndsThenEndOfInput) {
    // Run in a child with standard input taken from a file.
    ScratchFile in("stdin");
    std::ofstream(in.path, std::ios::binary) << "grid.cfg\r\n\nlast";
    EXPECT_EXIT(
        {
            if (!std::freopen(in.path.c_str(), "r", stdin)) std::abort();
            const bool ok = platform::read_stdin_line() == "grid.cfg" && platform::read_stdin_line() == "" &&
                            platform::read_stdin_line() == "last" && !platform::read_stdin_line();
            std::exit(ok ? 0 : 3);
        },
        ::testing::ExitedWithCode(0), "");
}

}  // namespace
