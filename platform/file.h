// Files, as the programs see them: one seam between the formats and the operating system.
//
// Every file operation of the suite goes through this layer, so that a test can make any one of them
// fail (platform/fault.h). Files are always opened untranslated; text reading is done with
// text_getc/text_gets, which deliver a CR LF as one '\n' while tell() and seek() keep the offsets of the
// stored bytes. Offsets are byte offsets from the start of the file. A file open for reading and writing
// needs a seek between a read and a write, in either order, as any C stream does.
#pragma once

#include <cstddef>
#include <cstdio>
#include <string>
#include <string_view>

namespace plat {

enum class Mode {
    read,    // existing file, reading only
    create,  // create or truncate, reading and writing
    update,  // existing file, reading and writing
    append,  // create if missing, every write goes to the end
};

enum class Whence { set, cur, end };

// Owns one open file. Move-only; the destructor closes a file still open without reporting the
// outcome, so a writer calls close() (or replace_file) and checks it.
class File {
public:
    File() = default;
    ~File();
    File(File&& other) noexcept;
    File& operator=(File&& other) noexcept;
    File(const File&) = delete;
    File& operator=(const File&) = delete;

    // An unopened File (is_open() false) when the file cannot be opened.
    static File open(const std::string& path, Mode mode);

    bool is_open() const { return fp_ != nullptr; }
    explicit operator bool() const { return is_open(); }

    // Reads up to n bytes; returns the count read, fewer at the end of the file or on a failure.
    std::size_t read(void* buffer, std::size_t n);
    // True only when all n bytes were accepted.
    bool write(const void* buffer, std::size_t n);
    bool write(std::string_view text) { return write(text.data(), text.size()); }
    // Formatted write; true only when the whole text was accepted.
    bool printf(const char* format, ...) __attribute__((format(printf, 2, 3)));

    // Next byte (0..255), or EOF at the end of the file or on a failure.
    int getc();
    // Pushes one byte back for the next read (at most one is guaranteed).
    bool ungetc(int c);
    // As getc, but a CR followed by LF arrives as one '\n'.
    int text_getc();
    // As fgets on a text-mode stream: reads at most size - 1 characters, stops after a '\n' (a CR LF
    // counts as one '\n'), terminates the text. Returns nullptr when nothing was read.
    char* text_gets(char* buffer, int size);

    // Positioned transfers of n bytes at byte `offset` in one step (no seek), leaving the stream's
    // position alone; for files whose stream holds no buffered data (made unbuffered through
    // stream()). Each counts as one read (write) in the fault seam. read_at returns the count read.
    std::size_t read_at(long offset, void* buffer, std::size_t n);
    bool write_at(long offset, const void* buffer, std::size_t n);

    bool seek(long offset, Whence whence = Whence::set);
    // Current byte offset, or -1 on failure.
    long tell();
    // Length of the file in bytes, or -1; the position is left unchanged.
    long size();

    bool eof() const;
    bool error() const;

    // Hands buffered writes to the operating system.
    bool flush();
    // Flushes, then puts the file's data on the disk (fsync).
    bool sync();
    // Flushes, cuts the file to `length` bytes and commits the new size to the disk.
    bool truncate(long length);
    // Flushes and closes; true only when both succeeded. The File is unopened afterwards either way.
    bool close();

    // The underlying stream, for code that must hand it to the C library. Bypasses the fault seam.
    std::FILE* stream() { return fp_; }

private:
    explicit File(std::FILE* fp) : fp_(fp) {}
    std::FILE* fp_ = nullptr;
    bool failed_ = false;  // a faulted or failed operation, as ferror would report it
};

bool file_exists(const std::string& path);
// True when both names exist and name one file (the same device and inode, through links too).
bool same_file(const std::string& a, const std::string& b);
// Deletes a file; true when it is gone because of this call.
bool remove_file(const std::string& path);
// Renames `from` to `to`, replacing `to` in one step when it exists.
bool rename_file(const std::string& from, const std::string& to);
// Puts the finished file `path`, open as `file`, in the place of `target` in one step: syncs and
// closes `file`, then renames `path` over `target`. On failure `target` is untouched; `file` is closed
// in every case and `path` is left for the caller to remove.
bool replace_file(File& file, const std::string& path, const std::string& target);

}  // namespace plat
