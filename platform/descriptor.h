// Inside the platform layer: one open file descriptor. Its system calls can be made only through
// run(), which passes each call through the fault seam (with the name the file was opened by, for
// the seam's recording) and remembers a failure, so no caller can reach the file past the seam.
#pragma once

#include <cstddef>
#include <string>
#include <utility>

#include "platform/fault.h"
#include "platform/open_mode.h"

namespace plat::detail {

// The system calls on a descriptor, handed to the call that run() makes. Transfers go on after
// partial transfers and interrupted calls; each returns false when the system reported an error.
class SystemCalls {
public:
    SystemCalls(const SystemCalls&) = delete;
    SystemCalls& operator=(const SystemCalls&) = delete;

    // Up to n bytes at `offset`; `got` receives the count, fewer than n only at the end of the file
    // or on an error.
    bool read_at(long offset, void* buffer, std::size_t n, std::size_t& got) const;
    // All n bytes at `offset`.
    bool write_at(long offset, const void* buffer, std::size_t n) const;
    // All n bytes at the end of a file opened for appending.
    bool append(const void* buffer, std::size_t n) const;
    // The file's length in bytes.
    bool size(long& length) const;
    // The place a seek from `position` by `offset` reaches (from the start, `position` or the end):
    // false, with errno EINVAL, when it lies before the start or past what a long holds.
    bool seek_target(long position, long offset, Whence whence, long& target) const;
    // The file's data and metadata on the disk.
    bool sync() const;
    // Starts writing the file's data to the disk without waiting for it, where the system offers
    // that (Linux); elsewhere nothing. A hint only: what a later sync() reports decides.
    void start_writeback() const;
    // Cuts (or extends with zeros) the file to `length` bytes.
    bool truncate(long length) const;

private:
    friend class Descriptor;
    explicit SystemCalls(int fd) : fd_(fd) {}
    int fd_;
};

class Descriptor {
public:
    Descriptor() = default;
    // Closes a descriptor still open, without a report.
    ~Descriptor();
    Descriptor(Descriptor&& other) noexcept;
    Descriptor& operator=(Descriptor&& other) noexcept;
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;

    // One call of kind open; an unopened Descriptor when it failed.
    static Descriptor open(const std::string& path, Mode mode);

    bool is_open() const { return fd_ >= 0; }
    // A call on this descriptor failed (or was faulted) since it was opened.
    bool failed() const { return failed_; }

    // Makes one call of kind `op`: call(const SystemCalls&) returns true on success. False without a
    // call counted when the descriptor is not open; a failure is remembered.
    template <class Call>
    bool run(Op op, Call&& call) {
        if (fd_ < 0) return false;
        const SystemCalls calls(fd_);
        if (fault::guard(op, path_, [&] { return call(calls); })) return true;
        failed_ = true;
        return false;
    }

    // Cuts (or extends) the file to `length` bytes and syncs it: a truncate call, then a sync call.
    bool truncate_synced(long length) {
        return run(Op::truncate, [&](const SystemCalls& sys) { return sys.truncate(length); }) &&
               run(Op::sync, [](const SystemCalls& sys) { return sys.sync(); });
    }

    // One call of kind close; true when the system closed the descriptor cleanly. The descriptor is
    // released in every case, also when the call was faulted.
    bool close() {
        return close([](const SystemCalls&) { return true; });
    }
    // The same, with last(const SystemCalls&) made first inside the call (a stream's pending writes):
    // a faulted close skips it, as a close that fails loses what it had still to write. False when
    // last() fails too.
    template <class Last>
    bool close(Last&& last) {
        if (fd_ < 0) return false;
        const int fd = std::exchange(fd_, -1);
        failed_ = false;
        bool made = false;
        // A close is not repeated after EINTR: the descriptor is gone either way.
        bool ok = fault::guard(Op::close, path_, [&] {
            made = true;
            const bool written = last(SystemCalls(fd));
            return close_fd(fd) && written;
        });
        if (!made) close_fd(fd);
        path_.clear();
        return ok;
    }

private:
    Descriptor(int fd, std::string path) : fd_(fd), path_(std::move(path)) {}
    static bool close_fd(int fd);
    int fd_ = -1;
    bool failed_ = false;
    std::string path_;
};

}  // namespace plat::detail
