// Test seam: makes a chosen call of one kind of file operation fail.
//
// Every operation of platform/file.h counts its calls per kind. A test resets the counters, runs an
// operation once to learn how many calls of a kind it makes, then arms a fault at each call in turn.
// A faulted call fails as the operating system would have failed it: nothing is read or written.
#pragma once

namespace plat {

enum class Op {
    open,      // File::open
    read,      // read, getc, text_getc, text_gets
    write,     // write, printf
    seek,      // seek, tell, size
    flush,     // flush (and the flush inside sync, truncate, close)
    sync,      // sync, and the fsync of truncate and replace_file
    truncate,  // truncate
    close,     // close
    remove,    // remove_file
    rename,    // rename_file, and the rename of replace_file
    count_,
};

namespace fault {

// Clears every counter and every armed fault.
void reset();
// The n-th call of `op` counted from the last reset (1 is the first) fails. n = 0 disarms `op`.
void fail_at(Op op, unsigned n);
// Number of calls of `op` since the last reset.
unsigned calls(Op op);
namespace detail {
struct Counter {
    unsigned calls = 0;
    unsigned armed = 0;  // 0: no fault armed
};
inline Counter counters[static_cast<int>(Op::count_)];
}  // namespace detail

// Counts a call of `op`; true when this call is the armed one. Used by the platform layer itself, on
// every byte read by getc: kept inline.
inline bool hit(Op op) {
    detail::Counter& c = detail::counters[static_cast<int>(op)];
    ++c.calls;
    return c.armed != 0 && c.calls == c.armed;
}

}  // namespace fault
}  // namespace plat
