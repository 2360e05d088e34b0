#include "platform/fault.h"

#include <array>
#include <cstddef>

namespace plat::fault {

namespace {

struct Counter {
    unsigned calls = 0;
    unsigned armed = 0;  // 0: no fault armed
};

std::array<Counter, static_cast<std::size_t>(Op::count_)> counters;

}  // namespace

void reset() { counters = {}; }

void fail_at(Op op, unsigned n) { counters[static_cast<std::size_t>(op)].armed = n; }

unsigned calls(Op op) { return counters[static_cast<std::size_t>(op)].calls; }

bool hit(Op op) {
    Counter& c = counters[static_cast<std::size_t>(op)];
    ++c.calls;
    return c.armed != 0 && c.calls == c.armed;
}

}  // namespace plat::fault
