// Running an operation, or a program's real main, in a child process of the test, with the fault
// seam armed there (a fault, or the kill switch of platform/fault.h): whatever the child does to its
// memory and its streams, the test process goes on as it was and looks at the files the child left.
#pragma once

#include <functional>
#include <string>
#include <vector>

namespace testsupport {

struct ChildResult {
    int status = -1;      // exit status, -1 when the child ended by a signal
    bool killed = false;  // ended by the fault seam's kill switch
    unsigned calls = 0;   // calls the fault seam counted in the child, when `body` returned
    std::string out;      // standard output
    std::string err;      // error stream
};

// Forks. The child changes to the folder `cwd`, reads `input` on standard input (an empty input is an
// immediate end of input), writes its streams into the result, resets the fault seam, then runs
// `body`, which arms the seam as it needs and runs the operation. When `body` returns, the C streams
// are flushed (as a return from main flushes them) and the child exits with body's result, of which
// the system keeps the low 8 bits as it does for main. Nothing else of the test runs in the child:
// a body that throws ends it with status 125.
ChildResult run_in_child(const std::function<int()>& body, const std::string& cwd, const std::string& input = "");

// A program's main, compiled into the test under another name (tests/programs/mains.h).
using MainFunction = int (*)(int, char**);

// Calls `main_fn` as a process calls main: argv[0] is `program`, then `args`, then a null pointer.
int call_main(MainFunction main_fn, const std::string& program, const std::vector<std::string>& args);

}  // namespace testsupport
