/*
 * Loads a whole index file into memory and checks its tree without the library's own descent,
 * borrowing only the key comparisons and format accessors. The header is judged first, because the
 * tree walk relies on its root, page limit and entry size. The walk then goes depth first from the
 * root, collects the leaf pairs in order and hands the smallest and largest pair of a subtree up
 * to the parent, which holds them against its separators. The first problem found ends the walk.
 */
#include "btree/testing/index_check.h"

#include <cstring>
#include <set>
#include <span>

#include "btree/format.h"
#include "platform/paged_file.h"

namespace ixcheck {

namespace {

class Checker {
public:
    Checker(const std::string& bytes, Report& report) : bytes_(bytes), r_(report) {}

    void run() {
        if (bytes_.size() < IX_PAGE_SIZE) return problem("file shorter than one page");
        std::span<const std::uint8_t> header = page(0);
        r_.root = coding::get_u32le(header, ixfmt::kHeaderRoot);
        r_.next_free = coding::get_u32le(header, ixfmt::kHeaderNextFree);
        r_.key_length = header[ixfmt::kHeaderKeyLength];
        type_ = header[ixfmt::kHeaderKeyType];
        r_.key_type = type_;
        const char* title = reinterpret_cast<const char*>(header.data()) + ixfmt::kHeaderTitle;
        // The length limit keeps a title without a zero byte inside the header page.
        r_.title.assign(title, strnlen(title, IX_PAGE_SIZE - ixfmt::kHeaderTitle));
        max_ = header[ixfmt::kHeaderMaxEntries];
        entry_size_ = header[ixfmt::kHeaderEntrySize];
        // The tests run left to right: once the entry size is known to be key length + 8 it is at
        // least 9, so the division cannot be by zero. A 6-byte key gives 14-byte entries and a
        // maximum of 504 / 14 = 36.
        if (r_.key_length < 1 || r_.key_length > IX_MAX_KEY_LENGTH || type_ > 2 ||
            (type_ == ixfmt::kTypeDoubles && r_.key_length != ixfmt::kDoubleKeyLength) ||
            entry_size_ != r_.key_length + 8 || max_ != 504 / entry_size_)
            return problem("bad header");
        if (r_.root == 0 || r_.root >= r_.next_free) return problem("root not below the next free page");
        // The product is formed in 64 bits, as a large page number from a damaged header could
        // wrap round in 32 bits and pass.
        if (std::uint64_t{r_.next_free} * IX_PAGE_SIZE > bytes_.size())
            return problem("next free page beyond the end of the file");
        Bounds b;
        walk(r_.root, 1, true, b);
    }

private:
    struct Bounds {
        bool any = false;
        Pair min, max;
    };

    std::span<const std::uint8_t> page(std::uint32_t n) const { return ixcheck::page(bytes_, n); }
    // Keeps the first text only, so the report names the earliest problem in walking order.
    void problem(const std::string& text) {
        if (r_.problem.empty()) r_.problem = text;
    }
    int compare(const Pair& a, const Pair& b) const {
        auto* ka = reinterpret_cast<const std::uint8_t*>(a.key.data());
        auto* kb = reinterpret_cast<const std::uint8_t*>(b.key.data());
        int c = type_ == 0   ? ix_compare_bytes(ka, kb, r_.key_length)
                : type_ == 1 ? ix_compare_doubles(ka, kb, r_.key_length)
                             : ix_compare_user(ka, kb, r_.key_length);
        // Turns 0, 1, 2 into -1, 0, 1. Equal keys go on to the record number, so ("110", 2000)
        // stands before ("110", 3000).
        if (c != 1) return c == 0 ? -1 : 1;
        return a.record < b.record ? -1 : a.record > b.record ? 1 : 0;
    }
    Pair pair_of(std::span<const std::uint8_t> entry) const {
        return {entry_key(entry, r_.key_length), ixfmt::entry_record(entry)};
    }

    void walk(std::uint32_t n, int depth, bool is_root, Bounds& out) {
        if (!r_.problem.empty()) return;
        std::string where = "page " + std::to_string(n) + ": ";
        if (n == 0 || n >= r_.next_free) return problem(where + "at or beyond the next free page");
        if ((std::size_t{n} + 1) * IX_PAGE_SIZE > bytes_.size()) return problem(where + "beyond the end of the file");
        // A page met again means a loop or a second parent; stopping here keeps the recursion
        // finite.
        if (!seen_.insert(n).second) return problem(where + "reached twice");
        if (depth > IX_MAX_LEVELS) return problem(where + "deeper than the level table");
        ++r_.nodes;
        if (depth > r_.height) r_.height = depth;
        std::span<const std::uint8_t> node = page(n);
        int count = node[ixfmt::kNodeCount];
        auto entry = [&](int i) { return node.subspan(ixfmt::entry_offset(i, entry_size_), entry_size_); };
        bool internal = ixfmt::entry_child(entry(1)) != 0;
        if (!internal) {
            if (count > max_) return problem(where + "leaf count above the maximum");
            if (count == 0 && !is_root) return problem(where + "empty leaf below the root");
            for (int i = 1; i <= count; ++i) {
                if (ixfmt::entry_child(entry(i)) != 0) return problem(where + "leaf entry with a child");
                Pair p = pair_of(entry(i));
                if (p.record <= 0) return problem(where + "record number not above 0");
                // The last pair collected may come from the leaf before, so order is checked
                // across leaves too; >= also refuses a repeated pair.
                if (!r_.pairs.empty() && compare(r_.pairs.back(), p) >= 0)
                    return problem(where + "pairs out of order at entry " + std::to_string(i));
                r_.pairs.push_back(p);
                if (!out.any) out.min = p;
                out.any = true;
                out.max = p;
            }
            return;
        }
        // The count byte in the file leaves out the last entry of an internal node, which has no
        // separator. With a maximum of 36, a count of 35 passes and 36 does not.
        int entries = count + 1;
        if (count < 1 || entries > max_) return problem(where + "internal entry count out of range");
        for (int i = 1; i <= entries; ++i) {
            Bounds below;
            // An entry without a child hands page 0 down, which the walk refuses.
            walk(ixfmt::entry_child(entry(i)), depth + 1, false, below);
            if (!r_.problem.empty()) return;
            if (!below.any) return problem(where + "empty subtree");
            if (i > 1) {
                Pair sep = pair_of(entry(i - 1));
                if (compare(below.min, sep) <= 0) return problem(where + "pair right of separator " + std::to_string(i - 1) + " not greater");
            }
            if (i < entries) {
                Pair sep = pair_of(entry(i));
                if (compare(below.max, sep) > 0) return problem(where + "separator " + std::to_string(i) + " smaller than a pair below it");
                // A separator above the largest pair below it breaks no rule as long as the pairs
                // to its right are greater still; it only clears the flag.
                if (compare(below.max, sep) < 0) r_.tight = false;
            }
            if (!out.any) out.min = below.min;
            out.any = true;
            out.max = below.max;
        }
    }

    const std::string& bytes_;
    Report& r_;
    int type_ = 0;
    int max_ = 0;
    int entry_size_ = 0;
    std::set<std::uint32_t> seen_;
};

}  // namespace

Report check_index(const std::string& path) {
    Report report;
    std::string bytes;
    plat::PagedFile file = plat::PagedFile::open(path, plat::Mode::read);
    // A file that does not open gives -1 and leaves the bytes empty, which the checker reports as
    // shorter than one page.
    long size = file ? file.size() : -1;
    if (size > 0) {
        bytes.resize(static_cast<std::size_t>(size));
        // Cut to the bytes really read, so that a short read is judged as a shorter file.
        bytes.resize(file.read(bytes.data(), bytes.size()));
    }
    Checker(bytes, report).run();
    return report;
}

}  // namespace ixcheck
