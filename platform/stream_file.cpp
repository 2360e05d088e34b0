/*
 * Sequential bytes, lines and formatted text pass through one buffer that switches between
 * read-ahead and pending writes. Reading goes through peek(), which drains pending writes and
 * calls fill() when the next byte is not buffered; read() does the same in bulk. Writing goes
 * through put(), which appends to the buffer and drains it when the next piece would not fit.
 * While writing_ is set, position_ equals start_ + held_, and seek(), drain() and kept() all
 * preserve that. Descriptor::run wraps the public operations that can fail, with the helpers
 * called inside its callback.
 */
#include "platform/stream_file.h"

#include <algorithm>
#include <cerrno>
#include <cstdarg>
#include <cstring>
#include <new>

namespace plat {

namespace {

// Bytes read ahead or held back per stream: a few of these are open at once.
constexpr long kBufferSize = 32 * 1024;

}  // namespace

StreamFile StreamFile::open(const std::string& path, Mode mode) {
    StreamFile f;
    f.buffer_.reset(new (std::nothrow) std::uint8_t[kBufferSize]);
    if (!f.buffer_) {
        errno = ENOMEM;
        return f;
    }
    f.file_ = detail::Descriptor::open(path, mode);
    if (!f.file_.is_open()) {
        f.buffer_.reset();
        return f;
    }
    // Set only once the file is open, so an unopened stream allows neither direction. Create and
    // update allow both.
    f.readable_ = mode != Mode::append;
    f.writable_ = mode != Mode::read;
    f.appending_ = mode == Mode::append;
    return f;
}

bool StreamFile::fill(const SystemCalls& sys) {
    // Starting one byte early keeps the last byte taken available to ungetc() across a refill. At
    // position 100 the buffer starts at 99, which leaves 32767 of its 32768 bytes for new data; at
    // position 0 there is no earlier byte to keep.
    const long from = position_ > 0 ? position_ - 1 : 0;
    std::size_t got = 0;
    bool ok = sys.read_at(from, buffer_.get(), static_cast<std::size_t>(kBufferSize), got);
    start_ = from;
    held_ = static_cast<long>(got);
    return ok;
}

// The pending state is cleared even when the write fails, so the same bytes are not sent twice.
// Moving start_ up to position_ leaves an empty buffer at the current place. In append mode the
// bytes go to the end of the file and start_ plays no part.
bool StreamFile::drain(const SystemCalls& sys) {
    if (!writing_) return true;
    bool ok = true;
    if (held_ > 0) {
        const auto n = static_cast<std::size_t>(held_);
        ok = appending_ ? sys.append(buffer_.get(), n) : sys.write_at(start_, buffer_.get(), n);
    }
    writing_ = false;
    start_ = position_;
    held_ = 0;
    return ok;
}

bool StreamFile::peek(const SystemCalls& sys, int& c) {
    c = EOF;
    if (!buffered_byte()) {
        if (!readable_) {
            errno = EBADF;
            return false;
        }
        if (!drain(sys) || !fill(sys)) return false;
        // Still no byte after a successful fill means the end of the file. That is a success with
        // c left at EOF, so it does not count as a failed call.
        if (!buffered_byte()) {
            eof_ = true;
            return true;
        }
    }
    c = buffer_[static_cast<std::size_t>(position_ - start_)];
    return true;
}

bool StreamFile::take(const SystemCalls& sys, int& c) {
    if (!peek(sys, c)) return false;
    if (c != EOF) ++position_;
    return true;
}

bool StreamFile::put(const SystemCalls& sys, const void* data, std::size_t n) {
    if (!writable_) {
        errno = EBADF;
        return false;
    }
    // A piece that would overflow the buffer sends the pending bytes first: with 32000 held, 1000
    // more would make 33000, above 32768. The drain clears writing_, so the block below starts a
    // new run at position_.
    if (writing_ && held_ + static_cast<long>(n) > kBufferSize && !drain(sys)) return false;
    if (!writing_) {
        // Bytes read ahead are dropped: the write may change them.
        writing_ = true;
        start_ = position_;
        held_ = 0;
    }
    // Nothing is pending here, since a piece this large would have forced a drain above if held_
    // were not 0. It can go out directly without overtaking earlier bytes.
    if (static_cast<long>(n) >= kBufferSize) {
        bool ok = appending_ ? sys.append(data, n) : sys.write_at(position_, data, n);
        if (ok) position_ += static_cast<long>(n);
        start_ = position_;
        return ok;
    }
    // Copying to held_ is enough because pending writes are contiguous and end at position_.
    std::memcpy(buffer_.get() + held_, data, n);
    held_ += static_cast<long>(n);
    position_ += static_cast<long>(n);
    return true;
}

// Each pass copies what is buffered, then either refills or reads directly, depending on what
// remains. With 100 bytes buffered and 40000 wanted, 100 are copied and the other 39900 bypass the
// buffer. On a failure the bytes already delivered are still counted in the result.
std::size_t StreamFile::read(void* buffer, std::size_t n) {
    auto* out = static_cast<std::uint8_t*>(buffer);
    std::size_t done = 0;
    file_.run(Op::read, [&](const SystemCalls& sys) {
        if (!readable_) {
            errno = EBADF;
            return false;
        }
        if (!drain(sys)) return false;
        while (done < n) {
            if (buffered_byte()) {
                const auto at = static_cast<std::size_t>(position_ - start_);
                const std::size_t k = std::min(n - done, static_cast<std::size_t>(held_) - at);
                std::memcpy(out + done, buffer_.get() + at, k);
                done += k;
                position_ += static_cast<long>(k);
                continue;
            }
            const std::size_t want = n - done;
            if (want >= static_cast<std::size_t>(kBufferSize)) {
                // A large read goes straight into the caller's buffer.
                std::size_t got = 0;
                bool ok = sys.read_at(position_, out + done, want, got);
                done += got;
                position_ += static_cast<long>(got);
                if (ok && got < want) eof_ = true;
                return ok;
            }
            if (!fill(sys)) return false;
            if (!buffered_byte()) {
                eof_ = true;
                return true;
            }
        }
        return true;
    });
    return done;
}

bool StreamFile::ungetc(int c) {
    // The byte before position_ must be in the buffer, so position_ - start_ has to lie between 1
    // and held_. After a large direct read the position is usually beyond the buffer and this
    // returns false.
    if (c == EOF || writing_ || position_ <= start_ || position_ - start_ > held_) return false;
    // Compared with the stored byte, not the delivered character: after a CR LF read as '\n',
    // stepping back covers only the LF, and the next text_getc() gives '\n' again.
    if (buffer_[static_cast<std::size_t>(position_ - 1 - start_)] != static_cast<std::uint8_t>(c)) return false;
    --position_;
    eof_ = false;
    return true;
}

int StreamFile::text_getc() {
    int c = EOF;
    file_.run(Op::read, [&](const SystemCalls& sys) {
        if (!take(sys, c)) return false;
        if (c != '\r') return true;
        // The byte after a CR is only peeked at, so when it is not a LF it stays for the next
        // call.
        int next = EOF;
        if (!peek(sys, next)) return false;  // the CR is delivered; the failure is remembered
        if (next == '\n') {
            ++position_;
            c = '\n';
        }
        return true;
    });
    return c;
}

// n counts characters delivered while position_ counts bytes stored: "ab" with CR LF advances n by
// 3 and position_ by 4. One place is reserved for the terminating NUL.
char* StreamFile::gets(char* buffer, int size, bool nul_ends) {
    if (size < 1) return nullptr;
    const auto room = static_cast<std::size_t>(size - 1);
    std::size_t n = 0;
    file_.run(Op::read, [&](const SystemCalls& sys) {
        while (n < room) {
            int c = EOF;
            if (!peek(sys, c)) return false;
            if (c == EOF) return true;
            // The bytes up to the next CR or LF go over in one copy.
            const std::uint8_t* from = buffer_.get() + (position_ - start_);
            std::size_t span = std::min(room - n, static_cast<std::size_t>(start_ + held_ - position_));
            const void* lf = std::memchr(from, '\n', span);
            if (lf != nullptr) span = static_cast<std::size_t>(static_cast<const std::uint8_t*>(lf) - from);
            if (const void* nul = nul_ends ? std::memchr(from, '\0', span) : nullptr) {
                lf = nul;  // ends the line as a line feed would
                span = static_cast<std::size_t>(static_cast<const std::uint8_t*>(nul) - from);
            }
            // Searched only up to the LF or NUL found above, so whichever line end or CR comes
            // first decides the span.
            const void* cr = std::memchr(from, '\r', span);
            if (cr != nullptr) span = static_cast<std::size_t>(static_cast<const std::uint8_t*>(cr) - from);
            std::memcpy(buffer + n, from, span);
            n += span;
            position_ += static_cast<long>(span);
            if (cr != nullptr) {
                ++position_;
                int next = EOF;
                // This may refill the buffer, after which from, lf and cr no longer point at their
                // bytes. From here cr serves only as a flag, and the next pass computes new
                // pointers.
                bool read = peek(sys, next);
                if (read && next == '\n') {
                    ++position_;
                    buffer[n++] = '\n';
                    return true;
                }
                buffer[n++] = '\r';  // a lone CR is an ordinary character
                if (!read) return false;
            } else if (lf != nullptr) {
                ++position_;
                buffer[n++] = '\n';
                return true;
            }
        }
        return true;
    });
    // Text gathered before a failure or the end of the file is still returned; error() and eof()
    // tell the cases apart.
    if (n == 0) return nullptr;
    buffer[n] = '\0';
    return buffer;
}

bool StreamFile::write(const void* buffer, std::size_t n) {
    return kept(file_.run(Op::write, [&](const SystemCalls& sys) { return put(sys, buffer, n); }));
}

bool StreamFile::printf(const char* format, ...) {
    // The text is formatted first; short texts (every one the programs write) need no heap.
    char small[512];
    std::unique_ptr<char[]> large;
    const char* text = small;
    va_list args;
    va_start(args, format);
    // The first vsnprintf uses up args, so a second pass needs its own copy.
    va_list again;
    va_copy(again, args);
    int n = std::vsnprintf(small, sizeof small, format, args);
    // n leaves out the terminating NUL: 511 characters fit in small, while 512 need a heap buffer
    // of 513.
    if (n >= static_cast<int>(sizeof small)) {
        large.reset(new (std::nothrow) char[static_cast<std::size_t>(n) + 1]);
        if (large) std::vsnprintf(large.get(), static_cast<std::size_t>(n) + 1, format, again);
        text = large.get();
    }
    va_end(again);
    va_end(args);
    return kept(file_.run(Op::write, [&](const SystemCalls& sys) {
        // Formatting and allocation failures are reported inside the callback, so they count as a
        // failed write and show in error().
        if (n < 0 || text == nullptr) {
            errno = n < 0 ? EINVAL : ENOMEM;
            return false;
        }
        return put(sys, text, static_cast<std::size_t>(n));
    }));
}

bool StreamFile::seek(long offset, Whence whence) {
    return file_.run(Op::seek, [&](const SystemCalls& sys) {
        // In append mode position_ counts only the bytes written since the open, so it is no
        // offset in the file. tell() refuses for the same reason.
        if (appending_) {
            errno = ESPIPE;
            return false;
        }
        // Drained for every whence, because put() relies on pending bytes ending at position_.
        if (!drain(sys)) return false;
        if (!sys.seek_target(position_, offset, whence, position_)) return false;
        eof_ = false;
        return true;
    });
}

long StreamFile::tell() {
    long at = -1;
    file_.run(Op::seek, [&](const SystemCalls&) {
        if (appending_) {
            errno = ESPIPE;
            return false;
        }
        at = position_;
        return true;
    });
    return at;
}

long StreamFile::size() {
    long length = -1;
    file_.run(Op::seek, [&](const SystemCalls& sys) { return drain(sys) && sys.size(length); });
    return length;
}

bool StreamFile::flush() {
    return kept(file_.run(Op::flush, [&](const SystemCalls& sys) { return drain(sys); }));
}

bool StreamFile::write_behind() {
    return kept(file_.run(Op::flush, [&](const SystemCalls& sys) {
        if (!drain(sys)) return false;
        // Comes after the drain so that the bytes just handed over are included.
        sys.start_writeback();
        return true;
    }));
}

bool StreamFile::sync() {
    // The flush inside the sync is counted, but the pending bytes go out inside the sync itself: a
    // sync that fails loses them.
    return kept(file_.run(Op::flush, [](const SystemCalls&) { return true; }) &&
                file_.run(Op::sync, [&](const SystemCalls& sys) { return drain(sys) && sys.sync(); }));
}

bool StreamFile::truncate(long length) {
    if (!flush()) return false;
    held_ = 0;  // what was read ahead may be gone
    return file_.truncate_synced(length);
}

bool StreamFile::close() {
    if (!file_.is_open()) return false;
    // Taken before the flush and close below, so earlier failures also make the result false.
    bool ok = !file_.failed();
    // The flush inside the close is counted, but the pending bytes go out inside the close itself: a
    // close that fails loses them.
    if (!kept(file_.run(Op::flush, [](const SystemCalls&) { return true; }))) ok = false;
    if (!file_.close([&](const SystemCalls& sys) { return drain(sys); })) ok = false;
    *this = StreamFile();
    return ok;
}

// Covers a call that failed before its callback could drain. Moving start_ to position_ keeps the
// emptied buffer consistent for the next read or write.
bool StreamFile::kept(bool ok) {
    if (!ok && writing_) {
        // The bytes still buffered never reach the file; the position stays after them.
        writing_ = false;
        start_ = position_;
        held_ = 0;
    }
    return ok;
}

}  // namespace plat
