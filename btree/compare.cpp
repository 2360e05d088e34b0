// Key comparisons, the entry writer and the library's shared work buffers.
#include <cstring>

#include "btree/slot.h"

const char IX_VERSION[] = "1.06C3 ";

int ix_compare_bytes(const std::uint8_t* stored, const std::uint8_t* search, int key_length) {
    // memcmp compares the bytes as unsigned values, from the first.
    int order = key_length > 0 ? std::memcmp(stored, search, static_cast<std::size_t>(key_length)) : 0;
    return order < 0 ? 0 : order > 0 ? 2 : 1;
}

int ix_compare_doubles(const std::uint8_t* stored, const std::uint8_t* search, int /*key_length*/) {
    double a = coding::get_f64le({stored, 8}, 0);
    double b = coding::get_f64le({search, 8}, 0);
    if (a > b) return 2;
    if (a == b) return 1;
    return 0;
}

IxCompareFn ix_compare_user = ix_compare_bytes;

namespace ix {

WorkBuffers& work() {
    static WorkBuffers buffers;
    return buffers;
}

int compare_keys(const IndexFile& ix, const std::uint8_t* stored, const std::uint8_t* search) {
    switch (ix.key_type) {
        case ixfmt::kTypeDoubles: return ix_compare_doubles(stored, search, ix.key_length);
        case ixfmt::kTypeUser:
            if (ix_compare_user != nullptr) return ix_compare_user(stored, search, ix.key_length);
            return ix_compare_bytes(stored, search, ix.key_length);
        default: return ix_compare_bytes(stored, search, ix.key_length);
    }
}

int first_not_smaller(const IndexFile& ix, std::span<const std::uint8_t> node, int m, const std::uint8_t* key,
                      int& outcome) {
    auto key_of = [&](int i) { return node.data() + ixfmt::entry_offset(i, ix.entry_size) + ixfmt::kEntryKey; };
    if (ix.key_type == ixfmt::kTypeDoubles) {
        for (int i = 1; i <= m; ++i) {
            if (int c = ix_compare_doubles(key_of(i), key, ix.key_length); c != 0) {
                outcome = c;
                return i;
            }
        }
        outcome = 0;
        return m + 1;
    }
    IxCompareFn compare = ix.key_type == ixfmt::kTypeUser && ix_compare_user != nullptr ? ix_compare_user
                                                                                          : ix_compare_bytes;
    if (m <= 0) {
        outcome = 0;
        return m + 1;
    }
    // The entry sought lies in low .. low + count (m + 1: none); every entry below low is smaller
    // than the key. Each step halves count whatever the comparison says, so the loop has no branch
    // that depends on the keys.
    int low = 1;
    int count = m;
    while (count > 1) {
        int half = count / 2;
        int c = compare(key_of(low + half - 1), key, ix.key_length);
        low = c == 0 ? low + half : low;
        count -= half;
    }
    outcome = compare(key_of(low), key, ix.key_length);
    if (outcome != 0) return low;
    ++low;
    outcome = low <= m ? compare(key_of(low), key, ix.key_length) : 0;
    return low;
}

void ix_make_entry(std::span<std::uint8_t> destination, std::uint32_t child, std::int32_t record,
                   const std::uint8_t* key, int key_length) {
    ixfmt::set_entry_child(destination, child);
    ixfmt::set_entry_record(destination, record);
    std::memcpy(destination.data() + ixfmt::kEntryKey, key, static_cast<std::size_t>(key_length));
}

}  // namespace ix
