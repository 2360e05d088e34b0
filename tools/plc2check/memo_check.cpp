/*
 * Checks a memo file's length against its next free block, and reads the block numbers that
 * records hold. The two parts share no state: check_memo works on the file, read_memo_reference on
 * the bytes of one field.
 */
#include "tools/plc2check/memo_check.h"

#include <array>

#include "common/coding.h"
#include "dbase/dbf.h"

namespace p2check {

MemoResult check_memo(Source& src, FileReport& report) {
    MemoResult m;
    const std::uint64_t size = src.size();
    if (size < DBT_BLOCK_SIZE) {
        report.problem("file", "it is " + count(size, "byte", "bytes") + " long, shorter than its 512-byte first block");
        return m;
    }
    std::array<std::uint8_t, 4> raw{};
    if (!src.read_at(kDbtNextFree, raw)) return m;
    m.next_free = coding::get_u32le(raw, 0);
    m.usable = true;
    if (m.next_free == 0) {
        // The result stays usable, so the number still appears in the summary.
        report.problem("header", "next free block 0: block 0 is the memo file's own");
    } else if (size > std::uint64_t{m.next_free} * DBT_BLOCK_SIZE) {
        // Only a longer file is a problem: with next free block 3, 1536 bytes or fewer pass and
        // 1600 run 64 bytes past.
        report.problem("block " + num(m.next_free), "the file runs " +
                                                        count(size - std::uint64_t{m.next_free} * DBT_BLOCK_SIZE, "byte", "bytes") +
                                                        " past its next free block: the next memo written overwrites them");
    }
    return m;
}

std::string memo_counts(const MemoResult& m) {
    return m.usable ? "next free block " + num(m.next_free) : "";
}

MemoReference read_memo_reference(const std::uint8_t* field, std::size_t width) {
    MemoReference ref;
    std::size_t i = 0;
    bool zeros = true;
    for (std::size_t k = 0; k < width; ++k) zeros = zeros && field[k] == 0;
    if (zeros) {
        ref.valid = true;
        return ref;
    }
    while (i < width && field[i] == ' ') ++i;
    std::uint64_t block = 0;
    std::size_t digits = 0;
    while (i < width && field[i] >= '0' && field[i] <= '9') {
        block = block * 10 + static_cast<std::uint64_t>(field[i] - '0');
        ++i;
        ++digits;
    }
    while (i < width && (field[i] == ' ' || (digits == 0 && field[i] == 0))) ++i;
    // A stray character leaves i short of the width. Zero bytes may end the field only when no
    // digit came before.
    if (i != width || block > UINT32_MAX) return ref;
    ref.valid = true;
    ref.block = static_cast<std::uint32_t>(block);
    return ref;
}

}  // namespace p2check
