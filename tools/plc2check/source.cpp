/*
 * Serves bytes by position from a paged file or a caller's buffer. read_at settles range and
 * emptiness before a subclass's fetch runs, and makes the first fetch failure permanent.
 * SequentialReader keeps one chunk of a source and refills it when its bytes are used up.
 */
#include "tools/plc2check/source.h"

#include <cstring>
#include <limits>

namespace p2check {

bool Source::read_at(std::uint64_t offset, std::span<std::uint8_t> out) {
    if (failed_) return false;
    // Subtracting from size_, not adding to offset, keeps a huge offset from wrapping round.
    if (offset > size_ || out.size() > size_ - offset) return false;
    if (out.empty()) return true;
    if (!fetch(offset, out)) {
        failed_ = true;
        return false;
    }
    return true;
}

FileSource::FileSource(const std::string& path) : file_(plat::PagedFile::open(path, plat::Mode::read)) {
    if (!file_) return;
    long size = file_.size();
    if (size < 0) return;
    size_ = static_cast<std::uint64_t>(size);
    open_ = true;
}

bool FileSource::fetch(std::uint64_t offset, std::span<std::uint8_t> out) {
    if (!open_ || offset > static_cast<std::uint64_t>(std::numeric_limits<long>::max())) return false;
    return file_.read_at(static_cast<long>(offset), out.data(), out.size()) == out.size();
}

bool MemorySource::fetch(std::uint64_t offset, std::span<std::uint8_t> out) {
    std::memcpy(out.data(), bytes_.data() + offset, out.size());
    return true;
}

bool SequentialReader::refill() {
    // With end_ zeroed next, repeated calls after the end leave base_ where it is.
    base_ += end_;
    at_ = end_ = 0;
    if (base_ >= source_.size()) return false;
    std::uint64_t left = source_.size() - base_;
    std::size_t n = left < sizeof buffer_ ? static_cast<std::size_t>(left) : sizeof buffer_;
    if (!source_.read_at(base_, std::span<std::uint8_t>(buffer_, n))) return false;
    end_ = n;
    return true;
}

}  // namespace p2check
