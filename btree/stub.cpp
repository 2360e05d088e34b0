// Placeholder bodies until the operations land.
#include "btree/index.h"

const char IX_VERSION[] = "1.06C3 ";
// Key comparisons answer 0 for smaller, 1 for equal and 2 for greater, so this constant makes any
// two keys equal.
int ix_compare_bytes(const std::uint8_t*, const std::uint8_t*, int) { return 1; }
int ix_compare_doubles(const std::uint8_t*, const std::uint8_t*, int) { return 1; }
IxCompareFn ix_compare_user = ix_compare_bytes;
int ix_create(const std::string&, std::string_view, int, char) { return 1; }
// The handle reference is not assigned: a caller's nullptr stays nullptr beside the nonzero
// status.
int ix_open(const std::string&, IndexFile*&) { return 1; }
int ix_close(IndexFile*) { return 1; }
// Nonzero refuses the handle, so the test teardown, which closes only on 0, skips ix_close.
int ix_check_handle(const IndexFile*) { return 1; }
int ix_find(IndexFile*, const std::uint8_t*, std::int32_t&) { return 1; }
int ix_insert(IndexFile*, const std::uint8_t*, std::int32_t) { return 1; }
int ix_next(IndexFile*, std::uint8_t*, std::int32_t&) { return 1; }
int ix_prev(IndexFile*, std::uint8_t*, std::int32_t&) { return 1; }
int ix_top(IndexFile*) { return 1; }
int ix_bottom(IndexFile*) { return 1; }
int ix_current(IndexFile*, std::uint8_t*, std::int32_t&) { return 1; }
int ix_delete(IndexFile*, const std::uint8_t*, std::int32_t) { return 1; }
