/*
 * Runs an operation once undisturbed to list its calls through the fault seam, then once more for
 * each listed call of the chosen kinds, with that call made to fail, and compares the status with
 * a table. The recording supplies both the number of the call to fail and the position by which
 * its table row is found. Each run therefore has to start from the same prepared state, or the
 * numbers would point at other calls.
 */
#include "tests/support/fault_steps.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <utility>

#include "platform/file_system.h"

namespace testsupport {

namespace {

// Turns a row's bound into a position counted from 1; a negative bound counts back from the end.
// With `of` 5, -1 gives 5 and -2 gives 4, so the bounds 1 and -1 take in every call.
int resolve(int ordinal, unsigned of) { return ordinal >= 0 ? ordinal : static_cast<int>(of) + 1 + ordinal; }

}  // namespace

std::string describe(const Step& step) {
    std::string text = std::string(plat::op_name(step.op)) + " " + std::to_string(step.n) + " (" + step.file;
    if (!step.to.empty()) text += " -> " + step.to;
    return text + ", " + std::to_string(step.ordinal) + " of " + std::to_string(step.of) + ")";
}

std::vector<Step> record_steps(const std::function<void()>& run) {
    plat::fault::reset();
    plat::fault::record(true);
    run();
    std::vector<plat::fault::Call> calls = plat::fault::recorded();
    plat::fault::reset();
    std::vector<Step> steps;
    std::map<std::pair<int, std::string>, unsigned> seen;
    for (const plat::fault::Call& c : calls) {
        // One recorded entry can stand for several consecutive calls: first 7 with count 3 becomes
        // steps 7, 8 and 9, each of which can be failed by itself.
        for (unsigned i = 0; i < c.count; ++i) {
            Step s{c.op, c.first + i, plat::name_of(c.file), plat::name_of(c.to), 0, 0};
            s.ordinal = ++seen[{static_cast<int>(c.op), s.file}];
            steps.push_back(std::move(s));
        }
    }
    // The totals are known only after the last call, hence a second pass.
    for (Step& s : steps) s.of = seen[{static_cast<int>(s.op), s.file}];
    return steps;
}

std::vector<Step> steps_of_kind(const std::vector<Step>& steps, plat::Op op) {
    std::vector<Step> of_kind;
    for (const Step& s : steps) {
        if (s.op == op) of_kind.push_back(s);
    }
    return of_kind;
}

// An empty file name in the row matches any file; a rename's target is not compared.
bool covers(const StepStatus& row, const Step& step) {
    if (row.op != step.op || (!row.file.empty() && row.file != step.file)) return false;
    const int at = static_cast<int>(step.ordinal);
    return resolve(row.first, step.of) <= at && at <= resolve(row.last, step.of);
}

// The first matching row wins, so a narrow row must stand before a broad one. The result points
// into `table`.
const StepStatus* row_for(const std::vector<StepStatus>& table, const Step& step) {
    for (const StepStatus& row : table) {
        if (covers(row, step)) return &row;
    }
    return nullptr;
}

std::vector<std::string> unused_rows(const std::vector<StepStatus>& table, const std::vector<Step>& steps) {
    std::vector<bool> used(table.size(), false);
    for (const Step& s : steps) {
        for (std::size_t i = 0; i < table.size(); ++i) {
            if (covers(table[i], s)) {
                used[i] = true;
                // Stops where row_for would, so a row wholly hidden by earlier ones is reported
                // too.
                break;
            }
        }
    }
    std::vector<std::string> unused;
    for (std::size_t i = 0; i < table.size(); ++i) {
        const StepStatus& row = table[i];
        if (!used[i]) {
            unused.push_back(std::string(plat::op_name(row.op)) + " " + (row.file.empty() ? "*" : row.file) + " [" +
                             std::to_string(row.first) + ", " + std::to_string(row.last) + "] -> " +
                             std::to_string(row.status));
        }
    }
    return unused;
}

std::vector<Step> run_fault_loop(const FaultLoop& loop) {
    loop.prepare();
    int clean = -1;
    const std::vector<Step> all = record_steps([&] { clean = loop.run(); });
    EXPECT_EQ(clean, 0) << "the undisturbed run failed";
    std::vector<Step> steps;
    for (const Step& s : all) {
        if (std::find(loop.kinds.begin(), loop.kinds.end(), s.op) != loop.kinds.end()) steps.push_back(s);
    }
    for (plat::Op kind : loop.kinds) {
        EXPECT_FALSE(steps_of_kind(steps, kind).empty()) << "the run makes no " << plat::op_name(kind) << " call";
    }
    for (const std::string& row : unused_rows(loop.table, steps)) ADD_FAILURE() << "no call of the run has the row " << row;
    for (const Step& step : steps) {
        SCOPED_TRACE(describe(step));
        loop.prepare();
        // Clears what prepare() did to the seam's counts, so that step.n means the same call as in
        // the recording.
        plat::fault::reset();
        plat::fault::fail_at(step.op, step.n);
        const int status = loop.run();
        // Disarmed before the check, whose own file calls must not meet the fault.
        plat::fault::reset();
        const StepStatus* row = row_for(loop.table, step);
        if (row == nullptr) {
            ADD_FAILURE() << "no row of the table has this call; the run gave " << status;
        } else if (status != row->status && status != row->or_status) {
            ADD_FAILURE() << "the run gave " << status << " instead of " << row->status
                          << (row->or_status >= 0 ? " or " + std::to_string(row->or_status) : std::string());
        }
        if (loop.check) loop.check(step, status);
    }
    return steps;
}

}  // namespace testsupport
