#include "tests/support/child_run.h"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <stdexcept>

#include "platform/fault.h"
#include "tests/support/test_support.h"

namespace testsupport {

ChildResult run_in_child(const std::function<int()>& body, const std::string& cwd, const std::string& input) {
    TempDir io;
    const std::string in_path = io.file("stdin"), out_path = io.file("stdout"), err_path = io.file("stderr");
    write_file(in_path, input);
    int report[2];
    if (::pipe(report) != 0) throw std::runtime_error("pipe failed");
    // What the test's own streams hold must not be written a second time by the child.
    std::fflush(nullptr);

    const pid_t pid = ::fork();
    if (pid < 0) throw std::runtime_error("fork failed");
    if (pid == 0) {
        ::close(report[0]);
        int in = ::open(in_path.c_str(), O_RDONLY);
        int out = ::open(out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        int err = ::open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (in < 0 || out < 0 || err < 0 || ::chdir(cwd.c_str()) != 0) ::_exit(127);
        ::dup2(in, 0);
        ::dup2(out, 1);
        ::dup2(err, 2);
        plat::fault::reset();
        // Nothing may leave the child but through _exit: an exception would go on to run the rest of
        // the test program in it.
        int status = 0;
        try {
            status = body();
        } catch (...) {
            std::fputs("\nrun_in_child: the body threw\n", stderr);
            std::fflush(nullptr);
            ::_exit(125);
        }
        const unsigned calls = plat::fault::total_calls();
        std::fflush(nullptr);
        // The seam's count goes back to the test; a child killed by the seam never writes it.
        const bool told = ::write(report[1], &calls, sizeof calls) == static_cast<ssize_t>(sizeof calls);
        ::_exit(told ? status : 126);
    }
    ::close(report[1]);
    unsigned calls = 0;
    ssize_t got = 0;
    do {
        got = ::read(report[0], &calls, sizeof calls);
    } while (got < 0 && errno == EINTR);
    ::close(report[0]);
    int wstatus = 0;
    while (::waitpid(pid, &wstatus, 0) < 0) {
        if (errno != EINTR) throw std::runtime_error("waitpid failed");
    }
    ChildResult r;
    r.status = WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : -1;
    const bool returned = got == static_cast<ssize_t>(sizeof calls);
    r.killed = !returned && r.status == plat::fault::kKilledStatus;
    r.calls = returned ? calls : 0;
    r.out = read_file(out_path);
    r.err = read_file(err_path);
    return r;
}

int call_main(MainFunction main_fn, const std::string& program, const std::vector<std::string>& args) {
    std::vector<std::string> words;
    words.push_back(program);
    words.insert(words.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (std::string& w : words) argv.push_back(w.data());
    argv.push_back(nullptr);
    return main_fn(static_cast<int>(words.size()), argv.data());
}

}  // namespace testsupport
