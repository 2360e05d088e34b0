// Checks a dBASE III memo file (.DBT) from its bytes alone: block 0 holds the next free block number
// (u32 at offset 0); memos fill the 512-byte blocks from block 1 on, the last one possibly cut short.
#pragma once

#include <cstdint>
#include <string>

#include "tools/plc2check/report.h"
#include "tools/plc2check/source.h"

namespace p2check {

struct MemoResult {
    bool usable = false;           // the next free block could be read
    std::uint32_t next_free = 0;
};

MemoResult check_memo(Source& source, FileReport& report);
std::string memo_counts(const MemoResult& result);

// What a memo field of a record holds: no memo (blanks or zero bytes), a block number written as
// decimal digits between blanks, or anything else.
struct MemoReference {
    bool valid = false;
    std::uint32_t block = 0;  // 0 for no memo
};
MemoReference read_memo_reference(const std::uint8_t* field, std::size_t width);

}  // namespace p2check
