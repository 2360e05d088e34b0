// Builds small stores for the store's tests through the library itself.
#pragma once

#include <string>
#include <vector>

#include "cmtstore/cmtstore.h"
#include "tests/support/test_support.h"

struct FixtureComment {
    CmtDirEntry key;   // fat1st is filled in
    std::string body;  // the whole body, line count included
};

// A body of `lines` lines made of `text` (each gets a line feed).
std::string make_body(const std::vector<std::string>& lines);

// Creates and finishes `path` (block size, FAT blocks) holding the comments in order; returns
// the status of the first failing step.
int build_store(const std::string& path, std::uint16_t block_size, std::uint16_t fat_blocks,
                std::vector<FixtureComment> comments);

CmtDirEntry key_for_rung(std::uint16_t rung, std::uint8_t iout = CMT_NO_INSTRUCTION, std::uint16_t hash = 0);
