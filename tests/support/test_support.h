// Helpers for the tests: a temporary folder, whole-file reads and writes, and running a built
// program with its streams and exit status captured.
#pragma once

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
// an immediate end of input). A program that writes a file beyond kRunFileLimit bytes or runs longer
// than kRunSeconds is stopped and reported with status -1.
inline constexpr unsigned long kRunFileLimit = 256ul << 20;
inline constexpr unsigned kRunSeconds = 120;
RunResult run(const std::string& program, const std::vector<std::string>& args, const std::string& cwd,
              const std::string& input = "");

}  // namespace testsupport
