// Stops seen in-process: what a library call or a converter threw.
#pragma once

#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "platform/process.h"

namespace pkdtest {

// Runs f; the stop it threw, or nullopt when it returned.
template <class F>
std::optional<platform::Stop> stop_of(F&& f) {
    try {
        f();
    } catch (const platform::Stop& stop) {
        return stop;
    }
    return std::nullopt;
}

// Runs f as a program's main would (platform::run_main) and ends the
// process with its status: for death tests that look at what a stop prints.
template <class F>
[[noreturn]] void exit_as_program(F&& f) {
    std::exit(platform::run_main({}, [&](const std::vector<std::string>&) {
        f();
        return 0;
    }));
}

}  // namespace pkdtest

#include <filesystem>

namespace pkdtest {

// Makes dir the working directory for the lifetime of the object (each test
// case runs in a process of its own, so the change stays with it).
class WorkingDirectory {
public:
    explicit WorkingDirectory(const std::filesystem::path& dir) : previous_(std::filesystem::current_path()) {
        std::filesystem::current_path(dir);
    }
    ~WorkingDirectory() { std::filesystem::current_path(previous_); }
    WorkingDirectory(const WorkingDirectory&) = delete;
    WorkingDirectory& operator=(const WorkingDirectory&) = delete;

private:
    std::filesystem::path previous_;
};

}  // namespace pkdtest
