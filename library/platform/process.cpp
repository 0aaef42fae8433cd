// Process services: the stops, the program wrapper, the arguments, one line
// of standard input and free-form message lines.
#include "platform/process.h"

#include <charconv>
#include <cstdio>
#include <filesystem>
#include <iostream>
#include <new>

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
    // Without a format or precision, std::to_chars writes the shortest text that reads back to the
    // same value in the argument's own type, so a float prints with float digits. Sixty-four
    // characters hold any float or double written this way.
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, v);
    out.write(buffer, result.ptr - buffer);
}

int end_on_stop(const Stop& stop) {
    for (const std::string& line : stop.lines()) write_stdout_line(line);
    finish_output();
    // Only a numbered stop writes to standard error, and it does so after finish_output, so its
    // number comes after every line on standard output.
    if (stop.kind() == Stop::Kind::numbered) {
        std::fprintf(stderr, "%d\n", stop.code());
        std::fflush(stderr);
    }
    return stop.code();
}

int end_on_failure(const std::string& what) {
    write_stdout_line("*ERROR* " + what);
    finish_output();
    return 1;
}

}  // namespace

const char* Stop::what() const noexcept {
    // Built on the first call and kept in the mutable member, so later calls return the same text.
    // For example, a numbered stop 7 with the line "x" gives "numbered stop 7\nx".
    if (what_.empty()) {
        what_ = (kind_ == Kind::numbered ? "numbered stop " : "plain stop ") + std::to_string(code_);
        for (const std::string& line : lines_) what_ += "\n" + line;
    }
    return what_.c_str();
}

void plain_stop(int status) { throw Stop::plain(status); }

void numbered_stop(int code) { throw Stop::numbered(code); }

int run_main(const std::vector<std::string>& arguments, const ProgramBody& body) {
    try {
        const int status = body(arguments);
        finish_output();
        return status;
    } catch (const Stop& stop) {
        return end_on_stop(stop);
    } catch (const std::bad_alloc&) {
        return end_on_failure("not enough memory for the arrays of this run");
    } catch (const std::exception& error) {
        return end_on_failure(error.what());
    }
}

int run_main(int argc, char** argv, const ProgramBody& body) { return run_main(arguments(argc, argv), body); }

std::vector<std::string> arguments(int argc, char** argv) {
    std::vector<std::string> out;
    // Index 0 is the program name, so it is skipped.
    for (int i = 1; i < argc; ++i) out.emplace_back(argv[i]);
    return out;
}

std::optional<std::string> read_stdin_line() {
    std::string line;
    int c;
    bool any = false;
    // The input is read one character at a time. A bare newline yields an empty string rather than
    // nullopt, and a last line without a newline is still returned.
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
    // The error_code overload makes a path that cannot be examined read as false instead of
    // throwing.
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
