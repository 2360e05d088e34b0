/*
 * Reads and writes at a kept position share a single buffer, and writing_ tells whether it holds
 * bytes read ahead or writes not yet sent. The work runs in callbacks given to Descriptor::run:
 * drain() sends held writes before a step that needs the file to be current, and kept() discards
 * them after a failed call. position_ moves independently of the buffer, so read() and write()
 * compare it with start_ and held_ to see whether the buffer can serve.
 */
#include "platform/record_file.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <new>

namespace plat {

namespace {

// Bytes read ahead or held back: some thirty record windows of a descriptor file.
constexpr long kBufferSize = 64 * 1024;

}  // namespace

// The buffer is allocated before the file is opened, so running out of memory leaves the file
// untouched.
RecordFile RecordFile::open(const std::string& path, Mode mode) {
    RecordFile f;
    if (mode == Mode::append) {
        errno = EINVAL;
        return f;
    }
    f.buffer_.reset(new (std::nothrow) std::uint8_t[kBufferSize]);
    if (!f.buffer_) {
        errno = ENOMEM;
        return f;
    }
    f.file_ = detail::Descriptor::open(path, mode);
    if (!f.file_.is_open()) f.buffer_.reset();
    return f;
}

// The held state is cleared whatever write_at returns, so a failed write is not sent again by a
// later call. Bytes read ahead stay in the buffer.
bool RecordFile::drain(const SystemCalls& sys) {
    if (!writing_) return true;
    bool ok = held_ == 0 || sys.write_at(start_, buffer_.get(), static_cast<std::size_t>(held_));
    writing_ = false;
    held_ = 0;
    return ok;
}

// Needed beside drain() because run() can fail without the callback having run, which would leave
// the writes held for a later call to send.
bool RecordFile::kept(bool ok) {
    if (!ok && writing_) {
        // The held writes never reach the file.
        writing_ = false;
        held_ = 0;
    }
    return ok;
}

std::size_t RecordFile::read(void* buffer, std::size_t n) {
    auto* out = static_cast<std::uint8_t*>(buffer);
    std::size_t got = 0;
    file_.run(Op::read, [&](const SystemCalls& sys) {
        if (!drain(sys)) return false;
        // The whole request must lie in the buffer; a partial hit is read again from position_.
        const bool held = position_ >= start_ && position_ + static_cast<long>(n) <= start_ + held_;
        if (!held) {
            if (static_cast<long>(n) >= kBufferSize) {
                bool ok = sys.read_at(position_, out, n, got);
                position_ += static_cast<long>(got);
                return ok;
            }
            held_ = 0;
            std::size_t filled = 0;
            bool ok = sys.read_at(position_, buffer_.get(), static_cast<std::size_t>(kBufferSize), filled);
            start_ = position_;
            held_ = static_cast<long>(filled);
            if (!ok) return false;
        }
        // The file may end first: with 7 bytes filled from offset 8, a request for 10 gives
        // min(10, 8 + 7 - 8) = 7.
        got = static_cast<std::size_t>(std::min<long>(static_cast<long>(n), start_ + held_ - position_));
        std::memcpy(out, buffer_.get() + (position_ - start_), got);
        position_ += static_cast<long>(got);
        return true;
    });
    return got;
}

bool RecordFile::write(const void* buffer, std::size_t n) {
    return kept(file_.run(Op::write, [&](const SystemCalls& sys) {
        const long end = position_ + static_cast<long>(n);
        // A start at exactly start_ + held_ still joins; one further on would leave unset bytes
        // between. With 3 bytes held from 10, a write of 3 at 12 ends at 15, and held_ becomes
        // max(3, 15 - 10) = 5.
        const bool joins = writing_ && position_ >= start_ && position_ <= start_ + held_ && end - start_ <= kBufferSize;
        if (!joins) {
            if (!drain(sys)) return false;
            held_ = 0;  // bytes read ahead may be changed by the write
            if (static_cast<long>(n) >= kBufferSize) {
                if (!sys.write_at(position_, buffer, n)) return false;
                position_ = end;
                return true;
            }
            writing_ = true;
            start_ = position_;
        }
        std::memcpy(buffer_.get() + (position_ - start_), buffer, n);
        held_ = std::max(held_, end - start_);
        position_ = end;
        return true;
    }));
}

bool RecordFile::seek(long offset, Whence whence) {
    return file_.run(Op::seek, [&](const SystemCalls& sys) {
        // Only an offset from the end depends on the file's length, which held writes may have
        // extended.
        if (whence == Whence::end && !drain(sys)) return false;
        return sys.seek_target(position_, offset, whence, position_);
    });
}

long RecordFile::tell() {
    long at = -1;
    file_.run(Op::seek, [&](const SystemCalls&) {
        at = position_;
        return true;
    });
    return at;
}

long RecordFile::size() {
    long length = -1;
    file_.run(Op::seek, [&](const SystemCalls& sys) { return drain(sys) && sys.size(length); });
    return length;
}

bool RecordFile::flush() {
    return kept(file_.run(Op::flush, [&](const SystemCalls& sys) { return drain(sys); }));
}

bool RecordFile::sync() {
    return flush() && kept(file_.run(Op::sync, [](const SystemCalls& sys) { return sys.sync(); }));
}

// position_ is not pulled back, so it may lie past the new end.
bool RecordFile::truncate(long length) {
    if (!flush()) return false;
    held_ = 0;  // what was read ahead may be gone
    return file_.truncate_synced(length);
}

bool RecordFile::close() {
    if (!file_.is_open()) return false;
    // Taken before the calls below, so that a failure from any earlier call still makes the result
    // false.
    bool ok = !file_.failed();
    // The flush inside the close is counted, but the held writes go out inside the close itself: a
    // close that fails loses them.
    if (!kept(file_.run(Op::flush, [](const SystemCalls&) { return true; }))) ok = false;
    if (!file_.close([&](const SystemCalls& sys) { return drain(sys); })) ok = false;
    *this = RecordFile();
    return ok;
}

}  // namespace plat
