#include "btree/page_cache.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <new>

#include "btree/index.h"

namespace {

// Slots get their page memory this many at a time, as the cache fills.
constexpr std::size_t kChunkPages = 64;
// The longest run of consecutive pages gathered for one write (64 KiB).
constexpr std::size_t kRunPages = 128;
// The most pages one write of the library moves: a new right node and a new root beside it.
constexpr std::size_t kMaxPagesPerWrite = 2;
// Of the pages in use, the share that one eviction frees (at least one page).
constexpr std::size_t kEvictShare = 16;

constexpr std::uint8_t kDirty = 1;       // newer than the file
constexpr std::uint8_t kReferenced = 2;  // used since the clock's hand last passed
constexpr std::uint8_t kPinned = 4;      // taken by the write in progress: no victim

std::size_t budget_bytes = IX_CACHE_BYTES;
// Pages with memory in the caches of all open index files.
std::size_t pages_held = 0;

}  // namespace

std::size_t ix_cache_budget() { return budget_bytes; }
void ix_set_cache_budget(std::size_t bytes) { budget_bytes = bytes; }

namespace ix {

void PageCache::release() {
    pages_held -= std::min(pages_held, grown_);
    page_.reset();
    flags_.reset();
    chunks_.reset();
    table_.reset();
    free_.reset();
    run_.reset();
    capacity_ = grown_ = used_ = free_count_ = hand_ = 0;
    table_bits_ = 0;
    broken_ = false;
}

void PageCache::reset(std::size_t capacity) {
    release();
    capacity_ = capacity;
}

std::uint8_t* PageCache::bytes_of(std::uint32_t slot) const {
    return chunks_[slot / kChunkPages].get() + (slot % kChunkPages) * IX_PAGE_SIZE;
}

std::size_t PageCache::home(std::uint32_t page) const {
    return static_cast<std::size_t>((page * 2654435761u) >> (32 - table_bits_));
}

std::uint32_t PageCache::lookup(std::uint32_t page) const {
    if (!table_) return kNone;
    const std::size_t mask = (std::size_t{1} << table_bits_) - 1;
    for (std::size_t i = home(page);; i = (i + 1) & mask) {
        std::uint32_t slot = table_[i];
        if (slot == kNone || page_[slot] == page) return slot;
    }
}

void PageCache::insert(std::uint32_t page, std::uint32_t slot) {
    const std::size_t mask = (std::size_t{1} << table_bits_) - 1;
    std::size_t i = home(page);
    while (table_[i] != kNone) i = (i + 1) & mask;
    table_[i] = slot;
}

void PageCache::erase(std::uint32_t page) {
    const std::size_t mask = (std::size_t{1} << table_bits_) - 1;
    std::size_t i = home(page);
    while (page_[table_[i]] != page) i = (i + 1) & mask;
    // Later cells of the probe sequence move into the hole when their home does not lie after it.
    for (std::size_t j = (i + 1) & mask; table_[j] != kNone; j = (j + 1) & mask) {
        std::size_t k = home(page_[table_[j]]);
        bool stays = i <= j ? (i < k && k <= j) : (i < k || k <= j);
        if (stays) continue;
        table_[i] = table_[j];
        i = j;
    }
    table_[i] = kNone;
}

// The tables for `capacity_` slots; the page memory comes later, chunk by chunk. The table has at
// least twice as many cells as there are slots, so probe sequences stay short.
bool PageCache::set_up() {
    if (page_) return true;
    if (broken_ || capacity_ == 0) return false;
    table_bits_ = 1;
    while ((std::size_t{1} << table_bits_) < 2 * capacity_) ++table_bits_;
    const std::size_t cells = std::size_t{1} << table_bits_;
    page_.reset(new (std::nothrow) std::uint32_t[capacity_]());
    flags_.reset(new (std::nothrow) std::uint8_t[capacity_]());
    free_.reset(new (std::nothrow) std::uint32_t[capacity_]);
    chunks_.reset(new (std::nothrow) std::unique_ptr<std::uint8_t[]>[(capacity_ + kChunkPages - 1) / kChunkPages]);
    table_.reset(new (std::nothrow) std::uint32_t[cells]);
    if (!page_ || !flags_ || !free_ || !chunks_ || !table_) {
        std::size_t capacity = capacity_;
        release();
        capacity_ = capacity;
        broken_ = true;
        return false;
    }
    std::fill(table_.get(), table_.get() + cells, kNone);
    return true;
}

// One more chunk of slots, within this cache's bound and the budget of all caches together.
bool PageCache::grow() {
    if (!set_up() || grown_ >= capacity_) return false;
    const std::size_t n = std::min(kChunkPages, capacity_ - grown_);
    if (pages_held + n > budget_bytes / IX_PAGE_SIZE) return false;
    std::unique_ptr<std::uint8_t[]>& chunk = chunks_[grown_ / kChunkPages];
    chunk.reset(new (std::nothrow) std::uint8_t[n * IX_PAGE_SIZE]);
    if (!chunk) return false;
    for (std::size_t k = 0; k < n; ++k) free_[free_count_++] = static_cast<std::uint32_t>(grown_ + n - 1 - k);
    grown_ += n;
    pages_held += n;
    return true;
}

std::uint32_t PageCache::free_slot() {
    if (free_count_ == 0 && !grow()) return kNone;
    return free_[--free_count_];
}

void PageCache::drop(std::uint32_t slot) {
    erase(page_[slot]);
    page_[slot] = 0;
    flags_[slot] = 0;
    --used_;
}

// Moves the clock's hand on to the next slot in use whose flags hold none of `skip` and that was not
// used since the hand last passed it (the slots that were lose that mark on the way). kNone once
// `steps`, counted over the calls of one search, reaches two sweeps of the slots.
std::uint32_t PageCache::next_unreferenced(std::uint8_t skip, std::size_t& steps) {
    while (steps < 2 * grown_) {
        ++steps;
        auto slot = static_cast<std::uint32_t>(hand_);
        hand_ = (hand_ + 1) % grown_;
        if (page_[slot] == 0 || (flags_[slot] & skip) != 0) continue;
        if ((flags_[slot] & kReferenced) != 0) {
            flags_[slot] &= static_cast<std::uint8_t>(~kReferenced);
            continue;
        }
        return slot;
    }
    return kNone;
}

// A clean page that the clock passes unreferenced leaves the cache; its slot is returned (kNone when
// a sweep found none).
std::uint32_t PageCache::clean_victim() {
    if (used_ == 0) return kNone;
    std::size_t steps = 0;
    const std::uint32_t slot = next_unreferenced(kDirty | kPinned, steps);
    if (slot != kNone) drop(slot);
    return slot;
}

// Writes the dirty pages of `slots` (sorted by page), runs of consecutive pages in one write each,
// and marks them clean. `written` receives how many of them reached the file: all (true), or those
// before the run whose write failed (false).
bool PageCache::write_runs(plat::PagedFile& file, std::uint32_t* slots, std::size_t n, std::size_t& written) {
    written = 0;
    while (written < n) {
        std::size_t end = written + 1;
        while (end < n && end - written < kRunPages && page_[slots[end]] == page_[slots[end - 1]] + 1) ++end;
        if (end - written > 1 && !run_) run_.reset(new (std::nothrow) std::uint8_t[kRunPages * IX_PAGE_SIZE]);
        if (end - written > 1 && !run_) end = written + 1;  // without the run buffer: page by page
        const std::uint32_t first = page_[slots[written]];
        bool ok = false;
        if (end - written == 1) {
            ok = file.write_at(page_offset(first), bytes_of(slots[written]), IX_PAGE_SIZE);
        } else {
            for (std::size_t k = written; k < end; ++k)
                std::memcpy(run_.get() + (k - written) * IX_PAGE_SIZE, bytes_of(slots[k]), IX_PAGE_SIZE);
            ok = file.write_at(page_offset(first), run_.get(), (end - written) * IX_PAGE_SIZE);
        }
        if (!ok) return false;
        for (std::size_t k = written; k < end; ++k) flags_[slots[k]] &= static_cast<std::uint8_t>(~kDirty);
        written = end;
    }
    return true;
}

// Frees a batch of the slots the clock passes unreferenced: the dirty ones are written first, in page
// order. The victims are gathered in the free list, which is empty when an eviction is needed. When a
// write fails, the pages it and the later runs should have written stay cached; the others are freed.
bool PageCache::evict_batch(plat::PagedFile& file) {
    if (used_ == 0 || free_count_ != 0) return true;
    const std::size_t batch = std::max<std::size_t>(1, used_ / kEvictShare);
    std::uint32_t* victims = free_.get();
    std::size_t n = 0;
    std::size_t steps = 0;
    while (n < batch) {
        const std::uint32_t slot = next_unreferenced(kPinned, steps);
        if (slot == kNone) break;
        flags_[slot] |= kPinned;  // the hand may come round to it again
        victims[n++] = slot;
    }
    // Dirty victims first, each part in page order.
    auto by_page = [&](std::uint32_t a, std::uint32_t b) { return page_[a] < page_[b]; };
    std::uint32_t* clean = std::stable_partition(victims, victims + n, [&](std::uint32_t s) {
        return (flags_[s] & kDirty) != 0;
    });
    std::sort(victims, clean, by_page);
    std::size_t dirty = static_cast<std::size_t>(clean - victims);
    std::size_t written = 0;
    bool ok = write_runs(file, victims, dirty, written);
    // The victims whose pages are on the file are freed; those still dirty move out of the list.
    std::size_t kept = 0;
    for (std::size_t k = 0; k < n; ++k) {
        flags_[victims[k]] &= static_cast<std::uint8_t>(~kPinned);
        if (k >= written && k < dirty) continue;
        drop(victims[k]);
        victims[kept++] = victims[k];
    }
    free_count_ = kept;
    return ok;
}

bool PageCache::copy_out(std::uint32_t page, std::uint8_t* data) {
    std::uint32_t slot = lookup(page);
    if (slot == kNone) return false;
    std::memcpy(data, bytes_of(slot), IX_PAGE_SIZE);
    flags_[slot] |= kReferenced;
    return true;
}

void PageCache::keep(std::uint32_t page, const std::uint8_t* data) {
    if (lookup(page) != kNone) return;
    std::uint32_t slot = free_slot();
    if (slot == kNone) slot = clean_victim();
    if (slot == kNone) return;
    page_[slot] = page;
    flags_[slot] = kReferenced;
    std::memcpy(bytes_of(slot), data, IX_PAGE_SIZE);
    insert(page, slot);
    ++used_;
}

bool PageCache::write(plat::PagedFile& file, std::uint32_t first, const std::uint8_t* data, std::size_t count) {
    if (count > kMaxPagesPerWrite || !set_up())
        return file.write_at(page_offset(first), data, count * IX_PAGE_SIZE);
    // Every page gets its slot before any is changed, so that a failed eviction changes nothing. A
    // page that gets none (no memory for it) goes to the file now.
    std::array<std::uint32_t, kMaxPagesPerWrite> slots{};
    std::size_t had = 0;
    bool ok = true;
    for (; had < count; ++had) {
        std::uint32_t slot = lookup(first + static_cast<std::uint32_t>(had));
        if (slot == kNone) slot = free_slot();
        if (slot == kNone) slot = clean_victim();
        if (slot == kNone) {
            ok = evict_batch(file);
            if (!ok) break;
            slot = free_slot();
        }
        slots[had] = slot;
        if (slot != kNone) flags_[slot] |= kPinned;
    }
    for (std::size_t k = 0; k < had && ok; ++k) {
        if (slots[k] == kNone)
            ok = file.write_at(page_offset(first + static_cast<std::uint32_t>(k)), data + k * IX_PAGE_SIZE, IX_PAGE_SIZE);
    }
    for (std::size_t k = 0; k < had; ++k) {
        const std::uint32_t slot = slots[k];
        if (slot == kNone) continue;
        if (!ok) {
            flags_[slot] &= static_cast<std::uint8_t>(~kPinned);
            if (page_[slot] == 0) free_[free_count_++] = slot;
            continue;
        }
        if (page_[slot] == 0) {
            page_[slot] = first + static_cast<std::uint32_t>(k);
            insert(page_[slot], slot);
            ++used_;
        }
        std::memcpy(bytes_of(slot), data + k * IX_PAGE_SIZE, IX_PAGE_SIZE);
        flags_[slot] = kDirty | kReferenced;
    }
    return ok;
}

bool PageCache::write_back(plat::PagedFile& file) {
    if (used_ == 0) return true;
    // The free list has room for every slot in use beyond its own entries.
    std::uint32_t* dirty = free_.get() + free_count_;
    std::size_t n = 0;
    for (std::size_t slot = 0; slot < grown_; ++slot)
        if (page_[slot] != 0 && (flags_[slot] & kDirty) != 0) dirty[n++] = static_cast<std::uint32_t>(slot);
    std::sort(dirty, dirty + n, [&](std::uint32_t a, std::uint32_t b) { return page_[a] < page_[b]; });
    std::size_t written = 0;
    return write_runs(file, dirty, n, written);
}

}  // namespace ix
