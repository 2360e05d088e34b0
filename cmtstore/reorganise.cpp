#include "cmtstore/reorganise.h"

#include <cstdio>

// Not built yet: each reports so and fails.
int cmt_defragment(const std::string&) {
    std::fprintf(stderr, "\nDe-fragmenting is not available in this version.");
    return 1;
}

int cmt_change_fat_size(const std::string&, int) {
    std::fprintf(stderr, "\nChanging the FAT size is not available in this version.");
    return 1;
}

int cmt_change_block_size(const std::string&, int) {
    std::fprintf(stderr, "\nChanging the block size is not available in this version.");
    return 1;
}
