/*
 * Turns each operation into a lambda run by the Descriptor under the Op it is counted as, with
 * results carried out through captured locals. Those locals start at the failure value (0 bytes,
 * -1), which is what the caller gets if the lambda never sets them. read and write work at
 * position_ and move it only after the transfer, while read_at and write_at take their offset from
 * the caller.
 */
#include "platform/paged_file.h"

#include <cerrno>

namespace plat {

using detail::SystemCalls;

PagedFile PagedFile::open(const std::string& path, Mode mode) {
    PagedFile f;
    if (mode == Mode::append) {
        errno = EINVAL;
        return f;
    }
    f.file_ = detail::Descriptor::open(path, mode);
    return f;
}

std::size_t PagedFile::read_at(long offset, void* buffer, std::size_t n) {
    std::size_t got = 0;
    file_.run(Op::read, [&](const SystemCalls& sys) { return sys.read_at(offset, buffer, n, got); });
    return got;
}

bool PagedFile::write_at(long offset, const void* buffer, std::size_t n) {
    return file_.run(Op::write, [&](const SystemCalls& sys) { return sys.write_at(offset, buffer, n); });
}

bool PagedFile::seek(long offset, Whence whence) {
    return file_.run(Op::seek, [&](const SystemCalls& sys) {
        // position_ is both the base for Whence::cur and the place the result goes.
        return sys.seek_target(position_, offset, whence, position_);
    });
}

long PagedFile::tell() {
    long at = -1;
    file_.run(Op::seek, [&](const SystemCalls&) {
        at = position_;
        return true;
    });
    return at;
}

std::size_t PagedFile::read(void* buffer, std::size_t n) {
    std::size_t got = 0;
    file_.run(Op::read, [&](const SystemCalls& sys) { return sys.read_at(position_, buffer, n, got); });
    // A short read moves on only by what arrived: 5 of 8 bytes asked for adds 5.
    position_ += static_cast<long>(got);
    return got;
}

bool PagedFile::write(const void* buffer, std::size_t n) {
    bool ok = file_.run(Op::write, [&](const SystemCalls& sys) { return sys.write_at(position_, buffer, n); });
    if (ok) position_ += static_cast<long>(n);
    return ok;
}

long PagedFile::size() {
    long length = -1;
    file_.run(Op::seek, [&](const SystemCalls& sys) { return sys.size(length); });
    return length;
}

bool PagedFile::flush() {
    // The lambda does nothing; the call exists to be counted and faulted.
    return file_.run(Op::flush, [](const SystemCalls&) { return true; });
}

bool PagedFile::sync() {
    // A failed flush ends it here, and no sync call is made.
    return flush() && file_.run(Op::sync, [](const SystemCalls& sys) { return sys.sync(); });
}

bool PagedFile::truncate(long length) {
    return flush() && file_.truncate_synced(length);
}

bool PagedFile::close() {
    if (!file_.is_open()) return false;
    bool ok = !file_.failed();
    // Failures are collected, not returned at once, so the descriptor is closed even after a
    // failed flush.
    if (!flush()) ok = false;
    if (!file_.close()) ok = false;
    position_ = 0;
    return ok;
}

}  // namespace plat
