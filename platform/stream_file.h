// A file read or written in sequence through a buffer of its own: the text files (GCT, PRN, DUP,
// LOG), the help file, program files, executables.
//
// Files are always untranslated; text reading is done with text_getc/text_gets, which deliver a
// CR LF as one '\n' while tell() and seek() keep the offsets of the stored bytes. A stream open for
// reading and writing may switch between the two at any point: pending writes reach the system
// before a read, a seek or size() looks at the file. Each public operation that can fail is one call
// of the fault seam (platform/fault.h), whether or not it reaches the system.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <string_view>

#include "platform/descriptor.h"
#include "platform/open_mode.h"

namespace plat {

// Owns one open file. Move-only; the destructor closes a file still open without writing what is
// still buffered and without reporting, so a writer calls close() and checks it.
class StreamFile {
public:
    StreamFile() = default;

    // An unopened StreamFile (is_open() false) when the file cannot be opened or there is no memory
    // for its buffer. Mode::append files are written only, always at the end.
    static StreamFile open(const std::string& path, Mode mode);

    bool is_open() const { return file_.is_open(); }
    explicit operator bool() const { return is_open(); }

    // Reads up to n bytes; returns the count read, fewer at the end of the file or on a failure.
    std::size_t read(void* buffer, std::size_t n);
    // Next byte (0..255), or EOF at the end of the file or on a failure.
    inline int getc();
    // Steps back over the byte just read, which must be `c`; false when it is not in the buffer.
    bool ungetc(int c);
    // As getc, but a CR followed by LF arrives as one '\n'.
    int text_getc();
    // As fgets on a text-mode stream: reads at most size - 1 characters, stops after a '\n' (a CR LF
    // counts as one '\n'), terminates the text. Returns nullptr when nothing was read.
    char* text_gets(char* buffer, int size) { return gets(buffer, size, false); }
    // As text_gets, but a NUL byte also ends the line, and arrives as '\n'.
    char* text_line(char* buffer, int size) { return gets(buffer, size, true); }

    // True only when all n bytes were accepted.
    bool write(const void* buffer, std::size_t n);
    bool write(std::string_view text) { return write(text.data(), text.size()); }
    // Formatted write; true only when the whole text was accepted.
    bool printf(const char* format, ...) __attribute__((format(printf, 2, 3)));

    // Not offered in append mode.
    bool seek(long offset, Whence whence = Whence::set);
    // Current byte offset, or -1 on failure.
    long tell();
    // Length of the file in bytes (pending writes included), or -1; the position is left unchanged.
    long size();

    // A read found the end of the file (until the next seek).
    bool eof() const { return eof_; }
    // A call failed (or was faulted) since the file was opened.
    bool error() const { return file_.failed(); }

    // Hands buffered writes to the operating system. A write, flush, sync or close that fails drops
    // what is still buffered.
    bool flush();
    // Flushes, then puts the file's data on the disk (fsync).
    bool sync();
    // Flushes, then starts writing what the file holds to the disk without waiting for it, so that
    // the sync at the end finds little left to do: a writer of a large file calls it as it goes. The
    // start itself is a hint; a failure of the flush is reported as flush() reports it.
    bool write_behind();
    // Flushes, cuts the file to `length` bytes and commits the new size to the disk.
    bool truncate(long length);
    // Flushes and closes; true only when both succeeded and no call failed before. The file is
    // unopened afterwards either way.
    bool close();

private:
    using SystemCalls = detail::SystemCalls;

    // The buffer holds either bytes read ahead, those of [start_, start_ + held_), with the position
    // anywhere; or, while writing_, pending writes for [start_, start_ + held_) with the position
    // at their end.
    bool buffered_byte() const { return !writing_ && position_ >= start_ && position_ - start_ < held_; }
    // The next byte into `c` (EOF at the end of the file); false on a failure. No call counted.
    bool take(const SystemCalls& sys, int& c);
    // The next byte without taking it (EOF at the end); false on a failure.
    bool peek(const SystemCalls& sys, int& c);
    // Reads ahead from the position, keeping the byte before it for ungetc.
    bool fill(const SystemCalls& sys);
    // Writes the pending bytes; the buffer is empty afterwards, also after a failure.
    bool drain(const SystemCalls& sys);
    bool put(const SystemCalls& sys, const void* data, std::size_t n);
    // text_gets, and text_line when nul_ends.
    char* gets(char* buffer, int size, bool nul_ends);
    // Passes on the outcome of a write, flush, sync or close; after a failure the pending writes are
    // dropped, as a failing disk loses what had not reached it.
    bool kept(bool ok);

    detail::Descriptor file_;
    std::unique_ptr<std::uint8_t[]> buffer_;
    long position_ = 0;
    long start_ = 0;
    long held_ = 0;
    bool writing_ = false;
    bool readable_ = false;
    bool writable_ = false;
    bool appending_ = false;
    bool eof_ = false;
};

int StreamFile::getc() {
    int c = EOF;
    file_.run(Op::read, [&](const SystemCalls& sys) {
        if (buffered_byte()) {
            c = buffer_[static_cast<std::size_t>(position_++ - start_)];
            return true;
        }
        return take(sys, c);
    });
    return c;
}

}  // namespace plat
