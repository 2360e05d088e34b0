// Test seam: makes a chosen call of one kind of file operation fail.
//
// Every operation of the platform's files and file system counts its calls per kind, through one
// helper (guard). A test resets the counters, runs an operation once to learn how many calls of a
// kind it makes, then arms a fault at each call in turn. A faulted call fails as the operating
// system would have failed it: nothing is read or written, and errno is EIO.
#pragma once

#include <cerrno>
#include <utility>

namespace plat {

enum class Op {
    open,         // opening a file
    read,         // read, read_at, getc, text_getc, text_gets
    write,        // write, write_at, printf
    seek,         // seek, tell, size
    flush,        // flush (and the flush inside sync, truncate, close)
    sync,         // sync, and the fsync of truncate, of a commit and of a copy
    truncate,     // truncate
    close,        // close
    remove,       // remove_file, and the removal of a work file that was not committed
    rename,       // the rename of a work file's commit
    dir_sync,     // the fsync of the directory after a commit's rename
    permissions,  // giving a file the mode (and owner and group) of another: commit, copy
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

// Counts a call of `op`; true when this call is the armed one.
inline bool hit(Op op) {
    Counter& c = counters[static_cast<int>(op)];
    ++c.calls;
    return c.armed != 0 && c.calls == c.armed;
}
}  // namespace detail

// Makes one call of kind `op`: `call()` (true on success) is run unless this is the armed call, which
// fails without running it and leaves errno at EIO. Every call of the platform layer that can fail
// goes through here; it is inline because getc passes every byte through it.
template <class Call>
inline bool guard(Op op, Call&& call) {
    if (detail::hit(op)) {
        errno = EIO;
        return false;
    }
    return std::forward<Call>(call)();
}

}  // namespace fault
}  // namespace plat
