// The per-level node cache: one node buffer per tree level, loaded on demand, written back (into the
// page cache, btree/page_cache.h) when the level needs another page, at flush and at close.
//
// A page is cached at one level at most. When a descent asks for a page that a deeper level still
// holds (a node moved up after a bypass or a root replacement), that level's copy moves up with it, so
// no level ever serves a copy older than the file or than another level's.
#pragma once

#include <cstdint>

#include "btree/slot.h"

namespace ix {

// Makes `page` the node of the current level: 0, 1 (2703 memory, 2705 short read, damage
// 2706..2708) or 4 (2702 write-back). On failure the level holds no page. Pages move by positioned
// transfers, so the seek failures of the write-back and the read (2701, 2704) do not occur.
int ix_load_node(IndexFile& ix, std::uint32_t page);

// Writes every modified cached node: 0 or 4 (2802; no seek, so 2801 does not occur). Every modified
// flag is cleared.
int ix_flush(IndexFile& ix);

// Forgets every cached node without writing it; the position becomes before the first entry.
void ix_drop_cache(IndexFile& ix);

// Makes the next level current; 1 (2709) when there is none.
int go_down(IndexFile& ix);

// Checks a node page as read from the file (stored count). 0 or a damage reason.
std::uint16_t check_node(const IndexFile& ix, std::span<const std::uint8_t> node);

// Turns a node read from the file into its buffer form (an internal node's count becomes its entry
// count) and back.
void to_buffer_form(const IndexFile& ix, std::span<std::uint8_t> node);
void to_stored_form(const IndexFile& ix, std::span<std::uint8_t> node);

// Reads node page `page` into `data` (stored form) through the index's page cache. A page read from
// the file is checked (check_node) and cached only when sound; a cached page was checked when it was
// read, or was written by the library. 0, `short_read` when the file did not give the whole page, or
// the damage reason.
std::uint16_t read_node(IndexFile& ix, std::uint32_t page, std::uint8_t* data, std::uint16_t short_read);
// Writes `count` consecutive pages from `first` through the page cache; true when nothing failed.
// Page 0 does not move through here.
bool write_pages(IndexFile& ix, std::uint32_t first, const std::uint8_t* data, std::size_t count);

// Writes a buffered node (in its buffer form) to its page; true when it was written whole.
bool write_node(IndexFile& ix, std::uint32_t page, std::span<std::uint8_t> node);

// The level that caches `page`, or -1.
int cached_level(const IndexFile& ix, std::uint32_t page);

// Empties a level record (page, position, flags); its buffer is kept for reuse.
void clear_level(IndexLevel& level);

}  // namespace ix
