// The file of an open rung comment store, with one buffer of its own that holds the blocks a run
// reads and writes.
//
// The buffer is one fixed allocation (the budget) cut into equal slots; the file is cut into chunks
// of the slot's size, and chunk c can stand only in slot c % slots. A comment's blocks are read by
// loading the chunks that hold them (one read each), and written into their chunks, which reach the
// file only when their slot is needed for another chunk, at flush(), truncate() and close(): runs
// of written chunks that follow each other go out in one write. A read never writes back: a chunk
// whose slot holds another's written bytes is read from the file around the buffer. What the file
// holds at the end is byte for byte what writing every block straight to the file gives. The
// buffer is allocated at its first use; without memory for it every transfer goes to the file.
//
// read_at and write_at are these buffered transfers; they take their offset and need no seek.
// seek, tell, read and write (the header, the FAT and the directory) go straight to the file as
// before, one call of the fault seam each, and see and keep up to date what the buffer holds; a
// write first writes back the whole buffer, so that blocks reach the file before what describes
// them. A write-back that fails fails the call that made it (a write_at, a write, flush, truncate
// or close); what it had to write is lost, as on a failing disk.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "platform/open_mode.h"
#include "platform/paged_file.h"

// Size of the buffer of each open store: slots of `slot_bytes`, `slots` of them.
struct CmtBufferSize {
    std::size_t slot_bytes;
    std::size_t slots;
};
// 4 MiB: a store of 128-byte blocks fits whole, whatever its size.
inline constexpr CmtBufferSize kCmtDefaultBuffer{64 * 1024, 64};

// The size that stores opened from now on get (tests make it small); both numbers at least 1.
void cmt_set_buffer_size(CmtBufferSize size);
CmtBufferSize cmt_buffer_size();

// Move-only; the destructor closes a file still open without writing what the buffer still holds.
class CmtBlockFile {
public:
    CmtBlockFile() = default;
    CmtBlockFile(CmtBlockFile&&) noexcept = default;
    CmtBlockFile& operator=(CmtBlockFile&&) noexcept = default;

    // Modes read, create and update (platform/paged_file.h); unopened when the file cannot be opened.
    static CmtBlockFile open(const std::string& path, plat::Mode mode);

    bool is_open() const { return file_.is_open(); }
    explicit operator bool() const { return is_open(); }

    // Buffered: n bytes at `offset`; returns the count read, fewer at the end of the file or on a
    // failure (error() then tells which).
    std::size_t read_at(long offset, void* buffer, std::size_t n);
    // Buffered: n bytes at `offset`; false when a write-back or a read this needed failed.
    bool write_at(long offset, const void* buffer, std::size_t n);

    // Straight to the file at the kept position, as plat::PagedFile. The length seen by a seek from
    // the end and by size() counts the bytes the buffer still holds.
    bool seek(long offset, plat::Whence whence = plat::Whence::set);
    long tell();
    std::size_t read(void* buffer, std::size_t n);
    bool write(const void* buffer, std::size_t n);
    long size();

    // A call failed (or was faulted) since the file was opened.
    bool error() const { return file_.error() || lost_; }

    // Writes back what the buffer holds, then as plat::PagedFile.
    bool flush();
    // Writes back, cuts the file to `length` bytes and commits the new size to the disk.
    bool truncate(long length);
    // Writes back and closes; true only when all of it succeeded and no call failed before.
    bool close();

private:
    struct Slot {
        long chunk = -1;         // the chunk held, -1 for none
        std::size_t valid = 0;   // bytes from the chunk's start that hold what the file holds there
        std::size_t dirty_lo = 0, dirty_hi = 0;  // bytes written since the last write-back
        bool dirty() const { return dirty_hi > dirty_lo; }
    };

    // The part of a transfer that falls in one chunk: file offset `at`, `in` bytes into the chunk,
    // `take` bytes long, `done` bytes into the transfer.
    struct Piece {
        long at;
        long chunk;
        std::size_t slot, in, take, done;
    };
    // Calls visit(piece) for the pieces of [offset, offset + n) in order while it returns true;
    // false when it stopped early.
    template <class Visit>
    bool pieces(long offset, std::size_t n, Visit visit) {
        for (std::size_t done = 0; done < n;) {
            const long at = offset + static_cast<long>(done);
            const long chunk = at / static_cast<long>(slot_bytes_);
            const auto in = static_cast<std::size_t>(at - chunk_start(chunk));
            const std::size_t take = std::min(n - done, slot_bytes_ - in);
            if (!visit(Piece{at, chunk, slot_of(chunk), in, take, done})) return false;
            done += take;
        }
        return true;
    }

    long chunk_start(long chunk) const { return chunk * static_cast<long>(slot_bytes_); }
    std::size_t slot_of(long chunk) const { return static_cast<std::size_t>(chunk) % slot_count_; }
    std::uint8_t* bytes_of(std::size_t slot) { return buffer_.get() + slot * slot_bytes_; }
    // Allocates the buffer on first use; false (and everything goes straight to the file) without
    // memory for it.
    bool have_buffer();
    // Reads chunk `chunk` into its slot (which holds nothing written); false when the read failed.
    bool load(long chunk);
    // Writes back the run of written slots that holds `slot`; false when the write failed.
    bool write_back(std::size_t slot);
    bool write_back_all();
    // Empties every slot; written bytes dropped so count as lost.
    void drop_all();
    // Copies the bytes of [offset, offset + n) that the buffer holds over `data` (a straight write).
    void update_from(long offset, const std::uint8_t* data, std::size_t n);
    // Reads [offset, offset + n) of chunk `chunk` straight from the file; a read that ends early
    // before the end of what the buffer still has to write gives the zeros that stand there.
    std::size_t read_file(long offset, std::uint8_t* out, std::size_t n);
    // The end of the bytes written into the buffer and not yet written back (0 for none).
    long pending_end() const;

    plat::PagedFile file_;
    std::unique_ptr<std::uint8_t[]> buffer_;
    std::unique_ptr<Slot[]> slots_;
    std::size_t slot_bytes_ = 0;
    std::size_t slot_count_ = 0;
    bool no_buffer_ = false;  // the buffer could not be allocated
    long disk_size_ = -1;     // the file's length on the disk when known, else -1
    long position_ = 0;
    bool lost_ = false;       // a write-back failed
};
