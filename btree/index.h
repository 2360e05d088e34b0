// The B-tree index library: a disk B-tree of fixed-length keys and 32-bit record numbers.
//
// An index file maps (key, record number) pairs in key order, then record-number order; a key may be
// stored under several record numbers, a pair only once. The file format is described in
// btree/format.h. Up to IX_MAX_OPEN index files are open at once, each through an `IndexFile` handle
// that points into the library's table of open files and stays valid until `ix_close`.
//
// Every operation returns a status (0 success) and, on every failure, stores a four-digit reason in
// `db_error` (common/db_error.h); success leaves `db_error` alone. Statuses and reasons are named in
// btree/codes.h. Every operation taking a handle
// first checks it (status 1, reason 1590 for a pointer outside the table, 1591 for a free slot).
// After a status 1 or 4 (and after any failed `ix_insert`) the per-level node cache is dropped
// without writing it, so changes made only there are lost, and the position is before the first
// entry. Below the levels, a page cache (ix_cache_budget) holds the pages read and written: a page
// written reaches the file when it is evicted or at `ix_close`, whose write failures (2802) are its
// own; the file then holds exactly the bytes that writing each page at once would have left.
// Pages move by positioned reads and writes: no separate seek can fail, so the reasons of seek
// failures (1605, 1607, 1631, 2701, 2704, 2801) do not occur; a failed transfer gets the reason of
// its short read or write. An index file is opened by one handle at a time: two handles on one file
// would not see each other's pages until they are written.
//
// Not thread-safe: the table and the work buffers are shared by all open index files.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "btree/codes.h"
#include "common/db_error.h"

inline constexpr std::size_t IX_PAGE_SIZE = 512;
inline constexpr int IX_MAX_OPEN = 10;
inline constexpr int IX_MAX_LEVELS = 32;
inline constexpr int IX_MAX_KEY_LENGTH = 100;
// The default budget of the page caches: the bytes of node pages that all open index files together
// keep in memory.
inline constexpr std::size_t IX_CACHE_BYTES = std::size_t{8} << 20;

// The library's version text (seven characters, the last a blank).
extern const char IX_VERSION[];

// One slot of the table of open index files; only the library looks inside.
struct IndexFile;

// A key comparison: (stored key, search key, key length) -> 0 stored < search, 1 equal, 2 greater.
// Both keys hold key-length bytes.
using IxCompareFn = int (*)(const std::uint8_t* stored, const std::uint8_t* search, int key_length);

// Key type 'C': unsigned bytes over the whole key length, the first difference decides.
int ix_compare_bytes(const std::uint8_t* stored, const std::uint8_t* search, int key_length);
// Key types 'N' and 'D': both keys are 8-byte little-endian IEEE 754 doubles; the length is ignored.
int ix_compare_doubles(const std::uint8_t* stored, const std::uint8_t* search, int key_length);
// Key type 'U': the program that links the library sets this before it opens such an index.
// Until it does, user keys are compared as bytes.
extern IxCompareFn ix_compare_user;

// Creates (or truncates) `path` as an empty index: header page and an empty root leaf, 1024 bytes.
// `key_type` is 'C', 'U' (key length as given) or 'N', 'D' (key length 8), either case; `key_length`
// must be 1..100 in every case; `title` is 1..449 characters (a zero byte ends it early).
// 0, or 1 (1301 type, 1302 length, 1303 memory, 1305 create), 6 (1304 title), 4 (1306 write).
// The index is not left open.
int ix_create(const std::string& path, std::string_view title, int key_length, char key_type);

// Opens an index file for reading and writing; on success `handle` designates its slot and the
// position is before the first entry. 1 (1401 no free slot, 1402 open, 1403 memory, 1404 short
// header) or 5 (1405 type code, 1406 key length, 1407 entry size or maximum entries, 1408 root page,
// 1409 a key of doubles not 8 bytes long, 1410 next free page beyond the file's pages).
// `handle` is changed only on success.
int ix_open(const std::string& path, IndexFile*& handle);

// The budget of the page caches, in bytes (IX_CACHE_BYTES until it is set). Pages read stay cached
// and pages written are held until they are evicted or the index is closed, then written in page
// order, consecutive pages in one write; the file ends up with the same bytes whatever the budget.
// An index takes the budget that stands when it is opened; under one page, every transfer goes to the
// file at once.
std::size_t ix_cache_budget();
void ix_set_cache_budget(std::size_t bytes);

// Writes the cached nodes and pages that changed and, when the root or the next free page changed,
// the header; closes the file and frees the slot in every case. 0, 1 (1504 close) or 4 (2802 a page
// write, 1503 header).
int ix_close(IndexFile* handle);

// The key length and key type code (0 bytes, 1 doubles, 2 user) of an open index: 0, or 1 for a bad
// handle.
int ix_key_format(const IndexFile* handle, int& key_length, int& key_type);

// 0 when `handle` designates an open slot of the table; else 1 (1590 outside the table, 1591 free).
int ix_check_handle(const IndexFile* handle);

// Exact search by key. 0: `record` is the record number of the first pair with that key, and the
// position is on it. 8 (2602): absent; `record` is that of the first greater key, the position is on
// it. 9 (2603): no key of the leaf reached is greater or equal; the position is after the last entry.
// 7 (2601): the index is empty. 1, 4: failure. `key` holds key-length bytes.
int ix_find(IndexFile* handle, const std::uint8_t* key, std::int32_t& record);

// As ix_find, but the position stays where it was: a walk can look a key up between two steps and
// go on from the pair it had reached. Statuses as ix_find; after a status 1 or 4 the position is
// before the first entry.
int ix_lookup(IndexFile* handle, const std::uint8_t* key, std::int32_t& record);

// Adds the pair (key, record); a pair already stored is left as it is (status 0). 3 (1601) when
// `record` is not greater than 0, nothing changed; 1, 4 failure. Leaves the position before the first
// entry. `key` holds key-length bytes.
int ix_insert(IndexFile* handle, const std::uint8_t* key, std::int32_t record);

// Steps to the next pair in (key, record) order and copies it out: 0; 9 (2010) at or after the last
// pair; 7 (2020) an empty index; 1, 4 failure. From before the first entry it gives the first pair.
// `key_out` receives key-length bytes (not terminated). A damaged tree ends the walk with status 1:
// a pair not greater than the one stepped from (2710), or more nodes entered since the walk started
// (or turned round) than the file has node pages (2711).
int ix_next(IndexFile* handle, std::uint8_t* key_out, std::int32_t& record);

// Steps to the previous pair: 0; 11 (1810) at or before the first pair; 7 (1820) an empty index;
// 1, 4 failure (2710 a pair not smaller than the one stepped from, 2711 as for ix_next). From after
// the last entry it gives the last pair.
int ix_prev(IndexFile* handle, std::uint8_t* key_out, std::int32_t& record);

// Moves the position before the first entry (ix_top) or after the last entry (ix_bottom); reads
// nothing; 0.
int ix_top(IndexFile* handle);
int ix_bottom(IndexFile* handle);

// Copies out the pair at the position without moving it or reading anything: 0; 11 (1901) before the
// first entry; 9 (1902) after the last entry.
int ix_current(IndexFile* handle, std::uint8_t* key_out, std::int32_t& record);

// Removes the pair (key, record): 0; 7 when it is not stored (1702) or an empty node is met (1701);
// 1, 4 failure (2711: more nodes searched than the file has node pages, a damaged tree whose
// children lead back to pages already searched). Leaves the position before the first entry in
// every case.
int ix_delete(IndexFile* handle, const std::uint8_t* key, std::int32_t record);
