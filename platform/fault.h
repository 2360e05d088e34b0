// Test seam: makes a chosen call of one kind of file operation fail, records the calls, and can end
// the process at a chosen call as a kill would.
//
// Every operation of the platform's files and file system counts its calls per kind, through one
// helper (guard). A test resets the counters, runs an operation once to learn how many calls of a
// kind it makes, then arms a fault at each call in turn.
//
// A faulted call fails as the operating system and the disk would have failed it: it does nothing,
// errno is EIO, and data that had not reached the file is lost. A stream file drops the bytes it
// still buffers when a write, flush, sync or close of it is faulted (its close and sync hand them
// to the system only inside the call itself); a paged write writes nothing. So an ignored failure
// of a close or a sync shows in the file's bytes.
//
// Recording (record(true)) keeps the sequence of calls with the file each concerns, so a test can
// check their order: that a work file is synced after its last write and before its rename, say.
//
// The kill switch (kill_at) ends the process when the chosen call is entered, before it does
// anything, with _exit(kKilledStatus): nothing buffered is written, no destructor runs, as after a
// kill -9 or a power cut at that point. tests/support/child_run.h runs an operation or a program's
// main in a child process with the switch armed, so the test can look at the files it leaves.
#pragma once

#include <cerrno>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace plat {

enum class Op {
    open,         // opening a file
    read,         // read, read_at, getc, text_getc, text_gets
    write,        // write, write_at, printf
    seek,         // seek, tell, size
    flush,        // flush, write_behind (and the flush inside sync, truncate, close)
    sync,         // sync, and the fsync of truncate, of a commit and of a copy
    truncate,     // truncate
    close,        // close
    remove,       // remove_file, and the removal of a work file that was not committed
    rename,       // the rename of a work file's commit
    dir_sync,     // the fsync of the directory after a commit's rename
    permissions,  // giving a file the mode (and owner and group) of another: commit, copy
    count_,
};

// The name of a kind ("open", "read", ...), for messages.
const char* op_name(Op op);

namespace fault {

// Clears every counter, every armed fault, the kill switch and the recording.
void reset();
// The n-th call of `op` counted from the last reset (1 is the first) fails. n = 0 disarms `op`.
void fail_at(Op op, unsigned n);
// Number of calls of `op` since the last reset.
unsigned calls(Op op);
// Number of calls of every kind since the last reset.
unsigned total_calls();

// The exit status of a process ended by the kill switch (that of a shell's report of kill -9).
inline constexpr int kKilledStatus = 137;
// The process ends as it enters its n-th counted call of any kind since the last reset. 0 disarms.
void kill_at(unsigned n);
// The process ends as it enters its n-th call of `op` since the last reset. n = 0 disarms `op`.
void kill_at(Op op, unsigned n);

// One entry of the recording: `count` consecutive calls of `op` on one file, the first of them the
// `first`-th call of its kind since the last reset. A failed call has an entry of its own.
struct Call {
    Op op;
    unsigned first;
    unsigned count;
    std::string file;  // the file the call concerns: the one opened, read, renamed, removed, ...;
                       // for dir_sync the file whose rename it makes durable
    std::string to;    // rename: the new name; empty for the other kinds
    bool failed;       // the call was faulted
};
// Starts (true) or stops recording; reset() stops it and clears what was recorded.
void record(bool on);
// The calls recorded since recording started, in order.
const std::vector<Call>& recorded();

namespace detail {
struct Counter {
    unsigned calls = 0;
    unsigned armed = 0;  // 0: no fault armed
    unsigned kill = 0;   // 0: no kill armed
};
inline Counter counters[static_cast<int>(Op::count_)];
inline unsigned total = 0;
inline unsigned kill_any = 0;
inline bool recording = false;
// Ends the process (the kill switch).
[[noreturn]] void killed();
// Appends a call to the recording.
void note(Op op, unsigned n, std::string_view file, std::string_view to, bool failed);

// Counts a call of `op` on `file`; true when this call is the armed one. Ends the process instead
// when the kill switch is set at this call.
inline bool hit(Op op, std::string_view file, std::string_view to = {}) {
    Counter& c = counters[static_cast<int>(op)];
    ++c.calls;
    ++total;
    if ((kill_any != 0 && total == kill_any) || (c.kill != 0 && c.calls == c.kill)) killed();
    const bool fail = c.armed != 0 && c.calls == c.armed;
    if (recording) note(op, c.calls, file, to, fail);
    return fail;
}
}  // namespace detail

// Makes one call of kind `op` on `file` (`to` is the new name of a rename): `call()` (true on
// success) is run unless this is the armed call, which fails without running it and leaves errno at
// EIO. Every call of the platform layer that can fail goes through here; it is inline because getc
// passes every byte through it.
template <class Call>
inline bool guard(Op op, std::string_view file, Call&& call, std::string_view to = {}) {
    if (detail::hit(op, file, to)) {
        errno = EIO;
        return false;
    }
    return std::forward<Call>(call)();
}

}  // namespace fault
}  // namespace plat
