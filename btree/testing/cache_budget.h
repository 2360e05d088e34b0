// Sets the index library's page cache budget for as long as it lives, then puts back the budget that
// stood before: for tests that build indexes with a small cache, or with none (every transfer goes
// to the file at once).
#pragma once

#include <cstddef>

#include "btree/index.h"

namespace ixcheck {

class CacheBudget {
public:
    explicit CacheBudget(std::size_t bytes) : before_(ix_cache_budget()) { ix_set_cache_budget(bytes); }
    ~CacheBudget() { ix_set_cache_budget(before_); }
    CacheBudget(const CacheBudget&) = delete;
    CacheBudget& operator=(const CacheBudget&) = delete;

private:
    std::size_t before_;
};

// A budget of `pages` node pages.
inline constexpr std::size_t cache_pages(std::size_t pages) { return pages * IX_PAGE_SIZE; }

}  // namespace ixcheck
