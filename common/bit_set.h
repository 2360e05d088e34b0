// A fixed set of bits, one per page, block, record or address, allocated without throwing.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <new>

class BitSet {
public:
    // Allocates `n` clear bits; false when memory is short (the set is then empty).
    bool allocate(std::uint64_t n) {
        std::uint64_t words = (n + 63) / 64;
        words_.reset(new (std::nothrow) std::uint64_t[words == 0 ? 1 : words]());
        size_ = words_ ? n : 0;
        return words_ != nullptr;
    }
    std::uint64_t size() const { return size_; }
    // `i` lies below size().
    bool test(std::uint64_t i) const { return (words_[i / 64] >> (i % 64)) & 1; }
    void set(std::uint64_t i) { words_[i / 64] |= std::uint64_t{1} << (i % 64); }
    // Sets bit i and says whether it was set before.
    bool test_and_set(std::uint64_t i) {
        bool was = test(i);
        set(i);
        return was;
    }

private:
    std::unique_ptr<std::uint64_t[]> words_;
    std::uint64_t size_ = 0;
};
