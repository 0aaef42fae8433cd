// Process services: the stops, the arguments, one line of standard input
// and free-form message lines.
#include "platform/process.h"

#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <iostream>

#include "platform/units.h"

namespace platform {

namespace {

// Every open unit is flushed and closed before standard output, so nothing
// written before a stop is lost whichever way the run ends.
void finish_output() {
    units().close_all();
    std::cout.flush();
    std::fflush(stdout);
}

template <class Real>
void append_real(std::ostringstream& out, Real v) {
    char buffer[64];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, v);
    out.write(buffer, result.ptr - buffer);
}

}  // namespace

void plain_stop(int status) {
    finish_output();
    std::exit(status);
}

void numbered_stop(int code) {
    finish_output();
    std::fprintf(stderr, "%d\n", code);
    std::fflush(stderr);
    std::exit(code);
}

std::vector<std::string> arguments(int argc, char** argv) {
    std::vector<std::string> out;
    for (int i = 1; i < argc; ++i) out.emplace_back(argv[i]);
    return out;
}

std::optional<std::string> read_stdin_line() {
    std::string line;
    int c;
    bool any = false;
    while ((c = std::getchar()) != EOF) {
        any = true;
        if (c == '\n') break;
        line += static_cast<char>(c);
    }
    if (!any) return std::nullopt;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    return line;
}

bool file_exists(const std::string& path) {
    std::error_code error;
    return std::filesystem::is_regular_file(path, error);
}

namespace detail {
void append_value(std::ostringstream& out, float v) { append_real(out, v); }
void append_value(std::ostringstream& out, double v) { append_real(out, v); }
}  // namespace detail

void write_stdout_line(const std::string& line) {
    std::fwrite(line.data(), 1, line.size(), stdout);
    std::fputc('\n', stdout);
}

}  // namespace platform
