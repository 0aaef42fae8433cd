// A scratch file name per test, removed when the test ends.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <string>

// Builds a temporary path from the test name, the tag and the process id. It removes that file on
// construction, which clears leftovers, and again on destruction.
struct ScratchFile {
    std::string path;
    explicit ScratchFile(const std::string& tag) {
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        path = (std::filesystem::temp_directory_path() /
                ("platform_" + std::string(info->name()) + "_" + tag + "_" + std::to_string(::getpid())))
                   .string();
        std::filesystem::remove(path);
    }
    ~ScratchFile() { std::filesystem::remove(path); }
};
