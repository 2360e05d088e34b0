// A file read and written in blocks at places of their own: the index pages, the dBASE headers and
// record windows, the comment store's blocks.
//
// Every transfer goes straight to the system (pread, pwrite): nothing is buffered, so there is no
// buffer to copy through or to refill. Callers that still seek, read and write in turn use the
// file's kept position; read_at and write_at leave it alone. Offsets are byte offsets from the start.
// Each public operation that can fail is one call of the fault seam (platform/fault.h).
#pragma once

#include <cstddef>
#include <string>

#include "platform/descriptor.h"
#include "platform/open_mode.h"

namespace plat {

// Owns one open file. Move-only; the destructor closes a file still open without reporting the
// outcome, so a writer calls close() and checks it.
class PagedFile {
public:
    PagedFile() = default;

    // Modes read, create and update; an unopened PagedFile (is_open() false) when the file cannot
    // be opened (and for Mode::append, which a paged file does not offer).
    static PagedFile open(const std::string& path, Mode mode);

    bool is_open() const { return file_.is_open(); }
    explicit operator bool() const { return is_open(); }

    // n bytes at byte `offset` in one call (a read); returns the count read, fewer at the end of the
    // file or on a failure.
    std::size_t read_at(long offset, void* buffer, std::size_t n);
    // n bytes at byte `offset` in one call (a write); true only when all were written. Writing past
    // the end leaves a gap that reads as zeros.
    bool write_at(long offset, const void* buffer, std::size_t n);

    // The kept position, and transfers at it that move it on by the bytes transferred.
    bool seek(long offset, Whence whence = Whence::set);
    long tell();  // -1 on failure
    std::size_t read(void* buffer, std::size_t n);
    bool write(const void* buffer, std::size_t n);

    // Length of the file in bytes, or -1; the position is left unchanged.
    long size();

    // A call failed (or was faulted) since the file was opened.
    bool error() const { return file_.failed(); }

    // Nothing is held back here, so a flush has no data to hand on; it marks the point where the
    // caller's writes must have reached the system, and fails only when faulted.
    bool flush();
    // Flushes, then puts the file's data on the disk (fsync).
    bool sync();
    // Flushes, cuts the file to `length` bytes and commits the new size to the disk.
    bool truncate(long length);
    // Flushes and closes; true only when both succeeded and no call failed before. The file is
    // unopened afterwards either way.
    bool close();

private:
    detail::Descriptor file_;
    long position_ = 0;
};

}  // namespace plat
