// The calls an operation makes, as the fault seam records them, and the table that says which status
// the operation must give when each of them fails: the shared part of the fault loops.
//
// A fault loop (run_fault_loop) runs the operation once undisturbed with the seam recording
// (record_steps), then once with each recorded call failing in turn, and checks that the run failed
// with the status its table gives for that call. Every row of a table must decide a call the
// operation makes, and every kind of call the loop fails must occur, so that no table or loop can
// pass by checking nothing.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "platform/fault.h"

namespace testsupport {

// One counted call: the n-th call of `op` since the reset, on `file` (its last name component), the
// ordinal-th of the calls of `op` on that file (1 is the first) out of `of`.
struct Step {
    plat::Op op;
    unsigned n;
    std::string file;
    std::string to;  // a rename's new name (last component)
    unsigned ordinal;
    unsigned of;
};

// "write 3 (P.$MT, 2 of 5)", for the messages of a loop.
std::string describe(const Step& step);

// Runs `run` once with the seam reset and recording, and returns its calls in order, one Step per
// call. The seam is reset again afterwards.
std::vector<Step> record_steps(const std::function<void()>& run);

// The steps of one kind.
std::vector<Step> steps_of_kind(const std::vector<Step>& steps, plat::Op op);

// One row of a table: a failed call of `op` on `file` ("" for any file) whose ordinal lies in
// [first, last] fails the run with `status` (0: the run still succeeds). Negative ordinals count
// from the end: -1 is the last call of `op` on that file. A row may allow a second status,
// `or_status`, where the call stands for two steps (a text reader's seek is a tell or a seek back).
struct StepStatus {
    plat::Op op;
    std::string file;
    int first;
    int last;
    int status;
    int or_status = -1;
};

// Every call of `op` on `file`.
inline StepStatus every(plat::Op op, std::string file, int status, int or_status = -1) {
    return {op, std::move(file), 1, -1, status, or_status};
}

// True when `row` covers `step`.
bool covers(const StepStatus& row, const Step& step);

// The first row that covers `step`; nullptr when no row does.
const StepStatus* row_for(const std::vector<StepStatus>& table, const Step& step);

// The rows of `table` that decide none of `steps` (each described), for a check that there are none.
std::vector<std::string> unused_rows(const std::vector<StepStatus>& table, const std::vector<Step>& steps);

// A fault loop.
struct FaultLoop {
    std::vector<plat::Op> kinds;     // the kinds of call failed in turn; the run must make each
    std::vector<StepStatus> table;   // the status each failed call gives
    std::function<void()> prepare;   // puts back the files the run starts from (the seam is quiet)
    std::function<int()> run;        // the operation; its status
    // What must hold after a run with `step` failed, given the run's status (checks of the files).
    std::function<void(const Step& step, int status)> check;
};

// Runs the loop: prepare() and run() once undisturbed (status 0) with the seam recording, then for
// every recorded call of the loop's kinds prepare(), that call failed, run(), and check(). Each
// failed run must give the status of its row; the run must make calls of every kind of the loop; no
// row may go unused. Returns the steps failed (for checks of the loop's own).
std::vector<Step> run_fault_loop(const FaultLoop& loop);

}  // namespace testsupport
