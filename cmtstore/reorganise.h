// Rebuilding a rung comment store: defragmenting it, changing its FAT size or its block size.
#pragma once

#include <string>

// Each rebuilds base.CMT through base.$MT and returns 0 or the failure's status.
int cmt_defragment(const std::string& base);
int cmt_change_fat_size(const std::string& base, int fat_blocks);
int cmt_change_block_size(const std::string& base, int block_size);
