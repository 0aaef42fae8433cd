// Process services shared by every program: the stops that end a run, the
// wrapper that turns a stop into the process's end, the one line a program
// may read from standard input, file existence and free-form message lines.
//
// The library and the converters never end the process themselves: they
// report a stop by throwing `Stop`, carrying its message lines. Only a
// program's `main`, through `run_main`, prints those lines, closes every
// unit and ends with the stop's status, so the same code runs in-process
// (a test catches the Stop) and as a program.
#pragma once

#include <exception>
#include <functional>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

namespace platform {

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

// How a run ends before its normal end.
//   plain     the messages on standard output, then the status (0 for a
//             normal end, 1 for a run that ends on an error)
//   numbered  the messages on standard output, then the number alone on
//             standard error; the number is the exit status (the shell
//             sees it modulo 256)
class Stop : public std::exception {
public:
    enum class Kind { plain, numbered };

    static Stop plain(int status) { return Stop(Kind::plain, status); }
    static Stop numbered(int code) { return Stop(Kind::numbered, code); }

    // Adds a message line (see message_line).
    template <class... Values>
    Stop& line(const Values&... values) {
        lines_.push_back(message_line(values...));
        return *this;
    }

    Kind kind() const { return kind_; }
    int code() const { return code_; }
    const std::vector<std::string>& lines() const { return lines_; }
    const char* what() const noexcept override;

protected:
    // For stops of a kind of their own (a field the packed writer refuses).
    Stop(Kind kind, int code) : kind_(kind), code_(code) {}

private:
    Kind kind_;
    int code_;
    std::vector<std::string> lines_;
    mutable std::string what_;
};

// The stop of an output that cannot be written: a data, configuration, time
// or state file the folder does not let the run create, open, replace or
// write. It is the folder's fault, not the input's: the record loop names no
// GRIB message with it.
class OutputFailure : public Stop {
public:
    static OutputFailure plain(int status) { return OutputFailure(Kind::plain, status); }
    static OutputFailure numbered(int code) { return OutputFailure(Kind::numbered, code); }

    template <class... Values>
    OutputFailure& line(const Values&... values) {
        Stop::line(values...);
        return *this;
    }

private:
    OutputFailure(Kind kind, int code) : Stop(kind, code) {}
};

// Throw shorthands for a stop without message lines.
[[noreturn]] void plain_stop(int status = 0);
[[noreturn]] void numbered_stop(int code);

// The body of a program: its arguments (after the program name, each whole)
// in, its exit status out; it may throw Stop.
using ProgramBody = std::function<int(const std::vector<std::string>&)>;

// Runs a program's body and ends it as its stops say: on a normal return
// and on a stop, every open unit is flushed and closed and standard output
// flushed; a stop's lines go to standard output first and a numbered stop's
// number to standard error last. Returns the status for `main` to return.
// Any other failure (memory exhausted, an unexpected exception) prints an
// "*ERROR* " line and gives status 1.
int run_main(int argc, char** argv, const ProgramBody& body);
int run_main(const std::vector<std::string>& arguments, const ProgramBody& body);

// The command-line arguments after the program name, each one whole.
std::vector<std::string> arguments(int argc, char** argv);

// One line from standard input without its line end; nullopt at end of input.
std::optional<std::string> read_stdin_line();

// True when a regular file of that name exists.
bool file_exists(const std::string& path);

// Writes one line on standard output.
void write_stdout_line(const std::string& line);

// Writes a message line on standard output.
template <class... Values>
void say(const Values&... values) {
    write_stdout_line(message_line(values...));
}

}  // namespace platform
