/*
 * Makes the raw system calls on one file descriptor and keeps its ownership in one place. A
 * Descriptor opens the file through the fault seam, and its run() lends the number to a
 * short-lived SystemCalls, whose methods report a failure by returning false. Transfers at an
 * offset leave the descriptor's own position alone, so the caller keeps the position and
 * seek_target only computes a new one.
 */
#include "platform/descriptor.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <utility>

namespace plat::detail {

namespace {

// Create empties an existing file and also allows reading; update needs the file to exist; append
// cannot read.
int open_flags(Mode mode) {
    switch (mode) {
        case Mode::read: return O_RDONLY;
        case Mode::create: return O_RDWR | O_CREAT | O_TRUNC;
        case Mode::update: return O_RDWR;
        case Mode::append: return O_WRONLY | O_CREAT | O_APPEND;
    }
    return O_RDONLY;
}

}  // namespace

bool SystemCalls::read_at(long offset, void* buffer, std::size_t n, std::size_t& got) const {
    got = 0;
    if (offset < 0) {
        errno = EINVAL;
        return false;
    }
    while (got < n) {
        ssize_t r = ::pread(fd_, static_cast<char*>(buffer) + got, n - got, static_cast<off_t>(offset) + static_cast<off_t>(got));
        if (r < 0 && errno == EINTR) continue;
        if (r < 0) return false;
        // The end of the file is a success: 100 bytes asked for at offset 950 of a 1000-byte file
        // give true with got at 50.
        if (r == 0) break;
        got += static_cast<std::size_t>(r);
    }
    return true;
}

bool SystemCalls::write_at(long offset, const void* buffer, std::size_t n) const {
    if (offset < 0) {
        errno = EINVAL;
        return false;
    }
    std::size_t done = 0;
    while (done < n) {
        ssize_t w = ::pwrite(fd_, static_cast<const char*>(buffer) + done, n - done,
                             static_cast<off_t>(offset) + static_cast<off_t>(done));
        if (w < 0 && errno == EINTR) continue;
        // Zero bytes written counts as a failure too, or the loop could go round without progress.
        if (w <= 0) return false;
        done += static_cast<std::size_t>(w);
    }
    return true;
}

bool SystemCalls::append(const void* buffer, std::size_t n) const {
    std::size_t done = 0;
    while (done < n) {
        ssize_t w = ::write(fd_, static_cast<const char*>(buffer) + done, n - done);
        if (w < 0 && errno == EINTR) continue;
        if (w <= 0) return false;
        done += static_cast<std::size_t>(w);
    }
    return true;
}

bool SystemCalls::size(long& length) const {
    struct stat st;
    if (::fstat(fd_, &st) != 0) return false;
    length = static_cast<long>(st.st_size);
    return true;
}

bool SystemCalls::seek_target(long position, long offset, Whence whence, long& target) const {
    long base = 0;
    if (whence == Whence::cur) base = position;
    if (whence == Whence::end && !size(base)) return false;
    // The range is tested before the addition. From base 10, offset -10 reaches 0 and passes,
    // while -11 fails because 10 < 11. A target past the end of the file is allowed.
    if (offset < 0 ? base < -offset : base > LONG_MAX - offset) {
        errno = EINVAL;
        return false;
    }
    target = base + offset;
    return true;
}

bool SystemCalls::sync() const { return ::fsync(fd_) == 0; }

void SystemCalls::start_writeback() const {
#ifdef SYNC_FILE_RANGE_WRITE
    // The whole file (length 0: to its end); pages already on their way are not waited for.
    const int saved = errno;
    ::sync_file_range(fd_, 0, 0, SYNC_FILE_RANGE_WRITE);
    // The result of the hint is ignored, so an error it set must not replace the errno the caller
    // may still read.
    errno = saved;
#endif
}

bool SystemCalls::truncate(long length) const {
    return length >= 0 && ::ftruncate(fd_, static_cast<off_t>(length)) == 0;
}

Descriptor::~Descriptor() {
    if (fd_ >= 0) ::close(fd_);
}

// The source is left with -1, so its destructor does not close the same number again.
Descriptor::Descriptor(Descriptor&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)), failed_(std::exchange(other.failed_, false)), path_(std::move(other.path_)) {}

Descriptor& Descriptor::operator=(Descriptor&& other) noexcept {
    if (this != &other) {
        if (fd_ >= 0) ::close(fd_);
        fd_ = std::exchange(other.fd_, -1);
        failed_ = std::exchange(other.failed_, false);
        path_ = std::move(other.path_);
    }
    return *this;
}

Descriptor Descriptor::open(const std::string& path, Mode mode) {
    int fd = -1;
    fault::guard(Op::open, path, [&] {
        do {
            // The retries stay inside the guard, so an interrupted open still counts as one call.
            // O_CLOEXEC keeps the descriptor out of programs started by exec.
            fd = ::open(path.c_str(), open_flags(mode) | O_CLOEXEC, 0666);
        } while (fd < 0 && errno == EINTR);
        return fd >= 0;
    });
    if (fd < 0) return Descriptor();
    // The name is kept for the fault seam's recording; without memory for it the file is not opened.
    try {
        return Descriptor(fd, path);
    } catch (...) {
        ::close(fd);
        // Set after the close, which may itself change errno.
        errno = ENOMEM;
        return Descriptor();
    }
}

bool Descriptor::close_fd(int fd) { return ::close(fd) == 0; }

}  // namespace plat::detail
