/*
 * Forks and execs programs for the tests and collects their exit status and output, beside helpers
 * for temporary folders, whole files and a fixed clock. Standard output goes to a file in a folder
 * the run object owns and is read back once the program has ended. Running treats the error stream
 * the same way, while TerminalRun takes it through a pipe that must be drained as the program
 * runs. A child is reaped once, by finish() or running(), or else killed and reaped by the
 * destructor.
 */
#include "tests/support/test_support.h"

#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <stdexcept>
#include <utility>

#include "platform/clock.h"

namespace testsupport {

namespace fs = std::filesystem;

TempDir::TempDir() {
    std::string pattern = (fs::temp_directory_path() / "plc2test.XXXXXX").string();
    // mkdtemp writes the chosen name over the six X's, so it needs a writable, null-terminated
    // copy.
    std::vector<char> buf(pattern.begin(), pattern.end());
    buf.push_back('\0');
    if (::mkdtemp(buf.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    path_ = buf.data();
}

TempDir::~TempDir() {
    // With an error code a failed removal is ignored; an exception leaving a destructor would end
    // the test process.
    std::error_code ec;
    fs::remove_all(path_, ec);
}

std::string TempDir::file(const std::string& name) const { return path_ + "/" + name; }

std::vector<std::string> TempDir::entries() const {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(path_)) names.push_back(e.path().filename().string());
    // The directory iterator promises no order; sorting lets tests compare with a literal list.
    std::sort(names.begin(), names.end());
    return names;
}

FixedClock::FixedClock(std::int64_t seconds, const char* zone) {
    // Copied before setenv, which may invalidate getenv's pointer. An unset TZ leaves old_zone_
    // empty, and the destructor then unsets it again instead of setting it to "".
    if (const char* old = std::getenv("TZ")) old_zone_ = old;
    ::setenv("TZ", zone, 1);
    ::tzset();
    plat::fix_clock(seconds);
}

FixedClock::~FixedClock() {
    plat::unfix_clock();
    if (old_zone_) ::setenv("TZ", old_zone_->c_str(), 1);
    else ::unsetenv("TZ");
    ::tzset();
}

std::string read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void write_file(const std::string& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    if (!out) throw std::runtime_error("cannot write " + path);
}

bool exists(const std::string& path) { return fs::exists(path); }

namespace {

using Clock = std::chrono::steady_clock;

// argv for execv, pointing into `program` and `args`.
std::vector<char*> argv_of(const std::string& program, const std::vector<std::string>& args) {
    // The pointers are borrowed, so both arguments must outlive the array. The casts are needed
    // because execv takes non-const pointers, though it does not change the strings.
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(program.c_str()));
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    return argv;
}

// In the child of an unprivileged run: gives up root's user, group and supplementary groups.
bool drop_privileges() {
    // Without root there is nothing to give up, and the run counts as unprivileged already.
    if (::geteuid() != 0) return true;
    // The user goes last: once root is gone, the process may no longer change its groups.
    return ::setgroups(0, nullptr) == 0 && ::setgid(kUnprivilegedGroup) == 0 && ::setuid(kUnprivilegedUser) == 0;
}

// A write may take only part: if 4 of 10 bytes go, the next call starts at byte 4 with 6 left. An
// interrupted call is repeated.
bool write_all(int fd, const std::string& bytes) {
    std::size_t done = 0;
    while (done < bytes.size()) {
        ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        done += static_cast<std::size_t>(n);
    }
    return true;
}

// A program ended by a signal has no exit status and gives -1.
int exit_status_of(int wstatus) { return WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : -1; }

// Waits for `pid` until `deadline`, then kills it. True when it ended by itself.
bool wait_until(pid_t pid, Clock::time_point deadline, int& wstatus) {
    // The child is looked at before the clock, so one that has already ended counts as ended by
    // itself even past the deadline.
    for (;;) {
        pid_t got = ::waitpid(pid, &wstatus, WNOHANG);
        if (got == pid) return true;
        if (got < 0 && errno != EINTR) throw std::runtime_error("waitpid failed");
        if (Clock::now() >= deadline) {
            ::kill(pid, SIGKILL);
            // A killed child still has to be reaped, or it would stay a zombie.
            while (::waitpid(pid, &wstatus, 0) < 0 && errno == EINTR) {
            }
            return false;
        }
        ::usleep(2000);
    }
}

}  // namespace

Running::Running(const std::string& program, const std::vector<std::string>& args, const std::string& cwd,
                 const RunOptions& options)
    : io_(std::make_unique<TempDir>()), time_limit_(options.time_limit) {
    const std::string in_path = io_->file("stdin"), out_path = io_->file("stdout"), err_path = io_->file("stderr");
    int pipe_fds[2] = {-1, -1};
    if (options.input_stays_open) {
        // All of it fits the pipe's buffer, so the writes below never wait for the reader.
        if (options.input.size() > 4096) throw std::runtime_error("input too long for an open pipe");
        // Close-on-exec keeps the writing end out of the program, which would otherwise hold its
        // own input open, and out of other programs started meanwhile.
        if (::pipe2(pipe_fds, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
        if (!write_all(pipe_fds[1], options.input)) throw std::runtime_error("cannot write the input");
    } else {
        write_file(in_path, options.input);
    }
    // Built before the fork, so that the child does little more than system calls until execv.
    std::vector<char*> argv = argv_of(program, args);
    pid_ = ::fork();
    if (pid_ < 0) throw std::runtime_error("fork failed");
    if (pid_ == 0) {
        int in = options.input_stays_open ? pipe_fds[0] : ::open(in_path.c_str(), O_RDONLY);
        int out = ::open(out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        int err = ::open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        // Failed setup shows as exit status 127, or 126 when the privileges could not be dropped.
        if (in < 0 || out < 0 || err < 0) ::_exit(127);
        // The streams are opened first, while root can still reach the private temporary folder;
        // the chdir and execv after it are subject to the unprivileged user's permissions.
        if (options.unprivileged && !drop_privileges()) ::_exit(126);
        if (::chdir(cwd.c_str()) != 0) ::_exit(127);
        ::dup2(in, 0);
        ::dup2(out, 1);
        ::dup2(err, 2);
        // A program that went round without end must not fill the disk: it is stopped (status -1) once
        // a file it writes passes kRunFileLimit; RunOptions::time_limit stops one that runs too long.
        const rlimit files{kRunFileLimit, kRunFileLimit};
        ::setrlimit(RLIMIT_FSIZE, &files);
        ::execv(program.c_str(), argv.data());
        ::_exit(127);
    }
    if (options.input_stays_open) {
        ::close(pipe_fds[0]);
        input_ = pipe_fds[1];
    }
}

// The moved-from object is left with -1 for both, so its destructor neither kills the program nor
// closes the pipe.
Running::Running(Running&& other) noexcept
    : io_(std::move(other.io_)),
      pid_(std::exchange(other.pid_, -1)),
      input_(std::exchange(other.input_, -1)),
      time_limit_(other.time_limit_) {}

Running::~Running() {
    // The test matters: kill with -1 would signal every process the caller may signal.
    if (pid_ > 0) {
        ::kill(pid_, SIGKILL);
        while (::waitpid(pid_, nullptr, 0) < 0 && errno == EINTR) {
        }
    }
    if (input_ >= 0) ::close(input_);
}

RunResult Running::finish() {
    RunResult r;
    // A second call, or one on a moved-from object, returns the default result with status -1.
    if (pid_ <= 0) return r;
    int wstatus = 0;
    r.timed_out = !wait_until(pid_, Clock::now() + std::chrono::seconds(time_limit_), wstatus);
    // Forgotten once reaped, because the system may give the number to another process.
    pid_ = -1;
    // Closed only now, so the program never met an end of input while it ran.
    if (input_ >= 0) ::close(std::exchange(input_, -1));
    r.status = r.timed_out ? -1 : exit_status_of(wstatus);
    r.out = read_file(io_->file("stdout"));
    r.err = read_file(io_->file("stderr"));
    return r;
}

RunResult run(const std::string& program, const std::vector<std::string>& args, const std::string& cwd,
              const RunOptions& options) {
    return Running(program, args, cwd, options).finish();
}

RunResult run(const std::string& program, const std::vector<std::string>& args, const std::string& cwd,
              const std::string& input) {
    RunOptions options;
    options.input = input;
    return run(program, args, cwd, options);
}

TerminalRun::TerminalRun(const std::string& program, const std::vector<std::string>& args, const std::string& cwd)
    : io_(std::make_unique<TempDir>()) {
    master_ = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    // An early return leaves pid_ at -1, which started() reports; the destructor closes what was
    // opened.
    if (master_ < 0 || ::grantpt(master_) != 0 || ::unlockpt(master_) != 0) return;
    const char* name = ::ptsname(master_);
    if (name == nullptr) return;
    // ptsname returns a static buffer that a later call overwrites, hence the copy.
    const std::string terminal = name;
    const std::string out_path = io_->file("stdout");
    int err_pipe[2];
    if (::pipe2(err_pipe, O_CLOEXEC) != 0) return;
    std::vector<char*> argv = argv_of(program, args);
    pid_t pid = ::fork();
    if (pid < 0) {
        ::close(err_pipe[0]);
        ::close(err_pipe[1]);
        return;
    }
    if (pid == 0) {
        // A session of its own, whose controlling terminal is the one opened next.
        ::setsid();
        int in = ::open(terminal.c_str(), O_RDWR);
        int out = ::open(out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (in < 0 || out < 0 || ::chdir(cwd.c_str()) != 0) ::_exit(127);
        ::dup2(in, 0);
        ::dup2(out, 1);
        ::dup2(err_pipe[1], 2);
        ::execv(program.c_str(), argv.data());
        ::_exit(127);
    }
    // The parent then closes its copy of the writing end; while that stayed open, reading would
    // never reach the end of the stream.
    pid_ = pid;
    ::close(err_pipe[1]);
    err_ = err_pipe[0];
}

TerminalRun::~TerminalRun() {
    // pid_ stays positive after the end, so that started() stays true; ended_ tells that the child
    // was reaped.
    if (pid_ > 0 && !ended_) {
        ::kill(pid_, SIGKILL);
        while (::waitpid(pid_, nullptr, 0) < 0 && errno == EINTR) {
        }
    }
    if (err_ >= 0) ::close(err_);
    if (master_ >= 0) ::close(master_);
}

void TerminalRun::read_error(int wait_ms) {
    // Sleeping once the stream is closed keeps the waiting loop in finish() from spinning.
    if (err_ < 0) {
        ::usleep(static_cast<useconds_t>(wait_ms) * 1000);
        return;
    }
    pollfd p{err_, POLLIN, 0};
    if (::poll(&p, 1, wait_ms) <= 0) return;
    char buffer[4096];
    ssize_t n = ::read(err_, buffer, sizeof buffer);
    if (n > 0) {
        err_text_.append(buffer, static_cast<std::size_t>(n));
    } else if (n == 0 || errno != EINTR) {
        ::close(std::exchange(err_, -1));  // the program's end, or nothing more to come
    }
}

bool TerminalRun::wait_for_error(const std::string& text, int seconds) {
    const Clock::time_point deadline = Clock::now() + std::chrono::seconds(seconds);
    // The whole text is searched again after each read, so a phrase split between two reads is
    // found.
    while (err_text_.find(text) == std::string::npos) {
        if (err_ < 0 || Clock::now() >= deadline) return false;
        read_error(20);
    }
    return true;
}

bool TerminalRun::running() {
    if (pid_ <= 0 || ended_) return false;
    // The status can be collected only once, so it is kept in wstatus_ for finish().
    if (::waitpid(pid_, &wstatus_, WNOHANG) == pid_) ended_ = true;
    return !ended_;
}

bool TerminalRun::type(const std::string& keys) { return master_ >= 0 && write_all(master_, keys); }

RunResult TerminalRun::finish(int seconds) {
    RunResult r;
    if (pid_ <= 0) return r;
    const Clock::time_point deadline = Clock::now() + std::chrono::seconds(seconds);
    // The error stream is drained meanwhile, so that the program never waits to write it.
    while (running() && Clock::now() < deadline) read_error(20);
    if (!ended_) {
        ::kill(pid_, SIGKILL);
        while (::waitpid(pid_, &wstatus_, 0) < 0 && errno == EINTR) {
        }
        ended_ = true;
        r.timed_out = true;
    }
    while (err_ >= 0 && Clock::now() < deadline + std::chrono::seconds(5)) read_error(20);
    // The drain before this is bounded at five seconds past the deadline, since a process the
    // program started may still hold the pipe open.
    r.status = r.timed_out ? -1 : exit_status_of(wstatus_);
    r.err = err_text_;
    r.out = read_file(io_->file("stdout"));
    return r;
}

}  // namespace testsupport
