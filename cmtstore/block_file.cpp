#include "cmtstore/block_file.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>
#include <new>

namespace {

CmtBufferSize g_buffer_size = kCmtDefaultBuffer;

}  // namespace

void cmt_set_buffer_size(CmtBufferSize size) {
    g_buffer_size = {std::max<std::size_t>(size.slot_bytes, 1), std::max<std::size_t>(size.slots, 1)};
}

CmtBufferSize cmt_buffer_size() { return g_buffer_size; }

CmtBlockFile CmtBlockFile::open(const std::string& path, plat::Mode mode) {
    CmtBlockFile f;
    f.file_ = plat::PagedFile::open(path, mode);
    if (!f.file_) return f;
    f.slot_bytes_ = g_buffer_size.slot_bytes;
    f.slot_count_ = g_buffer_size.slots;
    if (mode == plat::Mode::create) f.disk_size_ = 0;
    return f;
}

bool CmtBlockFile::have_buffer() {
    if (buffer_) return true;
    if (no_buffer_) return false;
    if (slot_bytes_ == 0 || slot_count_ > SIZE_MAX / slot_bytes_ || slot_bytes_ * slot_count_ > LONG_MAX) {
        no_buffer_ = true;
        return false;
    }
    buffer_.reset(new (std::nothrow) std::uint8_t[slot_bytes_ * slot_count_]);
    slots_.reset(new (std::nothrow) Slot[slot_count_]);
    if (!buffer_ || !slots_) {
        buffer_.reset();
        slots_.reset();
        no_buffer_ = true;
        return false;
    }
    return true;
}

long CmtBlockFile::pending_end() const {
    long end = 0;
    if (!slots_) return end;
    for (std::size_t i = 0; i < slot_count_; ++i) {
        const Slot& s = slots_[i];
        if (s.dirty()) end = std::max(end, chunk_start(s.chunk) + static_cast<long>(s.dirty_hi));
    }
    return end;
}

void CmtBlockFile::drop_all() {
    if (!slots_) return;
    for (std::size_t i = 0; i < slot_count_; ++i) {
        if (slots_[i].dirty()) lost_ = true;
        slots_[i] = Slot{};
    }
}

bool CmtBlockFile::load(long chunk) {
    const std::size_t index = slot_of(chunk);
    Slot& s = slots_[index];
    s = Slot{};
    std::uint8_t* bytes = bytes_of(index);
    const long start = chunk_start(chunk);
    std::size_t got = 0;
    if (disk_size_ < 0 || start < disk_size_) {
        const bool failed_before = file_.error();
        got = file_.read_at(start, bytes, slot_bytes_);
        if (got < slot_bytes_) {
            if (file_.error()) {
                if (!failed_before) disk_size_ = -1;
                return false;
            }
            disk_size_ = start + static_cast<long>(got);
        }
    }
    // Past the end of the file a chunk holds zeros: what a gap left by a later write reads as.
    std::memset(bytes + got, 0, slot_bytes_ - got);
    s.chunk = chunk;
    s.valid = got;
    return true;
}

bool CmtBlockFile::write_back(std::size_t index) {
    std::size_t first = index, last = index;
    // Written chunks that follow each other stand in slots that follow each other: one write. The
    // bytes between their written parts are what the file holds there, or zeros where it ends.
    while (first > 0 && slots_[first - 1].dirty() && slots_[first - 1].chunk + 1 == slots_[first].chunk) --first;
    while (last + 1 < slot_count_ && slots_[last + 1].dirty() && slots_[last + 1].chunk == slots_[last].chunk + 1)
        ++last;
    const long from = chunk_start(slots_[first].chunk) + static_cast<long>(slots_[first].dirty_lo);
    const long to = chunk_start(slots_[last].chunk) + static_cast<long>(slots_[last].dirty_hi);
    const bool ok = file_.write_at(from, bytes_of(first) + slots_[first].dirty_lo, static_cast<std::size_t>(to - from));
    for (std::size_t i = first; i <= last; ++i) slots_[i].dirty_lo = slots_[i].dirty_hi = 0;
    if (!ok) {
        // What could not be written is lost, and the file may hold part of it: nothing buffered
        // can be trusted any more.
        lost_ = true;
        disk_size_ = -1;
        drop_all();
        return false;
    }
    if (disk_size_ >= 0) disk_size_ = std::max(disk_size_, to);
    return true;
}

bool CmtBlockFile::write_back_all() {
    if (!slots_) return true;
    // In file order: the lowest written chunk first.
    for (;;) {
        std::size_t pick = slot_count_;
        for (std::size_t i = 0; i < slot_count_; ++i)
            if (slots_[i].dirty() && (pick == slot_count_ || slots_[i].chunk < slots_[pick].chunk)) pick = i;
        if (pick == slot_count_) return true;
        if (!write_back(pick)) return false;
    }
}

void CmtBlockFile::update_from(long offset, const std::uint8_t* data, std::size_t n) {
    if (!slots_) return;
    pieces(offset, n, [&](const Piece& p) {
        Slot& s = slots_[p.slot];
        if (s.chunk == p.chunk) {
            std::memcpy(bytes_of(p.slot) + p.in, data + p.done, p.take);
            s.valid = std::max(s.valid, p.in + p.take);
        }
        return true;
    });
}

std::size_t CmtBlockFile::read_file(long offset, std::uint8_t* out, std::size_t n) {
    const bool failed_before = file_.error();
    std::size_t got = file_.read_at(offset, out, n);
    if (got < n && (!file_.error() || failed_before)) {
        // The file ends here, but bytes still to be written lie further on: zeros stand between.
        const long from = offset + static_cast<long>(got);
        const long end = pending_end();
        if (end > from) {
            const std::size_t zeros = std::min(n - got, static_cast<std::size_t>(end - from));
            std::memset(out + got, 0, zeros);
            got += zeros;
        }
    }
    return got;
}

std::size_t CmtBlockFile::read_at(long offset, void* buffer, std::size_t n) {
    if (offset < 0 || !have_buffer()) return file_.read_at(offset, buffer, n);
    auto* out = static_cast<std::uint8_t*>(buffer);
    std::size_t count = 0;
    pieces(offset, n, [&](const Piece& p) {
        Slot& s = slots_[p.slot];
        // A read never writes back: a chunk whose slot holds written bytes of another is read
        // from the file around the buffer.
        if (s.chunk != p.chunk && !s.dirty() && !load(p.chunk)) return false;
        std::size_t have = 0;
        if (s.chunk == p.chunk) {
            have = s.valid > p.in ? std::min(p.take, s.valid - p.in) : 0;
            std::memcpy(out + p.done, bytes_of(p.slot) + p.in, have);
        }
        count += have;
        if (have == p.take) return true;
        const std::size_t got = read_file(p.at + static_cast<long>(have), out + p.done + have, p.take - have);
        count += got;
        return got == p.take - have;
    });
    return count;
}

bool CmtBlockFile::write_at(long offset, const void* buffer, std::size_t n) {
    const auto* data = static_cast<const std::uint8_t*>(buffer);
    if (offset < 0 || !have_buffer()) {
        const bool ok = file_.write_at(offset, data, n);
        if (!ok) disk_size_ = -1;
        else if (disk_size_ >= 0) disk_size_ = std::max(disk_size_, offset + static_cast<long>(n));
        return ok;
    }
    return pieces(offset, n, [&](const Piece& p) {
        Slot& s = slots_[p.slot];
        if (s.chunk != p.chunk) {
            if (s.dirty() && !write_back(p.slot)) return false;
            if (p.take == slot_bytes_) {
                s = Slot{};  // the whole chunk is written: nothing of it needs reading
                s.chunk = p.chunk;
            } else if (!load(p.chunk)) {
                return false;
            }
        }
        std::memcpy(bytes_of(p.slot) + p.in, data + p.done, p.take);
        s.dirty_lo = s.dirty() ? std::min(s.dirty_lo, p.in) : p.in;
        s.dirty_hi = std::max(s.dirty_hi, p.in + p.take);
        s.valid = std::max(s.valid, p.in + p.take);
        return true;
    });
}

bool CmtBlockFile::seek(long offset, plat::Whence whence) {
    if (whence != plat::Whence::end) {
        long target = -1;
        const long base = whence == plat::Whence::cur ? position_ : 0;
        if (offset < 0 ? base >= -offset : base <= LONG_MAX - offset) target = base + offset;
        if (!file_.seek(target)) return false;  // a target of -1 is refused there
        position_ = target;
        return true;
    }
    const long length = size();
    if (length < 0) return false;
    if (offset < 0 ? length < -offset : length > LONG_MAX - offset) {
        errno = EINVAL;
        return false;
    }
    position_ = length + offset;
    return true;
}

long CmtBlockFile::tell() { return file_.tell() < 0 ? -1 : position_; }

long CmtBlockFile::size() {
    const long length = file_.size();
    return length < 0 ? -1 : std::max(length, pending_end());
}

std::size_t CmtBlockFile::read(void* buffer, std::size_t n) {
    auto* out = static_cast<std::uint8_t*>(buffer);
    const bool failed_before = file_.error();
    std::size_t got = file_.read_at(position_, out, n);
    if (got < n && file_.error() && !failed_before) {
        position_ += static_cast<long>(got);
        return got;
    }
    if (got < n) {
        // The file ends early; what the buffer still has to write may go on further.
        const long end = pending_end();
        const long from = position_ + static_cast<long>(got);
        if (end > from) {
            const std::size_t more = std::min(n - got, static_cast<std::size_t>(end - from));
            std::memset(out + got, 0, more);
            got += more;
        }
    }
    // Over what the file holds go the bytes the buffer holds, which are as new or newer.
    if (slots_) {
        pieces(position_, got, [&](const Piece& p) {
            const Slot& s = slots_[p.slot];
            if (s.chunk == p.chunk && s.valid > p.in)
                std::memcpy(out + p.done, bytes_of(p.slot) + p.in, std::min(p.take, s.valid - p.in));
            return true;
        });
    }
    position_ += static_cast<long>(got);
    return got;
}

bool CmtBlockFile::write(const void* buffer, std::size_t n) {
    const auto* data = static_cast<const std::uint8_t*>(buffer);
    // The blocks reach the file before what describes them (directory, FAT, header), in the order
    // the store wrote them.
    if (!write_back_all()) return false;
    if (!file_.write_at(position_, data, n)) {
        // The file may hold part of the bytes: what the buffer holds of them can no longer be told
        // apart from the file.
        disk_size_ = -1;
        drop_all();
        return false;
    }
    update_from(position_, data, n);
    position_ += static_cast<long>(n);
    if (disk_size_ >= 0) disk_size_ = std::max(disk_size_, position_);
    return true;
}

bool CmtBlockFile::flush() { return write_back_all() && file_.flush(); }

bool CmtBlockFile::truncate(long length) {
    if (!write_back_all()) return false;
    drop_all();  // nothing is left to write: only what was read is dropped
    const bool ok = file_.truncate(length);
    disk_size_ = ok ? length : -1;
    return ok;
}

bool CmtBlockFile::close() {
    if (!file_.is_open()) return false;
    bool ok = write_back_all();
    if (!file_.close()) ok = false;
    if (lost_) ok = false;
    *this = CmtBlockFile();
    return ok;
}
