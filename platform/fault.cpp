/*
 * Holds the control side of the fault seam: tests set counters, kill points and recording here,
 * and the inline hit() in the header reads them at each counted call. When recording is on, hit()
 * passes the call to note(), which folds runs of like calls into one entry. The state is global
 * and has no lock.
 */
#include "platform/fault.h"

#include <unistd.h>

namespace plat {

const char* op_name(Op op) {
    static const char* const kNames[] = {"open",  "read",   "write",  "seek",     "flush",    "sync",       "truncate",
                                         "close", "remove", "rename", "dir_sync", "permissions"};
    // This checks only the number of names; their order has to follow Op by hand.
    static_assert(sizeof kNames / sizeof kNames[0] == static_cast<int>(Op::count_));
    const int i = static_cast<int>(op);
    return i >= 0 && i < static_cast<int>(Op::count_) ? kNames[i] : "?";
}

namespace fault {

namespace {

std::vector<Call>& calls_recorded() {
    static std::vector<Call> recorded;
    return recorded;
}

}  // namespace

void reset() {
    for (detail::Counter& c : detail::counters) c = {};
    detail::total = 0;
    detail::kill_any = 0;
    detail::recording = false;
    calls_recorded().clear();
}

// The count since the reset must equal n: after 5 calls, arming 3 does not hit, and arming 7 hits
// the second call from now.
void fail_at(Op op, unsigned n) { detail::counters[static_cast<int>(op)].armed = n; }

unsigned calls(Op op) { return detail::counters[static_cast<int>(op)].calls; }

unsigned total_calls() { return detail::total; }

void kill_at(unsigned n) { detail::kill_any = n; }

void kill_at(Op op, unsigned n) { detail::counters[static_cast<int>(op)].kill = n; }

void record(bool on) { detail::recording = on; }

const std::vector<Call>& recorded() { return calls_recorded(); }

namespace detail {

void killed() { ::_exit(kKilledStatus); }

void note(Op op, unsigned n, std::string_view file, std::string_view to, bool failed) {
    std::vector<Call>& all = calls_recorded();
    if (!failed && !all.empty()) {
        Call& last = all.back();
        // An entry with first 1 and count 3 takes in call 4, as 1 + 3 is 4. A call of another kind
        // or file in between starts a new entry.
        if (last.op == op && !last.failed && last.first + last.count == n && last.file == file && last.to == to) {
            ++last.count;
            return;
        }
    }
    try {
        all.push_back(Call{op, n, 1, std::string(file), std::string(to), failed});
    } catch (...) {
        recording = false;  // out of memory: the recording ends here, visibly short
    }
}

}  // namespace detail
}  // namespace fault
}  // namespace plat
