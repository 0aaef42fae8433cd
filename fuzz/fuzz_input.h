// What every fuzz target shares: the input written to a file of its own (the
// readers under test take file names), and the library brought back to its
// program-start state before each input, so that every path stays
// reachable (the decoder's "grid seen" flag, the units, the grid set-ups).
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <unistd.h>

#include "common/run.h"

namespace fuzz {

// A file in the temporary folder that holds the current input.
inline const std::string& input_path() {
    static const std::string path = [] {
        std::string name = "/tmp/pkd-fuzz-XXXXXX";
        const int fd = mkstemp(name.data());
        if (fd >= 0) close(fd);
        return name;
    }();
    return path;
}

inline const std::string& write_input(const std::uint8_t* data, std::size_t size) {
    const std::string& path = input_path();
    if (std::FILE* f = std::fopen(path.c_str(), "wb")) {
        if (size > 0) std::fwrite(data, 1, size, f);
        std::fclose(f);
    }
    return path;
}

// Program start: no unit open, no grid set up, no grid description seen.
inline void start() { common::start_run(); }

}  // namespace fuzz
