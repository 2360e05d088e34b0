// Helpers for the tests: a temporary folder, whole-file reads and writes, and running a built
// program with its streams and exit status captured.
#pragma once

#include <cstdint>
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
    int status = -1;  // exit status, or -1 when the program did not exit normally
    std::string out;  // standard output
    std::string err;  // error stream
};

// Runs `program` with `args` in the folder `cwd`, feeding `input` on standard input (an empty input is
// an immediate end of input).
RunResult run(const std::string& program, const std::vector<std::string>& args, const std::string& cwd,
              const std::string& input = "");

}  // namespace testsupport
