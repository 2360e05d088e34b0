/*
 * Walks a B-tree index from its header page down, reports where its bytes break the format's
 * rules, and looks up single keys in such a tree. check_tree runs a TreeChecker, which validates
 * the header, descends from the root, then lists the pages the descent missed; the later steps
 * rely on header fields the first one has accepted. The descent goes left to right, so the last
 * pair and the first leaf's depth carry over from leaf to leaf, while the outermost pairs of a
 * subtree pass back up to be held against separators. KeyOrder supplies the comparison both to the
 * checker and to TreeSearch, which follows one path and keeps a page per level.
 */
#include "tools/plc2check/tree_check.h"

#include <bit>
#include <cstdio>
#include <cstring>

#include "btree/format.h"
#include "btree/index.h"
#include "common/bit_set.h"
#include "plc2/address.h"

namespace p2check {

namespace {

constexpr std::uint64_t kPage = IX_PAGE_SIZE;
constexpr int kTitleRoom = 450;  // title bytes and its zero byte
// Pages whose offsets the format's 32-bit file offsets can reach.
constexpr std::uint64_t kMaxPages = (std::uint64_t{1} << 32) / kPage;

std::string page_range(std::uint64_t from, std::uint64_t to) {
    return from == to ? "page " + num(from) : "pages " + num(from) + " to " + num(to);
}

// A (key, record number) pair of the walk.
struct Pair {
    std::array<std::uint8_t, IX_MAX_KEY_LENGTH> key{};
    std::int32_t record = 0;
};

// Good for one run: the result, the set of reached pages, the first leaf's depth and the last pair
// build up in the members and are not reset.
class TreeChecker {
public:
    // The order built here from an empty header is a placeholder; run() replaces it once the real
    // header has been accepted.
    TreeChecker(Source& source, FileReport& report, IndexKind kind, EntryVisitor* visitor)
        : src_(source), report_(report), kind_(kind), visitor_(visitor), order_(IndexHeader{}) {}

    TreeResult run() {
        const std::uint64_t size = src_.size();
        // Division drops a partial last page: 1300 bytes give 2 pages, and check_header reports
        // the odd length separately.
        r_.pages = size / kPage;
        if (size < kPage) {
            problem("file", "it is " + count(size, "byte", "bytes") + " long, shorter than the 512-byte header page");
            return r_;
        }
        std::array<std::uint8_t, kPage> head{};
        if (!src_.read_at(0, head) || !check_header(head, size)) return r_;
        order_ = KeyOrder(h_);
        r_.order_known = order_.known();
        // Covers pages that are both given out and present. With next free page 10 and 8 pages in
        // the file, the set has 8 bits; a child naming page 9 is then rejected by the range checks
        // in visit before the set is touched.
        const std::uint64_t given = std::min<std::uint64_t>(std::min<std::uint64_t>(h_.next_free, r_.pages), kMaxPages);
        if (!seen_.allocate(given)) {
            report_.incomplete("not enough memory to check it");
            return r_;
        }
        Bounds bounds;
        visit(h_.root, 1, true, "header", bounds);
        // After a failed read the walk is cut short, so pages it had yet to reach would be listed
        // wrongly as not in the tree.
        if (src_.failed()) return r_;
        report_unreached();
        return r_;
    }

private:
    // The first and last pair met in a subtree, which are its smallest and largest when the order
    // holds. While any is false, min and max mean nothing; a subtree that was rejected or holds no
    // entries leaves it so.
    struct Bounds {
        bool any = false;
        Pair min, max;
    };

    void problem(const std::string& where, const std::string& what) {
        report_.problem(where, what);
        r_.damaged = true;
    }

    // Returns whether the nodes can be walked, not whether the header is faultless. A bad title,
    // an odd file length, a wrong next free page or a key of the wrong kind is reported but does
    // not by itself stop the walk, which needs just a sound key layout and a root inside the file.
    bool check_header(std::span<const std::uint8_t> head, std::uint64_t size) {
        h_.root = coding::get_u32le(head, ixfmt::kHeaderRoot);
        h_.next_free = coding::get_u32le(head, ixfmt::kHeaderNextFree);
        h_.key_length = head[ixfmt::kHeaderKeyLength];
        h_.max_entries = head[ixfmt::kHeaderMaxEntries];
        h_.key_type = head[ixfmt::kHeaderKeyType];
        h_.entry_size = head[ixfmt::kHeaderEntrySize];
        r_.header = h_;
        bool usable = true;
        if (h_.key_length < 1 || h_.key_length > IX_MAX_KEY_LENGTH) {
            problem("header", "key length " + num(h_.key_length) + " lies outside 1 to 100");
            // Entry size and node capacity are both checked against the key length, so with a bad
            // one the remaining checks would only produce follow-on messages.
            return false;
        }
        if (h_.key_type > ixfmt::kTypeUser) {
            problem("header", "key type code " + num(h_.key_type) + " names no key type (0 C, 1 N, 2 U)");
            usable = false;
        } else if (h_.key_type == ixfmt::kTypeDoubles && h_.key_length != 8) {
            problem("header", "key type N with key length " + num(h_.key_length) + ": numeric keys are 8 bytes long");
            usable = false;
        }
        if (h_.entry_size != h_.key_length + static_cast<int>(ixfmt::kEntryOverhead)) {
            problem("header", "entry size " + num(h_.entry_size) + " does not fit key length " + num(h_.key_length) +
                                  " (it is " + num(h_.key_length + 8) + ")");
            usable = false;
        }
        // This equality matters beyond the message: visit and leaf use max_entries as the limit
        // that keeps entry offsets inside the 512-byte page buffer.
        if (h_.max_entries != ixfmt::max_entries_for(h_.key_length)) {
            problem("header", "room for " + num(h_.max_entries) + " entries per node does not fit key length " +
                                  num(h_.key_length) + " (it is " + num(ixfmt::max_entries_for(h_.key_length)) + ")");
            usable = false;
        }
        const std::uint8_t* title = head.data() + ixfmt::kHeaderTitle;
        const void* end = std::memchr(title, 0, kTitleRoom);
        if (end == nullptr) problem("header", "the title has no terminating zero byte within 450 bytes");
        else if (end == title) problem("header", "the title is empty");

        const char* type_letter = h_.key_type == ixfmt::kTypeBytes ? "C" : h_.key_type == ixfmt::kTypeDoubles ? "N" : "U";
        if (kind_ == IndexKind::descriptor || kind_ == IndexKind::help) {
            const int want_length = kind_ == IndexKind::descriptor ? 6 : 18;
            const int want_type = kind_ == IndexKind::descriptor ? ixfmt::kTypeUser : ixfmt::kTypeBytes;
            // A mismatch leaves the header usable: the tree is still checked in its own key order,
            // but leaf() withholds the entries from the visitor, which expects keys of the kind
            // asked for.
            r_.kind_matches = h_.key_length == want_length && h_.key_type == want_type;
            // An unknown type code has already been reported above and has no letter to print, so
            // it is not reported again here.
            if (!r_.kind_matches && h_.key_type <= ixfmt::kTypeUser)
                problem("header", "key length " + num(h_.key_length) + " and key type " + type_letter + ": " +
                                      (kind_ == IndexKind::descriptor
                                           ? "a descriptor database's index has key length 6 and key type U"
                                           : "a help file's index has key length 18 and key type C"));
        } else {
            r_.kind_matches = true;
        }

        if (size % kPage != 0)
            problem("file", "its length " + num(size) + " is not a whole number of 512-byte pages");
        if (h_.next_free < 2) {
            problem("header", "next free page " + num(h_.next_free) + ": pages 0 and 1 are always given out");
        } else if (h_.next_free > r_.pages) {
            problem("header", "next free page " + num(h_.next_free) + " lies beyond the file's " +
                                  count(r_.pages, "page", "pages") + ": pages " + num(r_.pages) + " to " +
                                  num(h_.next_free - 1u) + " are given out but missing");
        } else if (r_.pages > h_.next_free) {
            problem(page_range(h_.next_free, r_.pages - 1),
                    "past the pages given out (next free page " + num(h_.next_free) + "): the next new node overwrites " +
                        (r_.pages - h_.next_free == 1 ? "it" : "them"));
        }
        // Passing this test means that at least 2 pages are both given out and present, so the
        // reached-page set is not empty and report_unreached can subtract 1 from its size.
        if (h_.root == 0 || h_.root >= h_.next_free || h_.root >= r_.pages) {
            problem("header", "root page " + num(h_.root) + " is not a node page given out (next free page " +
                                  num(h_.next_free) + ", " + count(r_.pages, "page", "pages") + " in the file)");
            usable = false;
        }
        r_.header_usable = usable;
        return usable;
    }

    std::string pair_text(const Pair& p) const {
        return order_.text(p.key.data()) + " (record " + std::to_string(p.record) + ")";
    }

    // -1, 0, 1 in (key, record number) order.
    int compare(const Pair& a, const Pair& b) const {
        // The record number breaks ties, so duplicate keys are in order as long as their record
        // numbers rise: key K with record 5 comes before K with record 6.
        int c = order_.compare(a.key.data(), b.key.data());
        if (c != 0) return c;
        return a.record < b.record ? -1 : a.record > b.record ? 1 : 0;
    }

    // `i` counts from 1, and the caller must have checked it against the node's capacity. Key
    // bytes past the key length stay zero.
    Pair pair_at(std::span<const std::uint8_t> node, int i) const {
        Pair p;
        std::span<const std::uint8_t> e = node.subspan(ixfmt::entry_offset(i, h_.entry_size), h_.entry_size);
        std::memcpy(p.key.data(), ixfmt::entry_key(e), static_cast<std::size_t>(h_.key_length));
        p.record = ixfmt::entry_record(e);
        return p;
    }

    // Checks node `page`, reached from `from`, and everything below it; `out` receives the smallest
    // and largest pair below it.
    void visit(std::uint32_t page, int depth, bool is_root, const std::string& from, Bounds& out) {
        // The two range checks come before the reached-page set is used, because they keep the
        // index inside it.
        if (page >= h_.next_free) {
            problem(from, "child page " + num(page) + " lies at or past the next free page " + num(h_.next_free));
            return;
        }
        if (page >= r_.pages || page >= seen_.size()) {
            problem(from, "child page " + num(page) + " lies beyond the end of the file");
            return;
        }
        // Marking the page before descending ends loops: a child that points back to an ancestor
        // is reported here instead of recursing again.
        if (seen_.test_and_set(page)) {
            problem(from, "child page " + num(page) + " is reached a second time");
            return;
        }
        // Bounds the recursion, and with it the page buffers on the stack. The page is already
        // marked, so it is not also listed as missing from the tree.
        if (depth > IX_MAX_LEVELS) {
            problem("page " + num(page), "the tree is deeper than " + num(IX_MAX_LEVELS) + " levels");
            return;
        }
        std::array<std::uint8_t, kPage> node{};
        // Returns without a message; callers notice through src_.failed() and unwind.
        if (!src_.read_at(std::uint64_t{page} * kPage, node)) return;
        ++r_.nodes;
        const std::string where = "page " + num(page);
        const int count_byte = node[ixfmt::kNodeCount];
        // The first entry's child decides the node's kind. With a count of 0 that slot is not a
        // live entry, so its bytes are ignored and the node is treated as an empty leaf.
        const bool internal = count_byte > 0 && ixfmt::entry_child(std::span<const std::uint8_t>(node).subspan(ixfmt::kNodeEntries)) != 0;
        if (!internal) {
            leaf(node, page, depth, is_root, where, out);
            return;
        }
        // An internal node has one more child than its count says: a count of 2 means 3 entries,
        // of which the first two have separators and the third just leads to the pairs above them.
        int n = count_byte + 1;
        if (n > h_.max_entries) {
            problem(where, "the node holds " + num(n) + " entries, more than its room for " + num(h_.max_entries) +
                               "; they are not checked");
            return;
        }
        for (int i = 1; i <= n; ++i) {
            std::span<const std::uint8_t> e(node.data() + ixfmt::entry_offset(i, h_.entry_size), static_cast<std::size_t>(h_.entry_size));
            const std::string at = where + ", entry " + num(i);
            const std::uint32_t child = ixfmt::entry_child(e);
            if (child == 0) {
                problem(at, "no child page in an internal node");
                continue;
            }
            Bounds below;
            visit(child, depth + 1, false, at, below);
            if (src_.failed()) return;
            // With no pair from below there is nothing to compare with the separators, and the
            // bounds passed up must not take in unset values.
            if (!below.any) continue;
            // The two separator checks differ on equality. If entry 1's separator is (K, record
            // 5), the largest pair below entry 1 may be (K, 5) itself, but the smallest pair below
            // entry 2 must be greater, such as (K, 6).
            if (r_.order_known && i > 1) {
                const Pair left = pair_at(node, i - 1);
                if (compare(below.min, left) <= 0)
                    problem(where + ", entry " + num(i - 1), "separator " + pair_text(left) +
                                                                 " is not smaller than the pair " + pair_text(below.min) +
                                                                 " to its right");
            }
            if (r_.order_known && i < n) {
                const Pair sep = pair_at(node, i);
                if (compare(below.max, sep) > 0)
                    problem(at, "separator " + pair_text(sep) + " is smaller than the pair " + pair_text(below.max) +
                                    " below it");
            }
            // Children are visited left to right, so the first one with pairs supplies the minimum
            // and each later one replaces the maximum.
            if (!out.any) out.min = below.min;
            out.any = true;
            out.max = below.max;
        }
    }

    void leaf(std::span<const std::uint8_t> node, std::uint32_t page, int depth, bool is_root, const std::string& where,
              Bounds& out) {
        // Depth counts from 1 at the root, so 0 means no leaf has been met yet. The first leaf
        // sets the depth the others are held to, even if its own entries are then rejected.
        if (leaf_depth_ == 0) {
            leaf_depth_ = depth;
            r_.depth = depth;
        } else if (depth != leaf_depth_) {
            problem(where, "a leaf at depth " + num(depth) + ", while the first leaf lies at depth " + num(leaf_depth_));
        }
        int n = node[ixfmt::kNodeCount];
        if (n > h_.max_entries) {
            problem(where, "the leaf holds " + num(n) + " entries, more than its room for " + num(h_.max_entries) +
                               "; they are not checked");
            return;
        }
        // An empty root is how an index without entries looks, so it is accepted.
        if (n == 0 && !is_root) problem(where, "an empty leaf below the root");
        for (int i = 1; i <= n; ++i) {
            std::span<const std::uint8_t> e = node.subspan(ixfmt::entry_offset(i, h_.entry_size), static_cast<std::size_t>(h_.entry_size));
            auto at = [&] { return where + ", entry " + num(i); };
            if (ixfmt::entry_child(e) != 0)
                problem(at(), "a leaf entry that names child page " + num(ixfmt::entry_child(e)));
            const Pair p = pair_at(node, i);
            if (p.record <= 0) problem(at(), "record number " + std::to_string(p.record) + " is not above 0");
            if (r_.order_known && have_last_ && compare(last_, p) >= 0)
                problem(at(), "the pair " + pair_text(p) + " is not greater than the pair " + pair_text(last_) +
                                  " before it");
            // The pair is kept even when it was out of order, which limits repeated messages: in
            // 5, 9, 7, 8 the 7 is reported against 9, and 8 is then compared with 7 and passes.
            last_ = p;
            have_last_ = true;
            if (!out.any) out.min = p;
            out.any = true;
            out.max = p;
            ++r_.entries;
            if (visitor_ != nullptr && r_.kind_matches) visitor_->visit(page, i, p.key.data(), p.record);
            if (src_.failed()) return;
        }
    }

    // Pages given out that the walk did not reach, in runs.
    void report_unreached() {
        // Pages below a node that the walk refused to enter also end up here, so one bad child
        // link can produce a long run.
        std::uint64_t from = 0;
        bool in_run = false;
        auto end_run = [&](std::uint64_t to) {
            if (!in_run) return;
            problem(page_range(from, to), std::string("given out, but not in the tree"));
            in_run = false;
        };
        // Starts at 1 because page 0 is the header. With 6 pages of which 1 and 4 were reached,
        // page 4 closes the run 2 to 3, and page 5 opens a run that the call after the loop
        // closes.
        for (std::uint64_t p = 1; p < seen_.size(); ++p) {
            if (!seen_.test(p)) {
                if (!in_run) {
                    from = p;
                    in_run = true;
                }
            } else {
                end_run(p - 1);
            }
        }
        end_run(seen_.size() - 1);
    }

    Source& src_;
    FileReport& report_;
    IndexKind kind_;
    EntryVisitor* visitor_;
    TreeResult r_;
    IndexHeader h_;
    KeyOrder order_;
    BitSet seen_;
    int leaf_depth_ = 0;
    Pair last_;
    bool have_last_ = false;
};

}  // namespace

// The order counts as known for byte keys of any length, for doubles of 8 bytes, and for user keys
// as long as a PLC-2 address.
KeyOrder::KeyOrder(const IndexHeader& header)
    : type_(header.key_type),
      length_(header.key_length),
      known_(header.key_type == ixfmt::kTypeBytes || (header.key_type == ixfmt::kTypeDoubles && header.key_length == 8) ||
             (header.key_type == ixfmt::kTypeUser && header.key_length == static_cast<int>(PLC2_KEY_SIZE))) {}

int KeyOrder::compare(const std::uint8_t* a, const std::uint8_t* b) const {
    // The index library's comparisons answer 0 (less), 1 (equal) or 2 (greater).
    if (type_ == ixfmt::kTypeDoubles) return ix_compare_doubles(a, b, length_) - 1;
    if (type_ == ixfmt::kTypeUser && length_ == static_cast<int>(PLC2_KEY_SIZE))
        return compare_plc2_address(a, b, length_) - 1;
    // User keys of other lengths also land here, and byte order need not be the order they were
    // written in; the checker therefore tests order_known before judging order.
    return ix_compare_bytes(a, b, length_) - 1;
}

std::string KeyOrder::text(const std::uint8_t* key) const {
    if (type_ == ixfmt::kTypeDoubles && length_ == 8) {
        char buffer[40];
        // 17 significant digits are enough to tell any two different doubles apart, so two unequal
        // keys do not look the same in a message.
        std::snprintf(buffer, sizeof buffer, "%.17g", coding::get_f64le({key, 8}, 0));
        return buffer;
    }
    if (type_ == ixfmt::kTypeUser && length_ == static_cast<int>(PLC2_KEY_SIZE)) {
        Plc2Address a = load_plc2_address(std::span<const std::uint8_t, PLC2_KEY_SIZE>(key, PLC2_KEY_SIZE));
        const std::string text = format_plc2_address(a);
        // A key that does not decode to a plain address is shown by its bytes instead, so the
        // message does not hide what is stored.
        if (text.find('?') == std::string::npos && a.reserved == 0) return text;
        return "key " + printable(std::string_view(reinterpret_cast<const char*>(key), PLC2_KEY_SIZE));
    }
    return quoted(std::string_view(reinterpret_cast<const char*>(key), static_cast<std::size_t>(length_)));
}

TreeResult check_tree(Source& source, FileReport& report, IndexKind kind, EntryVisitor* visitor) {
    return TreeChecker(source, report, kind, visitor).run();
}

std::string tree_counts(const TreeResult& r) {
    // Without a usable header no node was walked, so there are no counts to give.
    if (!r.header_usable) return "";
    std::string text = count(r.entries, "entry", "entries") + " in " + count(r.nodes, "node", "nodes") + ", " +
                       count(static_cast<std::uint64_t>(r.depth), "level", "levels");
    if (!r.order_known) text += "; key order of type U with key length " + num(r.header.key_length) + " not known, not checked";
    return text;
}

// Each level has one slot, so searches that share the upper part of their path reread just the
// pages where they part.
bool TreeSearch::load(int level, std::uint32_t page) {
    Level& l = levels_[static_cast<std::size_t>(level)];
    if (l.page == page) return true;
    // Page 0 marks the slot as empty; find does not ask for it, as it is the header. Clearing the
    // mark before the read keeps a failed read from leaving damaged bytes that a later call would
    // take for the old page.
    l.page = 0;
    if (!src_.read_at(std::uint64_t{page} * kPage, l.bytes)) return false;
    l.page = page;
    return true;
}

bool TreeSearch::find(const std::uint8_t* key, std::int32_t& record, std::uint32_t& leaf, int& entry_found) {
    std::uint32_t page = header_.root;
    // The limit keeps `level` inside the page slots and also ends a descent through child links
    // that form a loop.
    for (int level = 0; level < IX_MAX_LEVELS; ++level) {
        if (page == 0 || std::uint64_t{page} * kPage + kPage > src_.size() || !load(level, page)) return false;
        std::span<const std::uint8_t> node = levels_[static_cast<std::size_t>(level)].bytes;
        // The count comes from disk, so it is capped at the node's capacity to keep entry offsets
        // within the page.
        const int count_byte = std::min<int>(node[ixfmt::kNodeCount], header_.max_entries);
        auto entry = [&](int i) { return node.subspan(ixfmt::entry_offset(i, header_.entry_size), static_cast<std::size_t>(header_.entry_size)); };
        if (count_byte == 0) return false;
        if (ixfmt::entry_child(entry(1)) == 0) {
            for (int i = 1; i <= count_byte; ++i) {
                int c = order_.compare(ixfmt::entry_key(entry(i)), key);
                if (c == 0) {
                    record = ixfmt::entry_record(entry(i));
                    leaf = page;
                    entry_found = i;
                    return true;
                }
                // Keys ascend within a leaf, so once one is greater than the key sought, the rest
                // are too.
                if (c > 0) return false;
            }
            return false;
        }
        // Takes the first separator not less than the key, so an equal key goes left, where the
        // separator's own pair may lie. With separators 10 and 20, key 20 takes entry 2, while key
        // 25 takes entry 3, whose key is not compared.
        const int n = std::min(count_byte + 1, header_.max_entries);
        int i = 1;
        while (i < n && order_.compare(ixfmt::entry_key(entry(i)), key) < 0) ++i;
        page = ixfmt::entry_child(entry(i));
    }
    return false;
}

}  // namespace p2check
