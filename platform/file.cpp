/*
 * Wraps a stdio stream so that its operations pass a fault check before they touch the file. A
 * faulted call on an open File sets failed_, which error() and close() report later together with
 * the stream's own error flag. Sequential calls go through the stream's buffer, while read_at and
 * write_at go straight to the descriptor beneath it. Without a stream the methods do no input or
 * output and count no call. Free functions at the end work on paths, and replace_file joins both
 * sides to put a finished file in another's place.
 */
#include "platform/file.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdarg>
#include <cstring>
#include <sys/stat.h>
#include <utility>

#include "platform/fault.h"

namespace plat {

namespace {

// Create empties an existing file and allows reading as well; update fails when the file is
// missing; append places each write at the end.
const char* mode_text(Mode mode) {
    switch (mode) {
        case Mode::read: return "rb";
        case Mode::create: return "w+b";
        case Mode::update: return "r+b";
        case Mode::append: return "ab";
    }
    return "rb";
}

int whence_value(Whence w) {
    switch (w) {
        case Whence::set: return SEEK_SET;
        case Whence::cur: return SEEK_CUR;
        case Whence::end: return SEEK_END;
    }
    return SEEK_SET;
}

}  // namespace

File::~File() {
    if (fp_ != nullptr) std::fclose(fp_);
}

File::File(File&& other) noexcept
    : fp_(std::exchange(other.fp_, nullptr)), failed_(std::exchange(other.failed_, false)) {}

File& File::operator=(File&& other) noexcept {
    if (this != &other) {
        // The stream held so far is closed without a report, so call close() on it first when the
        // fate of its written data matters.
        if (fp_ != nullptr) std::fclose(fp_);
        fp_ = std::exchange(other.fp_, nullptr);
        failed_ = std::exchange(other.failed_, false);
    }
    return *this;
}

File File::open(const std::string& path, Mode mode) {
    if (fault::hit(Op::open)) return File();
    return File(std::fopen(path.c_str(), mode_text(mode)));
}

std::size_t File::read(void* buffer, std::size_t n) {
    if (fp_ == nullptr) return 0;
    if (fault::hit(Op::read)) {
        failed_ = true;
        return 0;
    }
    // A short count can mean the end of the file or an error; eof() and error() tell them apart.
    return std::fread(buffer, 1, n, fp_);
}

bool File::write(const void* buffer, std::size_t n) {
    if (fp_ == nullptr) return false;
    if (fault::hit(Op::write)) {
        failed_ = true;
        return false;
    }
    // Tested after the fault check, so an empty write is still counted and can be made to fail.
    if (n == 0) return true;
    return std::fwrite(buffer, 1, n, fp_) == n;
}

bool File::printf(const char* format, ...) {
    if (fp_ == nullptr) return false;
    if (fault::hit(Op::write)) {
        failed_ = true;
        return false;
    }
    va_list args;
    va_start(args, format);
    int n = std::vfprintf(fp_, format, args);
    va_end(args);
    // The stream's error flag stays set once raised, so an earlier failed write also makes this
    // return false.
    return n >= 0 && !std::ferror(fp_);
}

int File::getc() {
    if (fp_ == nullptr) return EOF;
    if (fault::hit(Op::read)) {
        failed_ = true;
        return EOF;
    }
    // The unlocked form skips the stream's lock for speed, so threads must not share a File
    // without a lock of their own.
    return getc_unlocked(fp_);
}

bool File::ungetc(int c) {
    return fp_ != nullptr && std::ungetc(c, fp_) != EOF;
}

int File::text_getc() {
    int c = getc();
    if (c != '\r') return c;
    // Reads the stream directly, so that a CR LF pair counts as one read call. A CR followed by
    // something else is returned as it is, and the byte after it goes back for the next call.
    int next = getc_unlocked(fp_);
    if (next == '\n') return '\n';
    if (next != EOF) std::ungetc(next, fp_);
    return c;
}

char* File::text_gets(char* buffer, int size) {
    // One byte of the buffer is kept for the terminating zero. A size of 1 passes this test but
    // leaves no room for text, so the result is null.
    if (fp_ == nullptr || size < 1) return nullptr;
    if (fault::hit(Op::read)) {
        failed_ = true;
        return nullptr;
    }
    int n = 0;
    while (n < size - 1) {
#ifdef __GLIBC__
        // The bytes up to the next CR or LF are taken from the stream's buffer in one copy: the same
        // bytes, and the same stream position, as reading them one by one.
        if (fp_->_IO_read_ptr < fp_->_IO_read_end) {
            const char* from = fp_->_IO_read_ptr;
            // With size 4 and "ab", CR, LF buffered, room and span are 3. No LF lies in those 3
            // bytes and the CR cuts span to 2, so "ab" is copied and the code below turns the pair
            // into one newline, filling the third place.
            std::size_t room = static_cast<std::size_t>(size - 1 - n);
            std::size_t span = std::min(room, static_cast<std::size_t>(fp_->_IO_read_end - from));
            const void* lf = std::memchr(from, '\n', span);
            if (lf != nullptr) span = static_cast<std::size_t>(static_cast<const char*>(lf) - from);
            const void* cr = std::memchr(from, '\r', span);
            if (cr != nullptr) span = static_cast<std::size_t>(static_cast<const char*>(cr) - from);
            std::memcpy(buffer + n, from, span);
            n += static_cast<int>(span);
            fp_->_IO_read_ptr += span;
            // The LF lay inside the span, so it is the next unread byte and the buffer still has a
            // place for it.
            if (lf != nullptr && cr == nullptr) {
                buffer[n++] = '\n';
                ++fp_->_IO_read_ptr;
                break;
            }
            // A CR, the end of the buffered bytes or the end of the room: one character at a time.
            if (n >= size - 1) break;
        }
#endif
        int c = getc_unlocked(fp_);
        if (c == EOF) break;
        if (c == '\r') {
            int next = getc_unlocked(fp_);
            if (next == '\n') {
                c = '\n';
            } else if (next != EOF) {
                // A lone CR is kept as an ordinary character and does not end the line.
                std::ungetc(next, fp_);
            }
        }
        buffer[n++] = static_cast<char>(c);
        if (c == '\n') break;
    }
    // Nothing was stored, as at the end of the file. An empty line is different: it returns a
    // string holding just the newline.
    if (n == 0) return nullptr;
    buffer[n] = '\0';
    return buffer;
}

std::size_t File::read_at(long offset, void* buffer, std::size_t n) {
    if (fp_ == nullptr) return 0;
    if (fault::hit(Op::read)) {
        failed_ = true;
        return 0;
    }
    std::size_t done = 0;
    while (done < n) {
        // Reads from the descriptor without moving the stream, so bytes still waiting in the
        // stream's write buffer are not seen until a flush.
        ssize_t got = ::pread(fileno(fp_), static_cast<char*>(buffer) + done, n - done,
                              static_cast<off_t>(offset) + static_cast<off_t>(done));
        if (got < 0 && errno == EINTR) continue;
        // pread does not set the stream's error flag, so the failure is kept here for error() and
        // close().
        if (got < 0) failed_ = true;
        if (got <= 0) break;
        done += static_cast<std::size_t>(got);
    }
    return done;
}

bool File::write_at(long offset, const void* buffer, std::size_t n) {
    if (fp_ == nullptr) return false;
    if (fault::hit(Op::write)) {
        failed_ = true;
        return false;
    }
    std::size_t done = 0;
    while (done < n) {
        ssize_t put = ::pwrite(fileno(fp_), static_cast<const char*>(buffer) + done, n - done,
                               static_cast<off_t>(offset) + static_cast<off_t>(done));
        if (put < 0 && errno == EINTR) continue;
        // A write of zero bytes is treated as a failure, which also keeps the loop from running on
        // without progress.
        if (put <= 0) {
            failed_ = true;
            return false;
        }
        done += static_cast<std::size_t>(put);
    }
    return true;
}

bool File::seek(long offset, Whence whence) {
    if (fp_ == nullptr) return false;
    if (fault::hit(Op::seek)) {
        failed_ = true;
        return false;
    }
    return std::fseek(fp_, offset, whence_value(whence)) == 0;
}

long File::tell() {
    if (fp_ == nullptr) return -1;
    if (fault::hit(Op::seek)) {
        failed_ = true;
        return -1;
    }
    return std::ftell(fp_);
}

long File::size() {
    if (fp_ == nullptr) return -1;
    if (fault::hit(Op::seek)) {
        failed_ = true;
        return -1;
    }
    // fstat knows only what the system has received: 10 bytes written to a new file and still
    // buffered would otherwise give a length of 0.
    if (std::fflush(fp_) != 0) return -1;
    struct stat st;
    if (::fstat(fileno(fp_), &st) != 0) return -1;
    return static_cast<long>(st.st_size);
}

bool File::eof() const { return fp_ != nullptr && std::feof(fp_); }

bool File::error() const { return failed_ || (fp_ != nullptr && std::ferror(fp_)); }

bool File::flush() {
    if (fp_ == nullptr) return false;
    if (fault::hit(Op::flush)) {
        failed_ = true;
        return false;
    }
    return std::fflush(fp_) == 0;
}

bool File::sync() {
    // fsync reaches only data already handed to the system, so the stream's buffer has to be
    // emptied first. This counts as one flush call and one sync call.
    if (!flush()) return false;
    if (fault::hit(Op::sync)) {
        failed_ = true;
        return false;
    }
    return ::fsync(fileno(fp_)) == 0;
}

bool File::truncate(long length) {
    // Pending bytes go out before the cut; left in the buffer, they could be written later and
    // make the file longer again.
    if (!flush()) return false;
    if (fault::hit(Op::truncate)) {
        failed_ = true;
        return false;
    }
    if (::ftruncate(fileno(fp_), static_cast<off_t>(length)) != 0) return false;
    if (fault::hit(Op::sync)) {
        failed_ = true;
        return false;
    }
    return ::fsync(fileno(fp_)) == 0;
}

bool File::close() {
    if (fp_ == nullptr) return false;
    // An error from any earlier call makes the close report false, so a writer may check just the
    // close.
    bool ok = !failed_ && !std::ferror(fp_);
    if (fault::hit(Op::flush)) ok = false;
    else if (std::fflush(fp_) != 0) ok = false;
    // The member is cleared before fclose, since the stream is gone whatever fclose returns and
    // the destructor must not close it again.
    std::FILE* fp = std::exchange(fp_, nullptr);
    failed_ = false;
    if (fault::hit(Op::close)) {
        std::fclose(fp);
        return false;
    }
    if (std::fclose(fp) != 0) ok = false;
    return ok;
}

bool file_exists(const std::string& path) {
    struct stat st;
    return ::stat(path.c_str(), &st) == 0;
}

bool same_file(const std::string& a, const std::string& b) {
    struct stat sa, sb;
    if (::stat(a.c_str(), &sa) != 0 || ::stat(b.c_str(), &sb) != 0) return false;
    // Device and inode together identify a file, so two hard links, or a symbolic link and its
    // target, compare as the same. A path that cannot be examined gives false.
    return sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

bool remove_file(const std::string& path) {
    if (fault::hit(Op::remove)) return false;
    return std::remove(path.c_str()) == 0;
}

bool rename_file(const std::string& from, const std::string& to) {
    if (fault::hit(Op::rename)) return false;
    // An existing file at the new name is replaced in one step. The system refuses a rename
    // between file systems.
    return std::rename(from.c_str(), to.c_str()) == 0;
}

bool replace_file(File& file, const std::string& path, const std::string& target) {
    bool ok = file.is_open() && file.sync();
    // The file is closed even when the sync failed, but the rename then does not happen: target
    // keeps its old content and the file at path stays for the caller to deal with.
    if (file.is_open() && !file.close()) ok = false;
    return ok && rename_file(path, target);
}

}  // namespace plat
