// Helpers for the tests: a temporary folder, whole-file reads and writes, and running a built
// program with its streams and exit status captured: with a file, a pipe that stays open or a
// terminal as its standard input, as an unprivileged user, several at the same time.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace testsupport {

// A fresh empty folder, removed with everything in it when the object goes.
class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::string& path() const { return path_; }
    // path() + "/" + name
    std::string file(const std::string& name) const;
    // Names of the entries in the folder, sorted.
    std::vector<std::string> entries() const;

private:
    std::string path_;
};

// The platform's clock fixed at `seconds` after 1970-01-01 00:00:00 UTC and the time zone set to
// `zone` (as in TZ) for the life of the object, so that dates written are known values; the system's
// clock and the old time zone come back afterwards.
class FixedClock {
public:
    explicit FixedClock(std::int64_t seconds, const char* zone = "UTC0");
    ~FixedClock();
    FixedClock(const FixedClock&) = delete;
    FixedClock& operator=(const FixedClock&) = delete;

private:
    std::optional<std::string> old_zone_;
};

// Whole file as bytes; an empty string when it cannot be read (check exists() where that matters).
std::string read_file(const std::string& path);
void write_file(const std::string& path, const std::string& bytes);
bool exists(const std::string& path);

struct RunResult {
    int status = -1;         // exit status, or -1 when the program did not exit normally
    std::string out;         // standard output
    std::string err;         // error stream
    bool timed_out = false;  // the program was still running at its time limit and was killed
};

// The user and group an unprivileged run takes when the tests run as root ("nobody" on Debian).
inline constexpr uid_t kUnprivilegedUser = 65534;
inline constexpr gid_t kUnprivilegedGroup = 65534;

inline constexpr unsigned long kRunFileLimit = 256ul << 20;
inline constexpr int kRunSeconds = 120;

struct RunOptions {
    // Standard input: these bytes, then the end of input; with input_stays_open they are written into
    // a pipe whose writing end stays open until the program has ended (at most 4096 bytes), as a
    // `tail -f` or an interactive pipe would keep it.
    std::string input;
    bool input_stays_open = false;
    // When the tests run as root, the program runs as kUnprivilegedUser and kUnprivilegedGroup, for
    // whom folder permissions hold (root may write into any folder). It must then be able to reach
    // its program, its folder and its files as that user.
    bool unprivileged = false;
    // Seconds after which a program still running is killed (RunResult::timed_out).
    int time_limit = kRunSeconds;
};

// Runs `program` with `args` in the folder `cwd`, feeding `input` on standard input (an empty input is
// an immediate end of input). A program that writes a file beyond kRunFileLimit bytes or runs longer
// than its time limit (kRunSeconds unless the options say otherwise) is stopped and reported with
// status -1.
RunResult run(const std::string& program, const std::vector<std::string>& args, const std::string& cwd,
              const std::string& input = "");
RunResult run(const std::string& program, const std::vector<std::string>& args, const std::string& cwd,
              const RunOptions& options);

// A program started in the background: several can run at the same time. finish() waits for it (up
// to its time limit) and collects its streams; a Running that was not finished kills its program.
class Running {
public:
    Running(const std::string& program, const std::vector<std::string>& args, const std::string& cwd,
            const RunOptions& options = {});
    ~Running();
    Running(Running&& other) noexcept;
    Running(const Running&) = delete;
    Running& operator=(const Running&) = delete;
    Running& operator=(Running&&) = delete;

    RunResult finish();

private:
    std::unique_ptr<TempDir> io_;  // the files of standard input, output and error
    pid_t pid_ = -1;
    int input_ = -1;  // the pipe's writing end, for an input that stays open
    int time_limit_ = 0;
};

// A program run with a pseudo-terminal as its standard input (and controlling terminal), as a user at
// a terminal runs it; its error stream is read as it comes, and type() sends keys.
class TerminalRun {
public:
    TerminalRun(const std::string& program, const std::vector<std::string>& args, const std::string& cwd);
    ~TerminalRun();
    TerminalRun(const TerminalRun&) = delete;
    TerminalRun& operator=(const TerminalRun&) = delete;

    // False when the terminal or the program could not be set up.
    bool started() const { return pid_ > 0; }
    // Reads the error stream until it holds `text`; false when the program ends or `seconds` pass first.
    bool wait_for_error(const std::string& text, int seconds);
    // True while the program has not ended.
    bool running();
    // Sends `keys` to the program as typed on the terminal.
    bool type(const std::string& keys);
    // Waits up to `seconds` for the end of the program (killing it then) and returns its result; the
    // error stream holds all that was written to it.
    RunResult finish(int seconds);

private:
    void read_error(int wait_ms);
    pid_t pid_ = -1;
    int master_ = -1;
    int err_ = -1;
    int wstatus_ = 0;
    bool ended_ = false;
    std::string err_text_;
    std::unique_ptr<TempDir> io_;  // the file of standard output
};

}  // namespace testsupport
