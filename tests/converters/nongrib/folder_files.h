// The files of a folder and their bytes, for the tests that a run leaves
// a folder as it found it.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>

#include "run_program.h"

namespace nongribtest {

// Every regular file directly in the folder, by name.
inline std::map<std::string, std::string> folder_files(const std::filesystem::path& folder) {
    std::map<std::string, std::string> files;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        if (entry.is_regular_file()) {
            files[entry.path().filename().string()] = pkdtest::read_file(entry.path().string());
        }
    }
    return files;
}

// The same files with the same bytes (a file that differs is named, not
// printed).
inline void expect_same_files(const std::map<std::string, std::string>& after,
                              const std::map<std::string, std::string>& before) {
    std::string names_after, names_before;
    for (const auto& [name, bytes] : after) names_after += name + " ";
    for (const auto& [name, bytes] : before) names_before += name + " ";
    EXPECT_EQ(names_after, names_before);
    for (const auto& [name, bytes] : after) {
        const auto earlier = before.find(name);
        if (earlier != before.end()) {
            EXPECT_TRUE(bytes == earlier->second) << name << " changed";
        }
    }
}

}  // namespace nongribtest
