// The page cache of an open index file: copies of its node pages, so that a page is read from the
// file once while it stays cached and a page written is held (dirty) until it is evicted or the file
// is closed.
//
// - Budget: all open index files together hold at most ix_cache_budget() bytes of pages; one file's
//   cache takes the budget that stood when it was opened as its own bound and grows in chunks as it
//   fills. A budget of less than one page caches nothing: every transfer goes to the file at once.
// - Eviction: when a page written needs a slot and none is free, a batch of the pages used least
//   recently (a clock over the slots) leaves the cache; its dirty pages are written first, in page
//   order, each run of consecutive pages in one write. A page read takes only a free or a clean
//   slot, so reading never writes; when there is none, the page is not kept.
// - Write-back (ix_close): every dirty page, in page order, runs in one write each.
// A failed write leaves the pages it should have written cached and dirty; the pages are the file's
// content as far as the index is concerned, so a later write-back may still put them on the disk.
//
// What reaches the file is what write-through would have left there: each page's last content.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

#include "btree/index.h"
#include "platform/paged_file.h"

namespace ix {

// The byte offset of page `page` in the index file.
inline long page_offset(std::uint32_t page) { return static_cast<long>(page) * static_cast<long>(IX_PAGE_SIZE); }

class PageCache {
public:
    PageCache() = default;
    PageCache(const PageCache&) = delete;
    PageCache& operator=(const PageCache&) = delete;
    ~PageCache() { release(); }

    // Empties the cache (without writing) and bounds it to `capacity` pages from now on.
    void reset(std::size_t capacity);
    // Empties the cache without writing and gives its memory back.
    void release();

    // Copies page `page` into `data` (IX_PAGE_SIZE bytes) when the cache holds it: true; else false.
    bool copy_out(std::uint32_t page, std::uint8_t* data);
    // Keeps a copy of page `page` as read from the file, when a free or clean slot can be had; never
    // writes.
    void keep(std::uint32_t page, const std::uint8_t* data);
    // Writes `count` consecutive pages from `first` (>= 1). A cached page takes the new bytes and
    // becomes dirty; a page that cannot be kept (no budget, no memory) goes to the file at once.
    // False when a write to the file failed: the eviction that was to make room, or the page itself.
    bool write(plat::PagedFile& file, std::uint32_t first, const std::uint8_t* data, std::size_t count);
    // Writes every dirty page in page order; stops at the first write that fails (false).
    bool write_back(plat::PagedFile& file);

private:
    static constexpr std::uint32_t kNone = 0xFFFFFFFFu;

    std::uint8_t* bytes_of(std::uint32_t slot) const;
    std::size_t home(std::uint32_t page) const;
    std::uint32_t lookup(std::uint32_t page) const;
    void insert(std::uint32_t page, std::uint32_t slot);
    void erase(std::uint32_t page);
    bool set_up();
    bool grow();
    std::uint32_t free_slot();
    std::uint32_t next_unreferenced(std::uint8_t skip, std::size_t& steps);
    std::uint32_t clean_victim();
    bool evict_batch(plat::PagedFile& file);
    bool write_runs(plat::PagedFile& file, std::uint32_t* slots, std::size_t n, std::size_t& written);
    void drop(std::uint32_t slot);

    std::size_t capacity_ = 0;  // most slots
    std::size_t grown_ = 0;     // slots with memory
    std::size_t used_ = 0;      // slots holding a page
    bool broken_ = false;       // the tables could not be had: nothing is cached
    // Per slot: the page it holds (0: none) and its flags.
    std::unique_ptr<std::uint32_t[]> page_;
    std::unique_ptr<std::uint8_t[]> flags_;
    // Page bytes, in chunks of kChunkPages slots.
    std::unique_ptr<std::unique_ptr<std::uint8_t[]>[]> chunks_;
    // Open addressing from page number to slot; kNone marks an empty cell.
    std::unique_ptr<std::uint32_t[]> table_;
    int table_bits_ = 0;  // the table has 2^table_bits_ cells
    // Slots with memory that hold no page.
    std::unique_ptr<std::uint32_t[]> free_;
    std::size_t free_count_ = 0;
    std::size_t hand_ = 0;  // the clock's hand
    // A run of consecutive dirty pages is gathered here for its one write.
    std::unique_ptr<std::uint8_t[]> run_;
};

}  // namespace ix
