// A file of fixed-length records read and written at places of their own through one buffer: the
// dBASE data files, whose record windows move in runs of neighbouring blocks.
//
// The buffer holds either bytes read ahead (a read fills it from the place read) or writes held
// back: a write that continues or overlaps the writes held (as an append that overwrites the end
// mark the last one left) joins them; any other write, a read of bytes not held, size(), flush(),
// sync(), truncate() and close() first hand the held writes to the system in one call. Seeks only
// move the position. Each public operation that can fail is one call of the fault seam
// (platform/fault.h), whether or not it reaches the system; a faulted write, flush, sync or close
// loses the writes still held, as a system that failed them would.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "platform/descriptor.h"
#include "platform/open_mode.h"

namespace plat {

// Owns one open file. Move-only; the destructor closes a file still open without writing what is
// still held and without reporting, so a writer calls close() and checks it.
class RecordFile {
public:
    RecordFile() = default;

    // Modes read, create and update; an unopened RecordFile (is_open() false) when the file cannot be
    // opened, there is no memory for its buffer, or for Mode::append.
    static RecordFile open(const std::string& path, Mode mode);

    bool is_open() const { return file_.is_open(); }
    explicit operator bool() const { return is_open(); }

    // Transfers at the kept position, which they move on by the bytes transferred. read returns the
    // count read, fewer at the end of the file or on a failure; write is true when all n bytes were
    // accepted. Writing past the end leaves a gap that reads as zeros.
    std::size_t read(void* buffer, std::size_t n);
    bool write(const void* buffer, std::size_t n);
    bool seek(long offset, Whence whence = Whence::set);
    long tell();  // -1 on failure

    // Length of the file in bytes, held writes included, or -1.
    long size();

    // A call failed (or was faulted) since the file was opened.
    bool error() const { return file_.failed(); }

    // Hands the held writes to the system.
    bool flush();
    // Flushes, then puts the file's data on the disk (fsync).
    bool sync();
    // Flushes, cuts the file to `length` bytes and commits the new size to the disk.
    bool truncate(long length);
    // Writes what is held and closes; true only when both succeeded and no call failed before. The
    // file is unopened afterwards either way.
    bool close();

private:
    using SystemCalls = detail::SystemCalls;
    bool drain(const SystemCalls& sys);
    bool kept(bool ok);

    detail::Descriptor file_;
    std::unique_ptr<std::uint8_t[]> buffer_;
    long position_ = 0;
    long start_ = 0;        // file offset of the buffer's first byte
    long held_ = 0;         // bytes of the buffer in use
    bool writing_ = false;  // the buffer holds writes (else bytes read ahead)
};

}  // namespace plat
