// Where plc2check reads a file's bytes from: the file itself, opened read-only, or a buffer in memory
// (the tests and the fuzz target). Every check reads through this one type, by position.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

#include "platform/paged_file.h"

namespace p2check {

class Source {
public:
    virtual ~Source() = default;

    // Length in bytes.
    std::uint64_t size() const { return size_; }
    // Copies out.size() bytes from `offset`. False when they cannot all be had: a range past the end,
    // or a failed read (failed() is then true and stays true).
    bool read_at(std::uint64_t offset, std::span<std::uint8_t> out);
    // A read failed for another reason than the end of the file: the check cannot be completed.
    bool failed() const { return failed_; }

protected:
    // Reads out.size() bytes at `offset`, which lies inside the file with all of them.
    virtual bool fetch(std::uint64_t offset, std::span<std::uint8_t> out) = 0;
    std::uint64_t size_ = 0;

private:
    bool failed_ = false;
};

// The bytes of a file, through the platform layer. The file is opened for reading only.
class FileSource final : public Source {
public:
    // is_open() is false when the file cannot be opened or its size cannot be had.
    explicit FileSource(const std::string& path);
    bool is_open() const { return open_; }

private:
    bool fetch(std::uint64_t offset, std::span<std::uint8_t> out) override;
    plat::PagedFile file_;
    bool open_ = false;
};

// Bytes held by the caller, who keeps them alive while the source is used.
class MemorySource final : public Source {
public:
    explicit MemorySource(std::span<const std::uint8_t> bytes) : bytes_(bytes) { size_ = bytes.size(); }

private:
    bool fetch(std::uint64_t offset, std::span<std::uint8_t> out) override;
    std::span<const std::uint8_t> bytes_;
};

// Reads a source from its start in chunks, for the checks that pass over a whole file.
class SequentialReader {
public:
    explicit SequentialReader(Source& source) : source_(source) {}
    // Next byte, or -1 at the end of the file or after a failed read (source.failed() tells which).
    int next() {
        if (at_ == end_ && !refill()) return -1;
        return buffer_[at_++];
    }
    // The byte next() would return, left in place; -1 as for next().
    int peek() {
        if (at_ == end_ && !refill()) return -1;
        return buffer_[at_];
    }
    // Offset of the byte that next() returns next.
    std::uint64_t offset() const { return base_ + at_; }

private:
    bool refill();
    Source& source_;
    std::uint8_t buffer_[65536];
    std::size_t at_ = 0, end_ = 0;
    std::uint64_t base_ = 0;
};

}  // namespace p2check
