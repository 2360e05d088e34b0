#include "platform/fault.h"

namespace plat::fault {

void reset() {
    for (detail::Counter& c : detail::counters) c = {};
}

void fail_at(Op op, unsigned n) { detail::counters[static_cast<int>(op)].armed = n; }

unsigned calls(Op op) { return detail::counters[static_cast<int>(op)].calls; }

}  // namespace plat::fault
