// Statuses and reasons of the index library.
//
// Every operation returns one of the statuses (IX_OK for success). On every failure it also stores
// one of the reasons in `db_error` (common/db_error.h); the comment after each reason gives the
// status it comes with. Success leaves `db_error` alone.
#pragma once

#include <cstdint>

// Statuses of the index operations.
inline constexpr int IX_OK = 0;
inline constexpr int IX_FAILED = 1;         // failure; the reason is in db_error
inline constexpr int IX_BAD_ARGUMENT = 3;   // record number not greater than 0
inline constexpr int IX_WRITE_FAILED = 4;   // failed or short write
inline constexpr int IX_BAD_FILE = 5;       // ix_open: the header is not that of an index file
inline constexpr int IX_BAD_TITLE = 6;      // ix_create: title empty or too long
inline constexpr int IX_EMPTY = 7;          // empty node (empty index), or ix_delete: no such pair
inline constexpr int IX_GREATER = 8;        // ix_find: key absent, a greater key was found
inline constexpr int IX_AFTER_LAST = 9;     // at or beyond the last entry
inline constexpr int IX_BEFORE_FIRST = 11;  // at or before the first entry

// Reasons stored in db_error. Pages move by positioned reads and writes, so no separate seek can
// fail: the seek reasons, marked "not stored", are never stored and are named here only so that
// every number of the set has its meaning in one place.

// ix_create.
inline constexpr std::uint16_t IX_R_CREATE_TYPE = 1301;        // 1: key type letter not C, D, N or U
inline constexpr std::uint16_t IX_R_CREATE_KEY_LENGTH = 1302;  // 1: key length outside 1..100
inline constexpr std::uint16_t IX_R_CREATE_MEMORY = 1303;      // 1: no memory for the two pages
inline constexpr std::uint16_t IX_R_CREATE_TITLE = 1304;       // 6: title empty or longer than 449
inline constexpr std::uint16_t IX_R_CREATE_FILE = 1305;        // 1: the file cannot be created
inline constexpr std::uint16_t IX_R_CREATE_WRITE = 1306;       // 4: short write, or the close failed
// ix_open.
inline constexpr std::uint16_t IX_R_OPEN_NO_SLOT = 1401;       // 1: every slot of the table is open
inline constexpr std::uint16_t IX_R_OPEN_FILE = 1402;          // 1: the file cannot be opened (or sized)
inline constexpr std::uint16_t IX_R_OPEN_MEMORY = 1403;        // 1: no memory for the header page
inline constexpr std::uint16_t IX_R_OPEN_SHORT_HEADER = 1404;  // 1: fewer than 512 header bytes
inline constexpr std::uint16_t IX_R_OPEN_TYPE_CODE = 1405;     // 5: key type code not 0, 1 or 2
inline constexpr std::uint16_t IX_R_BAD_KEY_LENGTH = 1406;     // 5: key length outside 1..100
inline constexpr std::uint16_t IX_R_BAD_ENTRY_SHAPE = 1407;    // 5: entry size or maximum entries do
                                                               //    not follow from the key length
inline constexpr std::uint16_t IX_R_BAD_ROOT = 1408;           // 5: root page 0 or not below the next
                                                               //    free page
inline constexpr std::uint16_t IX_R_DOUBLE_KEY_LENGTH = 1409;  // 5: key type 1 (doubles) with a key
                                                               //    length other than 8
inline constexpr std::uint16_t IX_R_NEXT_FREE_BEYOND = 1410;   // 5: next free page beyond the pages the
                                                               //    file holds
// ix_close.
inline constexpr std::uint16_t IX_R_CLOSE_HEADER = 1503;       // 4: writing the header failed
inline constexpr std::uint16_t IX_R_CLOSE_FILE = 1504;         // 1: closing the file failed
// The handle check of every operation.
inline constexpr std::uint16_t IX_R_HANDLE_OUTSIDE = 1590;     // 1: the pointer is outside the table
inline constexpr std::uint16_t IX_R_HANDLE_FREE = 1591;        // 1: the slot it designates is free
// ix_insert.
inline constexpr std::uint16_t IX_R_INSERT_RECORD = 1601;      // 3: record number not greater than 0
inline constexpr std::uint16_t IX_R_SPLIT_MEMORY = 1602;       // 1: no memory for the split buffer
inline constexpr std::uint16_t IX_R_RIGHT_SEEK = 1605;         // 1: seek to the new right node (not stored)
inline constexpr std::uint16_t IX_R_RIGHT_WRITE = 1606;        // 4: writing the new right node (and root)
inline constexpr std::uint16_t IX_R_LEFT_SEEK = 1607;          // 1: seek to the left node (not stored)
inline constexpr std::uint16_t IX_R_LEFT_WRITE = 1608;         // 4: writing the left node
inline constexpr std::uint16_t IX_R_ROOT_MEMORY = 1609;        // 1: no memory for the new root's level
inline constexpr std::uint16_t IX_R_NO_LEVEL_LEFT = 1610;      // 1: a root split needs a 33rd level
inline constexpr std::uint16_t IX_R_SUBTREE_SEEK = 1631;       // 1: seek to a subtree's node (not stored)
inline constexpr std::uint16_t IX_R_SUBTREE_READ = 1632;       // 1: short read of a subtree's node
// ix_delete.
inline constexpr std::uint16_t IX_R_DELETE_EMPTY = 1701;       // 7: empty node on the deletion path
inline constexpr std::uint16_t IX_R_DELETE_ABSENT = 1702;      // 7: the pair is not in the index
// ix_prev.
inline constexpr std::uint16_t IX_R_PREV_BEFORE_FIRST = 1810;  // 11: at or before the first pair
inline constexpr std::uint16_t IX_R_PREV_EMPTY = 1820;         // 7: empty node on the way down
// ix_current.
inline constexpr std::uint16_t IX_R_CURRENT_BEFORE = 1901;     // 11: before the first entry, or on no entry
inline constexpr std::uint16_t IX_R_CURRENT_AFTER = 1902;      // 9: the position is after the last entry
// ix_next.
inline constexpr std::uint16_t IX_R_NEXT_AFTER_LAST = 2010;    // 9: at or after the last pair
inline constexpr std::uint16_t IX_R_NEXT_EMPTY = 2020;         // 7: empty node on the way down
// ix_find.
inline constexpr std::uint16_t IX_R_FIND_EMPTY = 2601;         // 7: empty node (empty index)
inline constexpr std::uint16_t IX_R_FIND_GREATER = 2602;       // 8: key absent, a greater key found
inline constexpr std::uint16_t IX_R_FIND_AFTER_LAST = 2603;    // 9: no key of the leaf is greater or equal
// Loading a node into the cache of a level.
inline constexpr std::uint16_t IX_R_LOAD_WRITE_SEEK = 2701;    // 1: seek to write back (not stored)
inline constexpr std::uint16_t IX_R_LOAD_WRITE = 2702;         // 4: writing back the level's old node
inline constexpr std::uint16_t IX_R_LOAD_MEMORY = 2703;        // 1: no memory for a level buffer
inline constexpr std::uint16_t IX_R_LOAD_SEEK = 2704;          // 1: seek to read (not stored)
inline constexpr std::uint16_t IX_R_LOAD_READ = 2705;          // 1: short read of a node
// Damaged files, found when a node is loaded or read, or as a walk or a deletion goes (status 1).
inline constexpr std::uint16_t IX_R_BAD_COUNT = 2706;          // count above the maximum, or an empty
                                                               // internal node
inline constexpr std::uint16_t IX_R_BAD_CHILD = 2707;          // child page 0 in an internal node, not 0
                                                               // in a leaf, or not below the next free page
inline constexpr std::uint16_t IX_R_CYCLE = 2708;              // the page is already on the descent path
inline constexpr std::uint16_t IX_R_TOO_DEEP = 2709;           // the tree is deeper than the level table
inline constexpr std::uint16_t IX_R_OUT_OF_ORDER = 2710;       // a walk met a pair that is not greater
                                                               // (forwards) or smaller (backwards) than
                                                               // the pair it stepped from
inline constexpr std::uint16_t IX_R_TOO_MANY_NODES = 2711;     // a walk or a deletion entered more nodes
                                                               // than the file has node pages
// Writing the cached nodes (ix_close and after changes).
inline constexpr std::uint16_t IX_R_FLUSH_SEEK = 2801;         // 1: seek (not stored)
inline constexpr std::uint16_t IX_R_FLUSH_WRITE = 2802;        // 4: short write of a node
