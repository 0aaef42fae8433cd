// Runs a real program of the suite in a child process, as a script would,
// and captures what it printed and how it ended.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace pkdtest {

struct RunResult {
    int exit_status = -1;  // the status the shell sees (0..255); -1 when killed by a signal
    int signal = 0;        // the signal that ended the child, 0 when it exited
    std::string out;       // standard output
    std::string err;       // standard error
};

// Runs exe with args in workdir, feeding stdin_text on standard input.
RunResult run_program(const std::string& exe, const std::vector<std::string>& args, const std::string& workdir,
                      const std::string& stdin_text = "");

// Path of a program built by this project.
std::string program_path(const std::string& name);

// A fresh, empty working directory under the system temporary folder,
// removed when the object goes away.
class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const std::filesystem::path& path() const { return path_; }
    std::string str() const { return path_.string(); }
    std::string file(const std::string& name) const { return (path_ / name).string(); }

private:
    std::filesystem::path path_;
};

// Whole file as bytes / text; empty when absent.
std::string read_file(const std::string& path);
void write_file(const std::string& path, const std::string& bytes);
// Lines of a text file without their line ends.
std::vector<std::string> read_lines(const std::string& path);
// True when a command is found on PATH.
bool have_tool(const std::string& name);

}  // namespace pkdtest
