// Runs one command, or several in turn, and reports their wall time and peak resident memory, for the
// benchmark scripts.
//
// Usage: measure REPORT COMMAND [ARGS...] [";" COMMAND [ARGS...]]...
//
// The commands run one after another, each only when the one before it exited with status 0 (a ";"
// argument separates them, as `find -exec` takes its own). They keep the standard streams that
// measure was given, so the caller can redirect them to files and check them. One line goes to the
// file REPORT, which is created anew:
//   <seconds> <peak KiB> <status>
// seconds: wall time from the first start to the last exit, in microseconds' precision; peak KiB: the
// largest resident set of any of the commands; status: the first nonzero exit status (128 + the
// signal number for a command killed by a signal, 127 for one that could not be started), else 0.
// measure exits with that status, or 2 when it could not run the commands or write the report.
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cerrno>
#include <cstring>
#include <vector>

namespace {

struct Outcome {
    bool started = false;  // false: fork or wait failed
    int status = 0;
    long peak_kib = 0;
};

Outcome run(char** argv) {
    Outcome outcome;
    pid_t pid = fork();
    if (pid < 0) return outcome;
    if (pid == 0) {
        execvp(argv[0], argv);
        std::fprintf(stderr, "measure: cannot run %s: %s\n", argv[0], std::strerror(errno));
        _exit(127);
    }
    int status = 0;
    rusage usage{};
    if (wait4(pid, &status, 0, &usage) < 0) return outcome;
    outcome.started = true;
    outcome.peak_kib = usage.ru_maxrss;
    if (WIFEXITED(status)) outcome.status = WEXITSTATUS(status);
    else if (WIFSIGNALED(status)) outcome.status = 128 + WTERMSIG(status);
    else outcome.status = 2;
    return outcome;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: measure REPORT COMMAND [ARGS...] [\";\" COMMAND [ARGS...]]...\n");
        return 2;
    }
    // Cut the argument list into commands at the ";" arguments (each command's argv ends in a null).
    std::vector<char*> args(argv + 2, argv + argc);
    args.push_back(nullptr);
    std::vector<char**> commands{args.data()};
    for (std::size_t i = 0; i + 1 < args.size(); ++i) {
        if (std::strcmp(args[i], ";") != 0) continue;
        args[i] = nullptr;
        commands.push_back(args.data() + i + 1);
    }
    for (char** command : commands) {
        if (command[0] == nullptr) {
            std::fprintf(stderr, "measure: empty command\n");
            return 2;
        }
    }

    int status = 0;
    long peak_kib = 0;
    auto start = std::chrono::steady_clock::now();
    for (char** command : commands) {
        Outcome outcome = run(command);
        if (!outcome.started) {
            std::perror("measure");
            return 2;
        }
        peak_kib = std::max(peak_kib, outcome.peak_kib);
        status = outcome.status;
        if (status != 0) break;
    }
    double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();

    std::FILE* report = std::fopen(argv[1], "w");
    if (report == nullptr) {
        std::perror(argv[1]);
        return 2;
    }
    std::fprintf(report, "%.6f %ld %d\n", seconds, peak_kib, status);
    if (std::fclose(report) != 0) {
        std::perror(argv[1]);
        return 2;
    }
    return status;
}
