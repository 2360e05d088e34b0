/*
 * Checks a rung comment store by decoding its header, loading the FAT and the directory's used
 * entries into memory, and following each comment's chain block by block. The walk records which
 * entry holds each block, and the later pass over the FAT needs those records to find blocks in
 * use that no chain reaches, so the order is fixed. Problems go to the report as they are met,
 * while a StoreResult collects the counts and flags that are later turned into the summary and the
 * advice. The length of a rebuilt store is worked out from comment lengths alone.
 */
#include "tools/plc2check/store_check.h"

#include <algorithm>
#include <array>
#include <memory>
#include <new>

#include "cmtstore/format.h"
#include "common/coding.h"
#include "plc2/mnemonics.h"

namespace p2check {

namespace {

// Blocks needed for `bytes` bytes, at least one (as the store's writer counts them).
std::uint32_t whole_blocks(std::uint32_t bytes, std::uint32_t block_size) {
    // Rounding up after the division avoids the sum bytes + block_size - 1, which could wrap. In
    // 128-byte blocks, 129 bytes give 1 + 1 = 2, and 0 bytes give 1.
    std::uint32_t n = bytes / block_size + (bytes % block_size != 0 ? 1 : 0);
    return n == 0 ? 1 : n;
}

// Both ends are inclusive here, while the checker keeps half-open ranges, so its callers pass the
// end minus one.
std::string block_range(std::uint32_t from, std::uint32_t to) {
    return from == to ? "block " + num(from) : "blocks " + num(from) + " to " + num(to);
}

// Falls back to the code in hex when the lookup does not return 1 or yields a name that starts
// with a space, so a message names something readable for every code.
std::string instruction_name(std::uint8_t code) {
    if (code == CMT_NO_INSTRUCTION) return "any";
    char text[8] = {};
    if (plc2_opcode_mnemonic(code, text, sizeof text) == 1 && text[0] != ' ') return text;
    return "code " + hex(code, 2);
}

// One object checks one store, once: the counts in r_ and the list lengths_ only grow, so a second
// run() would add to the first.
class StoreChecker {
public:
    StoreChecker(Source& source, FileReport& report) : src_(source), report_(report) {}

    StoreResult run() {
        const std::uint64_t size = src_.size();
        if (size < CMT_HEADER_SIZE) {
            report_.problem("file", "it is " + count(size, "byte", "bytes") + " long, shorter than the 20-byte header");
            r_.header_damaged = true;
            return r_;
        }
        std::array<std::uint8_t, CMT_HEADER_SIZE> raw{};
        // A failed read returns the result as it stands; the caller learns of it from
        // source.failed(), not from a flag in r_.
        if (!src_.read_at(0, raw)) return r_;
        h_ = cmt_decode_header(raw);
        if (h_.magic != CMT_MAGIC) {
            header("magic is " + hex(h_.magic, 4) + ", not " + hex(CMT_MAGIC, 4) + ": this is no rung comment store");
            return r_;
        }
        r_.is_store = true;
        bs_ = h_.blocksz;
        r_.block_size = h_.blocksz;
        // This must come before the first division by bs_, as a damaged header can give a block
        // size of 0.
        if (bs_ < CMT_MIN_BLOCK_SIZE) {
            header("block size " + num(bs_) + " is below 20");
            return r_;
        }
        r_.blocks = (size + bs_ - 1) / bs_;
        // A damaged header alone does not stop the check. Only a FAT or directory that cannot be
        // read does, and load() relies on check_header() having compared both ranges with the
        // file's size.
        if (!check_header(size) || !load()) return r_;
        walk_chains();
        // After a failed read some chains have not been walked, and check_marks() would report
        // their blocks as unreached.
        if (src_.failed()) return r_;
        check_marks(size);
        check_keys();
        // The prediction needs a FAT size in whole blocks and the length of each comment, which
        // hold only when neither flag is set.
        if (!r_.header_damaged && !r_.chains_damaged) predict_rebuild(size);
        return r_;
    }

private:
    // Besides reporting, this sets the flag that suppresses the rebuild prediction and the advice.
    void header(const std::string& what) {
        report_.problem("header", what);
        r_.header_damaged = true;
    }

    // False when the directory or the FAT cannot be read from where the header puts them.
    bool check_header(std::uint64_t size) {
        if (h_.dirsize == 0) header("directory size is 0: the directory has at least one block");
        else if (h_.dirsize % bs_ != 0)
            header("directory size " + num(h_.dirsize) + " is not a whole number of " + num(bs_) + "-byte blocks");
        if (h_.fatsize % bs_ != 0)
            header("FAT size " + num(h_.fatsize) + " is not a whole number of " + num(bs_) + "-byte blocks");
        if (h_.dirloc % bs_ != 0) header("directory offset " + num(h_.dirloc) + " is not at the start of a block");
        if (h_.fatloc % bs_ != 0) header("FAT offset " + num(h_.fatloc) + " is not at the start of a block");
        if (h_.dirloc < bs_) header("the directory starts in the header block (offset " + num(h_.dirloc) + ")");
        if (h_.fatloc < bs_) header("the FAT starts in the header block (offset " + num(h_.fatloc) + ")");
        if (std::uint32_t{h_.dirused} * CMT_ENTRY_SIZE > h_.dirsize)
            header(count(h_.dirused, "entry", "entries") + " in use need " + num(std::uint32_t{h_.dirused} * 8) +
                   " bytes, more than the directory's " + num(h_.dirsize));
        // An offset inside a block counts from the block it falls in, and the size is rounded up.
        // A FAT of 500 bytes at offset 768 in 128-byte blocks still covers blocks 6 to 9, so a
        // wrong size does not also bring complaints about the marks of block 9.
        dir_from_ = h_.dirloc / bs_;
        dir_to_ = dir_from_ + (h_.dirsize + bs_ - 1) / bs_;
        fat_from_ = h_.fatloc / bs_;
        fat_to_ = fat_from_ + (h_.fatsize + bs_ - 1) / bs_;
        // Two half-open ranges overlap when each starts before the other ends. An empty one is
        // left out, since it holds no block and its end minus one would name a wrong block.
        if (h_.dirsize > 0 && h_.fatsize > 0 && dir_from_ < fat_to_ && fat_from_ < dir_to_)
            header("the directory (" + block_range(dir_from_, dir_to_ - 1) + ") and the FAT (" +
                   block_range(fat_from_, fat_to_ - 1) + ") overlap");
        bool readable = true;
        // A FAT of one byte or none gives zero entries, so no chain could be followed.
        if (h_.fatsize < 2) {
            header("the FAT holds no entry (FAT size " + num(h_.fatsize) + ")");
            readable = false;
        } else if (std::uint64_t{h_.fatloc} + h_.fatsize > size) {
            header("the FAT (bytes " + num(h_.fatloc) + " to " + num(std::uint64_t{h_.fatloc} + h_.fatsize - 1) +
                   ") runs past the end of the file (" + count(size, "byte", "bytes") + ")");
            readable = false;
        }
        // The sum is made in 64 bits, because a 32-bit offset near its limit would wrap and pass
        // the comparison with the file's size.
        const std::uint64_t dir_end = std::uint64_t{h_.dirloc} + std::uint64_t{h_.dirused} * CMT_ENTRY_SIZE;
        if (dir_end > size) {
            header("the directory's entries in use (bytes " + num(h_.dirloc) + " to " + num(dir_end - 1) +
                   ") run past the end of the file (" + count(size, "byte", "bytes") + ")");
            readable = false;
        } else if (std::uint64_t{h_.dirloc} + h_.dirsize > size) {
            // This is reported but leaves the store readable, as load() reads only the entries in
            // use and those lie inside the file.
            header("the directory's blocks (bytes " + num(h_.dirloc) + " to " +
                   num(std::uint64_t{h_.dirloc} + h_.dirsize - 1) + ") run past the end of the file (" +
                   count(size, "byte", "bytes") + ")");
        }
        return readable;
    }

    bool load() {
        // Two bytes make an entry, so an odd last byte of the FAT is ignored.
        const std::uint32_t entries = h_.fatsize / 2;
        // The nothrow form turns a lack of memory into an incomplete report below, where a plain
        // new would throw out of the check.
        std::unique_ptr<std::uint8_t[]> raw(new (std::nothrow) std::uint8_t[h_.fatsize]);
        fat_.reset(new (std::nothrow) std::int16_t[entries]);
        // The trailing parentheses zero the array, and 0 is the value that walk() takes for a
        // block nobody holds.
        owner_.reset(new (std::nothrow) std::uint16_t[entries]());
        // Sized by the entries in use, not by the directory's size, so entry() is valid for each
        // index below dirused even when the header claims more entries than the directory holds.
        const std::size_t dir_bytes = std::size_t{h_.dirused} * CMT_ENTRY_SIZE;
        dir_.reset(new (std::nothrow) std::uint8_t[dir_bytes == 0 ? 1 : dir_bytes]);
        // One block is enough, as bytes_in() gives at most bs_ for the values walk() accepts.
        text_.reset(new (std::nothrow) std::uint8_t[bs_]);
        if (!raw || !fat_ || !owner_ || !dir_ || !text_) {
            report_.incomplete("not enough memory to check it");
            return false;
        }
        if (!src_.read_at(h_.fatloc, std::span<std::uint8_t>(raw.get(), h_.fatsize))) return false;
        for (std::uint32_t b = 0; b < entries; ++b)
            fat_[b] = coding::get_i16le(std::span<const std::uint8_t>(raw.get(), h_.fatsize), 2 * std::size_t{b});
        entries_ = entries;
        if (!src_.read_at(h_.dirloc, std::span<std::uint8_t>(dir_.get(), dir_bytes))) return false;
        return true;
    }

    std::span<const std::uint8_t> entry(std::uint32_t i) const {
        return {dir_.get() + std::size_t{i} * CMT_ENTRY_SIZE, CMT_ENTRY_SIZE};
    }

    // Sets chains_damaged with the report, which withholds both the prediction and the advice: a
    // rebuild copies comments along these chains.
    void chain_problem(std::uint32_t i, const std::string& what) {
        report_.problem("directory entry " + num(i), what);
        r_.chains_damaged = true;
    }

    // Bytes that block b holds of its comment, from its FAT value v (a last-block mark or a next block).
    std::uint32_t bytes_in(std::int16_t v) const {
        // A block that links onward or carries the full mark holds bs_ bytes; otherwise the value
        // is the negated count, so -36 means 36 bytes. Free and system values must be sorted out
        // beforehand, as walk() does, since they are no counts.
        return v > 0 || v == FAT_END_FULL ? bs_ : static_cast<std::uint32_t>(-v);
    }

    void walk_chains() {
        // Entries are walked in directory order, so the first to reach a shared block holds it and
        // the later one gets the report.
        for (std::uint32_t i = 0; i < h_.dirused; ++i) {
            const std::int16_t first = coding::get_i16le(entry(i), kEntryFat1st);
            // The no-comment value is negative, so it has to be recognised before the range test
            // below would call it a bad block number.
            if (first == CMT_NO_CHAIN) {
                ++r_.empty_entries;
                continue;
            }
            // Counted before the chain is examined, so comments with broken chains are in the
            // total too.
            ++r_.comments;
            if (first == 0) {
                chain_problem(i, "its first block is 0, the header block");
                continue;
            }
            if (first < 0 || static_cast<std::uint32_t>(first) >= entries_) {
                chain_problem(i, "its first block " + std::to_string(first) + " lies outside the FAT's " +
                                     count(entries_, "entry", "entries"));
                continue;
            }
            std::uint32_t length = 0;
            // The text is read only over a chain that walk() accepted, which is why check_text()
            // follows the links without testing them again.
            if (walk(i, static_cast<std::uint32_t>(first), length)) {
                lengths_.push_back(length);
                check_text(i, static_cast<std::uint32_t>(first), length);
            }
            if (src_.failed()) return;
        }
    }

    // Follows entry i's chain from `b`, taking its blocks; true when it ends with a valid last-block
    // mark inside the file. `length` receives the comment's length in bytes.
    bool walk(std::uint32_t i, std::uint32_t b, std::uint32_t& length) {
        // Entry numbers are stored plus one to keep 0 for unheld blocks. The used count takes two
        // bytes, so the largest number is 65534 and the sum still fits.
        const std::uint16_t me = static_cast<std::uint16_t>(i + 1);
        std::uint64_t bytes = 0;
        // Each round either returns or claims a block that was unheld, so even a damaged FAT ends
        // the loop within entries_ rounds. b is below entries_ on entry and after each step.
        for (;;) {
            if (owner_[b] == me) {
                chain_problem(i, "its chain loops back to block " + num(b));
                return false;
            }
            if (owner_[b] != 0) {
                chain_problem(i, "its chain shares block " + num(b) + " with directory entry " + num(owner_[b] - 1u));
                return false;
            }
            const std::int16_t v = fat_[b];
            if (v == FAT_FREE) {
                chain_problem(i, "its chain runs into free block " + num(b));
                return false;
            }
            if (v == FAT_SYSTEM) {
                chain_problem(i, "its chain runs into system block " + num(b));
                return false;
            }
            // Claimed before its value is judged, so a chain that breaks at this block is not
            // followed by a second report that no chain reaches it.
            owner_[b] = me;
            ++r_.comment_blocks;
            // A partly filled last block holds 1 to bs_ - 1 bytes, and a full one has its own
            // mark. With 128-byte blocks -127 is therefore valid and -128 is not.
            if (v < 0 && v != FAT_END_FULL && -static_cast<std::int32_t>(v) >= static_cast<std::int32_t>(bs_)) {
                chain_problem(i, "its chain ends at block " + num(b) + " with FAT value " + std::to_string(v) +
                                     ", no last-block mark for " + num(bs_) + "-byte blocks");
                return false;
            }
            if (v > 0 && static_cast<std::uint32_t>(v) >= entries_) {
                chain_problem(i, "its chain leaves the FAT: block " + num(b) + " names next block " +
                                     std::to_string(v) + ", beyond the FAT's " + count(entries_, "entry", "entries"));
                return false;
            }
            // Only the bytes the comment uses must lie in the file. A last block cut short after
            // them passes here, and check_marks() reports the odd file length.
            if (std::uint64_t{b} * bs_ + bytes_in(v) > src_.size()) {
                chain_problem(i, "its chain runs past the end of the file at block " + num(b));
                return false;
            }
            bytes += bytes_in(v);
            if (v < 0) break;
            b = static_cast<std::uint32_t>(v);
        }
        if (bytes > CMT_MAX_BYTES) {
            report_.problem("directory entry " + num(i), "its comment of " + num(bytes) +
                                                             " bytes is longer than the 65535 bytes a chain can count");
            r_.chains_damaged = true;
            return false;
        }
        length = static_cast<std::uint32_t>(bytes);
        return true;
    }

    // Compares the comment's line count with the line feeds of its text.
    void check_text(std::uint32_t i, std::uint32_t b, std::uint32_t length) {
        const std::string where = "directory entry " + num(i);
        if (length < 2) {
            report_.problem(where, "its comment of " + count(length, "byte", "bytes") +
                                       " is shorter than its 2-byte line count");
            return;
        }
        std::uint32_t line_count = 0, line_feeds = 0, at = 0;
        // Starts as a line feed so that a comment of just its 2-byte count, with no text at all,
        // is not reported for a missing last one.
        std::uint8_t last = '\n';
        for (;;) {
            const std::int16_t v = fat_[b];
            const std::uint32_t n = bytes_in(v);
            if (!src_.read_at(std::uint64_t{b} * bs_, std::span<std::uint8_t>(text_.get(), n))) return;
            // at runs on across blocks, so only the comment's first two bytes are taken as the
            // count and later blocks are all text.
            for (std::uint32_t k = 0; k < n; ++k, ++at) {
                const std::uint8_t c = text_[k];
                // The count is stored low byte first: bytes 05 00 give 5.
                if (at == 0) line_count = c;
                else if (at == 1) line_count |= std::uint32_t{c} << 8;
                else {
                    if (c == '\n') ++line_feeds;
                    last = c;
                }
            }
            if (v < 0) break;
            b = static_cast<std::uint32_t>(v);
        }
        if (line_count != line_feeds)
            report_.problem(where, "its line count says " + count(line_count, "line", "lines") + ", its text holds " +
                                       num(line_feeds));
        if (last != '\n') report_.problem(where, "its text does not end with a line feed");
    }

    bool is_system_place(std::uint32_t b) const {
        // The directory and FAT ranges are half-open, so an empty directory claims no block here.
        return b == 0 || (b >= dir_from_ && b < dir_to_) || (b >= fat_from_ && b < fat_to_);
    }

    // System marks, unused blocks and the file's length.
    void check_marks(std::uint64_t size) {
        // Blocks past the last FAT entry have no mark to check, and the loop below never gets to
        // them, so they are reported here together.
        if (dir_to_ > entries_ || fat_to_ > entries_) {
            report_.problem("header", "the FAT's " + count(entries_, "entry", "entries") +
                                          " do not reach the directory's and the FAT's own blocks (up to block " +
                                          num(std::max(dir_to_, fat_to_) - 1) + ")");
            r_.marks_wrong = true;
        }
        // The header block counts as used even if the FAT marks it free, so the used length below
        // is at least one block.
        std::uint32_t last_used = 0;
        std::uint32_t run_from = 0, run_to = 0;
        bool in_run = false;
        // Neighbouring unreached blocks are gathered and reported as one range; this closes the
        // range, and does nothing when none is open.
        auto end_run = [&] {
            if (!in_run) return;
            report_.problem(block_range(run_from, run_to), run_from == run_to
                                                               ? "in use, but no comment's chain reaches it"
                                                               : "in use, but no comment's chain reaches them");
            in_run = false;
        };
        for (std::uint32_t b = 0; b < entries_; ++b) {
            const std::int16_t v = fat_[b];
            const bool system = is_system_place(b);
            // Any value but free counts, including stray marks and blocks no chain reaches, so
            // space is called surplus only beyond all of them.
            if (v != FAT_FREE) last_used = b;
            // The FAT can have more entries than the file has blocks, and the counts take in only
            // blocks the file holds. In a 10-block store a stray mark at block 12 is reported
            // below but not counted.
            if (v == FAT_SYSTEM && b < r_.blocks) ++r_.system_blocks;
            if (system) {
                if (v != FAT_SYSTEM) {
                    const char* what = b == 0 ? "the header block" : (b >= dir_from_ && b < dir_to_) ? "a directory block" : "a FAT block";
                    report_.problem("block " + num(b), std::string(what) + ", not marked as a system block (FAT value " +
                                                           std::to_string(v) + ")");
                    r_.marks_wrong = true;
                }
            } else if (v == FAT_SYSTEM) {
                report_.problem("block " + num(b), "marked as a system block, but it holds no header, directory or FAT");
                r_.marks_wrong = true;
            }
            if (v == FAT_FREE && b < r_.blocks) ++r_.free_blocks;
            // Blocks in system places and system marks are handled above. What is left is in use
            // by its FAT value, yet was claimed by no chain.
            const bool unused = !system && v != FAT_FREE && v != FAT_SYSTEM && owner_[b] == 0;
            if (unused) {
                ++r_.unused_blocks;
                r_.space_unused = true;
                if (in_run && run_to + 1 == b) {
                    run_to = b;
                } else {
                    end_run();
                    run_from = run_to = b;
                    in_run = true;
                }
            } else {
                end_run();
            }
        }
        // A range that reaches the last FAT entry is still open after the loop.
        end_run();
        // With block 9 last used and 128-byte blocks this is 10 * 128 = 1280, so a file of 1480
        // bytes has 200 too many.
        const std::uint64_t used_end = (std::uint64_t{last_used} + 1) * bs_;
        if (size > used_end) {
            report_.problem("file", "it runs " + count(size - used_end, "byte", "bytes") + " past its last used block, block " +
                                        num(last_used));
            r_.space_unused = true;
        }
        if (size % bs_ != 0)
            report_.problem("file", "its length " + num(size) + " is not a whole number of " + num(bs_) + "-byte blocks");
    }

    // Entries that carry a comment under the same key (rung number, instruction, address hash): a
    // lookup finds the first of them only. Entries keyed by their rung alone (instruction and address
    // wildcards, as rnote2 -w leaves them) are found by rung number, the first on each rung by design.
    void check_keys() {
        std::vector<std::uint32_t> order;
        order.reserve(h_.dirused);
        // Packs the three fields into one number without overlap: the hash in the low 16 bits, the
        // instruction in the next 8, the rung above. Only the low 13 bits of the rung field take
        // part.
        auto key = [&](std::uint32_t i) {
            std::span<const std::uint8_t> e = entry(i);
            return (std::uint64_t{coding::get_u16le(e, kEntryRnum) & 0x1FFFu} << 24) |
                   (std::uint64_t{e[kEntryIout]} << 16) | coding::get_u16le(e, kEntryHash);
        };
        for (std::uint32_t i = 0; i < h_.dirused; ++i) {
            std::span<const std::uint8_t> e = entry(i);
            const bool rung_only = e[kEntryIout] == CMT_NO_INSTRUCTION && coding::get_u16le(e, kEntryHash) == 0;
            if (coding::get_i16le(e, kEntryFat1st) != CMT_NO_CHAIN && !rung_only) order.push_back(i);
        }
        // Equal keys keep their directory order because the sort is stable and the numbers went in
        // ascending. The first of a run is then the entry a lookup finds.
        std::stable_sort(order.begin(), order.end(), [&](std::uint32_t a, std::uint32_t b) { return key(a) < key(b); });
        std::size_t first = 0;  // the first entry of the current run of equal keys
        for (std::size_t k = 1; k < order.size(); ++k) {
            // Comparing with the head of the run, not the neighbour, makes a third duplicate name
            // the first entry as well.
            if (key(order[first]) != key(order[k])) {
                first = k;
                continue;
            }
            std::span<const std::uint8_t> e = entry(order[k]);
            report_.problem("directory entry " + num(order[k]),
                            "same key as directory entry " + num(order[first]) + " (rung " +
                                num(coding::get_u16le(e, kEntryRnum) & 0x1FFFu) + ", instruction " +
                                instruction_name(e[kEntryIout]) + ", address hash " +
                                hex(coding::get_u16le(e, kEntryHash), 4) + "): a lookup finds entry " +
                                num(order[first]) + " only");
        }
    }

    // What rnote2 -d would take off: it copies every comment into a new store of the same block size.
    // Run only over sound chains, whose lengths the walk has noted in directory order.
    void predict_rebuild(std::uint64_t size) {
        // The division is exact, since a FAT size that is no whole number of blocks has set
        // header_damaged and kept this from running.
        const std::uint64_t rebuilt = rebuilt_store_length(bs_, h_.fatsize / bs_, lengths_);
        if (rebuilt != 0 && rebuilt < size) r_.rebuild_saves = size - rebuilt;
    }

    Source& src_;
    FileReport& report_;
    StoreResult r_;
    CmtHeader h_{};
    std::vector<std::uint32_t> lengths_;  // of the comments whose chains are sound, in directory order
    std::uint32_t bs_ = 0;
    std::uint32_t entries_ = 0;
    // Block ranges whose end is one past the last block.
    std::uint32_t dir_from_ = 0, dir_to_ = 0, fat_from_ = 0, fat_to_ = 0;
    // Next block, last-block mark, free or system value for each block, indexed by block number.
    std::unique_ptr<std::int16_t[]> fat_;
    std::unique_ptr<std::uint16_t[]> owner_;  // entry number + 1 of the chain that holds the block
    std::unique_ptr<std::uint8_t[]> dir_;
    // Scratch space for one block, overwritten by each read in check_text().
    std::unique_ptr<std::uint8_t[]> text_;
};

}  // namespace

StoreResult check_store(Source& source, FileReport& report) { return StoreChecker(source, report).run(); }

std::string store_counts(const StoreResult& r) {
    // With a bad block size run() returned before counting anything, so there is no summary to
    // give.
    if (!r.is_store || r.block_size < CMT_MIN_BLOCK_SIZE) return "";
    std::string text = count(r.comments, "comment", "comments");
    if (r.empty_entries > 0) text += " (and " + count(r.empty_entries, "entry", "entries") + " without one)";
    text += " in " + count(r.blocks, "block", "blocks") + " of " + num(r.block_size) + " bytes: " +
            num(r.comment_blocks) + " in comments, " + num(r.system_blocks) + " system, " + num(r.free_blocks) + " free";
    if (r.unused_blocks > 0) text += ", " + num(r.unused_blocks) + " unused";
    return text;
}

void store_advice(const StoreResult& r, std::string_view base, Advice& advice) {
    if (!r.is_store || r.header_damaged || r.chains_damaged) return;
    const std::string command = "rnote2 -d " + std::string(base);
    // Both are needed: a rebuild can also shorten a store with nothing wrong, such as one whose
    // directory has spare blocks, and that calls for no advice.
    if (r.space_unused && r.rebuild_saves > 0) {
        // 384 bytes in 128-byte blocks are named as 3 blocks, while 200 bytes, no whole number of
        // blocks, are named as bytes.
        if (r.rebuild_saves % r.block_size == 0)
            advice.add(command + " gives back " + count(r.rebuild_saves / r.block_size, "unused block", "unused blocks"));
        else
            advice.add(command + " gives back " + count(r.rebuild_saves, "unused byte", "unused bytes"));
    }
    if (r.marks_wrong) advice.add(command + " writes the FAT anew from the comments' chains");
}

// For 12 comments of four 20-byte blocks each and a FAT of one block, the comments end before
// block 49 and the FAT has grown to 100 bytes, 50 entries. The directory's 96 bytes take 5 blocks,
// up to 54, so cover() raises the FAT to 120 bytes, 60 entries. Its own 6 blocks end at 60, which
// just fits, and the result is 60 * 20 = 1200 bytes.
std::uint64_t rebuilt_store_length(std::uint32_t block_size, std::uint32_t fat_blocks,
                                   const std::vector<std::uint32_t>& body_lengths) {
    // The new store's FAT starts at fat_blocks blocks and grows a block at a time while the comments
    // are copied into blocks 1, 2, 3, ...; then the directory and the FAT itself get their entries.
    const std::uint32_t bs = block_size;
    std::uint64_t fat_bytes = std::uint64_t{bs} * fat_blocks;
    // Counted over the whole FAT, not per block, because an odd block size lets an entry straddle
    // two blocks: 21-byte blocks give 10 entries for one block but 21 for two.
    auto entries = [&] { return fat_bytes / 2; };
    std::uint64_t blocks = 1;
    std::uint32_t kept = 0;
    for (std::uint32_t length : body_lengths) {
        if (length == 0) continue;
        ++kept;
        blocks += whole_blocks(length, bs);
        while (entries() < blocks) fat_bytes += bs;
    }
    // Grows the FAT until it has entries for `need` blocks starting at block `from`. False means
    // it would pass the 16-bit size, and the whole prediction is then 0.
    auto cover = [&](std::uint64_t need, std::uint64_t from) {
        while (entries() < from + need) {
            std::uint64_t avail = entries() > from ? entries() - from : 0;
            std::uint64_t want = std::uint64_t{bs} * whole_blocks(static_cast<std::uint32_t>(2 * (need - avail + entries())), bs);
            if (want <= fat_bytes) return false;
            fat_bytes = want;
            if (fat_bytes > CMT_MAX_BYTES) return false;
        }
        return true;
    };
    if (fat_bytes > CMT_MAX_BYTES) return 0;
    std::uint64_t i = blocks;
    // With no comments kept this is still one block, as whole_blocks() never gives 0.
    const std::uint64_t dir_blocks = whole_blocks(kept * static_cast<std::uint32_t>(CMT_ENTRY_SIZE), bs);
    if (!cover(dir_blocks, i)) return 0;
    i += dir_blocks;
    std::uint64_t m = whole_blocks(static_cast<std::uint32_t>(fat_bytes), bs);
    // The FAT needs entries for its own blocks as well, and growing it adds blocks, so its block
    // count is taken again until the entries reach the end of the store.
    while (entries() < i + m) {
        if (!cover(m, i)) return 0;
        m = whole_blocks(static_cast<std::uint32_t>(fat_bytes), bs);
    }
    return (i + m) * bs;
}

}  // namespace p2check
