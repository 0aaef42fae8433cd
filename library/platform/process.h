// Process services shared by every program: the two ways a run ends, the
// one line a program may read from standard input, file existence and
// free-form message lines.
#pragma once

#include <optional>
#include <sstream>
#include <string>
#include <vector>

namespace platform {

// Ends the run: flushes standard output, closes every open unit and exits
// with the given status (0 for a normal end, 1 for a run that ends on an
// error such as a missing input or an unsupported grid).
[[noreturn]] void plain_stop(int status = 0);

// Ends the run with a numbered stop: flushes standard output, closes every
// open unit, writes the number alone on standard error and exits with it
// (the shell sees it modulo 256).
[[noreturn]] void numbered_stop(int code);

// The command-line arguments after the program name, each one whole.
std::vector<std::string> arguments(int argc, char** argv);

// One line from standard input without its line end; nullopt at end of input.
std::optional<std::string> read_stdin_line();

// True when a regular file of that name exists.
bool file_exists(const std::string& path);

namespace detail {
inline void append_value(std::ostringstream& out, const std::string& v) { out << v; }
inline void append_value(std::ostringstream& out, const char* v) { out << v; }
inline void append_value(std::ostringstream& out, std::string_view v) { out << v; }
inline void append_value(std::ostringstream& out, char v) { out << v; }
void append_value(std::ostringstream& out, float v);
void append_value(std::ostringstream& out, double v);
template <class T>
void append_value(std::ostringstream& out, const T& v) { out << v; }
}  // namespace detail

// A free-form message line: the text, then each value separated by one
// blank. Reals are written with enough digits to be read back (shortest
// form that round-trips in their own precision).
template <class... Values>
std::string message_line(const Values&... values) {
    std::ostringstream out;
    bool first = true;
    ((out << (first ? "" : " "), detail::append_value(out, values), first = false), ...);
    return out.str();
}

// Writes one line on standard output.
void write_stdout_line(const std::string& line);

// Writes a message line on standard output.
template <class... Values>
void say(const Values&... values) {
    write_stdout_line(message_line(values...));
}

}  // namespace platform
