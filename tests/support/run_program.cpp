/*
 * Implements the helpers declared in run_program.h with POSIX calls. run_program forks a child
 * wired to three pipes, polls them until all three are closed, then waits for the child and
 * records how it ended. TempDir creates a uniquely named directory and removes it, with its
 * contents, on destruction. The remaining functions are small file and PATH helpers.
 */
#include "run_program.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <fstream>
#include <random>
#include <sstream>
#include <stdexcept>

namespace pkdtest {

namespace {

// Setting fd to -1 marks it closed, so repeated calls do nothing and the poll loop drops it.
void close_fd(int& fd) {
    if (fd >= 0) {
        ::close(fd);
        fd = -1;
    }
}

}  // namespace

RunResult run_program(const std::string& exe, const std::vector<std::string>& args, const std::string& workdir,
                      const std::string& stdin_text) {
    int in_pipe[2], out_pipe[2], err_pipe[2];
    if (::pipe(in_pipe) != 0 || ::pipe(out_pipe) != 0 || ::pipe(err_pipe) != 0)
        throw std::runtime_error("pipe failed");

    std::vector<std::string> argv_text;
    argv_text.push_back(exe);
    argv_text.insert(argv_text.end(), args.begin(), args.end());
    std::vector<char*> argv;
    // execv wants mutable char pointers; they point into argv_text, which must stay alive until
    // the exec.
    for (auto& a : argv_text) argv.push_back(a.data());
    argv.push_back(nullptr);

    pid_t pid = ::fork();
    if (pid < 0) throw std::runtime_error("fork failed");
    if (pid == 0) {
        ::dup2(in_pipe[0], 0);
        ::dup2(out_pipe[1], 1);
        ::dup2(err_pipe[1], 2);
        // The original pipe ends must close after dup2, or a stray write end held by the child
        // would keep the parent from ever reading end of file.
        for (int fd : {in_pipe[0], in_pipe[1], out_pipe[0], out_pipe[1], err_pipe[0], err_pipe[1]}) ::close(fd);
        // Status 126 marks a failed chdir and 127 a failed exec, so the caller can tell them
        // apart.
        if (!workdir.empty() && ::chdir(workdir.c_str()) != 0) _exit(126);
        ::execv(exe.c_str(), argv.data());
        _exit(127);
    }
    ::close(in_pipe[0]);
    ::close(out_pipe[1]);
    ::close(err_pipe[1]);
    int in_fd = in_pipe[1], out_fd = out_pipe[0], err_fd = err_pipe[0];

    // Feed standard input and drain both outputs together so that neither
    // side blocks on a full pipe.
    ::signal(SIGPIPE, SIG_IGN);
    std::size_t fed = 0;
    // With nothing to feed, closing input at once gives the child end of file straight away.
    if (stdin_text.empty()) close_fd(in_fd);
    RunResult result;
    char chunk[65536];
    // Runs until input is fully written or failed and both outputs have hit end of file or an
    // error.
    while (out_fd >= 0 || err_fd >= 0 || in_fd >= 0) {
        std::vector<pollfd> fds;
        if (in_fd >= 0) fds.push_back({in_fd, POLLOUT, 0});
        if (out_fd >= 0) fds.push_back({out_fd, POLLIN, 0});
        if (err_fd >= 0) fds.push_back({err_fd, POLLIN, 0});
        if (::poll(fds.data(), fds.size(), -1) < 0) break;
        for (auto& p : fds) {
            if (p.revents == 0) continue;
            if (p.fd == in_fd) {
                ssize_t n = ::write(in_fd, stdin_text.data() + fed, stdin_text.size() - fed);
                if (n <= 0) {
                    close_fd(in_fd);
                } else {
                    fed += static_cast<std::size_t>(n);
                    // A large input can take several writes, each as much as the pipe accepts;
                    // closing after the last byte signals end of file.
                    if (fed == stdin_text.size()) close_fd(in_fd);
                }
            } else {
                ssize_t n = ::read(p.fd, chunk, sizeof chunk);
                std::string& sink = (p.fd == out_fd) ? result.out : result.err;
                if (n <= 0) {
                    if (p.fd == out_fd) close_fd(out_fd); else close_fd(err_fd);
                } else {
                    sink.append(chunk, static_cast<std::size_t>(n));
                }
            }
        }
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    // Only one branch runs, so an unset field keeps its RunResult default: exit_status -1 when
    // killed, signal 0 on a normal exit.
    if (WIFEXITED(status)) {
        result.exit_status = WEXITSTATUS(status);
    } else if (WIFSIGNALED(status)) {
        result.signal = WTERMSIG(status);
    }
    return result;
}

std::string program_path(const std::string& name) { return std::string(PKD_BIN_DIR) + "/" + name; }

TempDir::TempDir() {
    static std::atomic<unsigned> counter{0};
    std::random_device rd;
    auto base = std::filesystem::temp_directory_path();
    for (;;) {
        auto candidate = base / ("pkdtest-" + std::to_string(::getpid()) + "-" + std::to_string(counter++) + "-" +
                                 std::to_string(rd() % 100000));
        // create_directory returns false when the name already exists, so the loop retries with a
        // fresh counter and random suffix.
        if (std::filesystem::create_directory(candidate)) {
            path_ = candidate;
            break;
        }
    }
}

TempDir::~TempDir() {
    // The error_code overload keeps the destructor from throwing when removal fails.
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
}

std::string read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

void write_file(const std::string& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

std::vector<std::string> read_lines(const std::string& path) {
    std::ifstream in(path);
    std::vector<std::string> lines;
    std::string line;
    while (std::getline(in, line)) {
        // Drops a trailing carriage return so CRLF files give the same lines as LF files.
        if (!line.empty() && line.back() == '\r') line.pop_back();
        lines.push_back(line);
    }
    return lines;
}

bool have_tool(const std::string& name) {
    const char* path = std::getenv("PATH");
    if (!path) return false;
    std::stringstream dirs(path);
    std::string dir;
    while (std::getline(dirs, dir, ':')) {
        // Empty PATH entries are skipped, not taken as the current directory.
        if (!dir.empty() && ::access((dir + "/" + name).c_str(), X_OK) == 0) return true;
    }
    return false;
}

}  // namespace pkdtest
