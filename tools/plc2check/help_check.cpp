#include "tools/plc2check/help_check.h"

#include <array>
#include <cstring>
#include <set>

namespace p2check {

namespace {

using HelpKey = std::array<std::uint8_t, kHelpKeyLength>;

std::string key_text(const std::uint8_t* key) {
    return quoted(std::string_view(reinterpret_cast<const char*>(key), kHelpKeyLength));
}

std::uint8_t upper(std::uint8_t c) { return c >= 'a' && c <= 'z' ? static_cast<std::uint8_t>(c - ('a' - 'A')) : c; }

// The key lines of a help file, read from its start as keybuild reads them.
class KeyScanner {
public:
    explicit KeyScanner(Source& help) : in_(help) {}

    // The next key with the offset of the line after it and the key line's number; false at the end.
    bool next(HelpKey& key, std::uint64_t& offset, std::uint64_t& line) {
        bool pending_at = false;
        int c;
        while ((c = next_char()) != -1) {
            if (c != '@' || !pending_at) {
                pending_at = c == '@';
                continue;
            }
            line = lines_ + 1;
            key.fill(' ');
            int length = 0;
            bool ended = false;
            while (length < kHelpKeyLength) {
                c = next_char();
                if (c == -1 || c == '\n') {
                    ended = true;
                    break;
                }
                key[static_cast<std::size_t>(length++)] = upper(static_cast<std::uint8_t>(c));
            }
            if (!ended) {
                while ((c = next_char()) != -1 && c != '\n') {
                }
            }
            offset = in_.offset();
            return true;
        }
        return false;
    }

private:
    // Next character, a CR LF arriving as one '\n'.
    int next_char() {
        int c = in_.next();
        if (c == '\r' && in_.peek() == '\n') c = in_.next();
        if (c == '\n') ++lines_;
        return c;
    }

    SequentialReader in_;
    std::uint64_t lines_ = 0;
};

// What the help file holds just before an offset that an entry gives.
class LineLookup {
public:
    explicit LineLookup(Source& help) : src_(help) {}

    // Empty with `key` set when the line that ends just before `offset` is a key line; otherwise
    // what is wrong. An empty text with failed() means the file could not be read.
    std::string key_before(std::uint64_t offset, HelpKey& key) {
        const std::uint64_t size = src_.size();
        if (offset > size) return "past the end of the help file (" + count(size, "byte", "bytes") + ")";
        if (offset == 0) return "the start of the help file, where no key line ends";
        // The bytes before the offset, in one read: they hold the whole line unless it is a long one.
        const std::uint64_t lo = offset > buffer_.size() ? offset - buffer_.size() : 0;
        const std::size_t n = static_cast<std::size_t>(offset - lo);
        if (!src_.read_at(lo, std::span<std::uint8_t>(buffer_.data(), n))) return "";
        const std::uint8_t last = buffer_[n - 1];
        if (last != '\n' && offset != size) return "not the start of a line";
        std::uint64_t end = last == '\n' ? offset - 1 : offset;
        if (last == '\n' && end > lo && buffer_[static_cast<std::size_t>(end - 1 - lo)] == '\r') --end;
        std::uint64_t start = 0;
        std::size_t p = static_cast<std::size_t>((last == '\n' ? offset - 1 : offset) - lo);
        while (p > 0 && buffer_[p - 1] != '\n') --p;
        if (p > 0 || lo == 0) {
            start = lo + p;
        } else if (!line_start(lo, start)) {
            return "";
        }
        if (end < start) end = start;
        std::uint64_t marker = 0;
        if (!find_marker(start, end, marker)) return src_.failed() ? "" : "just after a line that holds no key";
        key.fill(' ');
        const std::uint64_t from = marker + 2;
        const std::uint64_t to = std::min<std::uint64_t>(end, from + kHelpKeyLength);
        std::array<std::uint8_t, kHelpKeyLength> bytes{};
        if (!src_.read_at(from, std::span<std::uint8_t>(bytes.data(), static_cast<std::size_t>(to - from)))) return "";
        for (std::uint64_t q = from; q < to; ++q) key[static_cast<std::size_t>(q - from)] = upper(bytes[static_cast<std::size_t>(q - from)]);
        return {};
    }

private:
    // The offset after the last line feed below `before`, or 0.
    bool line_start(std::uint64_t before, std::uint64_t& start) {
        std::uint64_t hi = before;
        while (hi > 0) {
            const std::uint64_t lo = hi > buffer_.size() ? hi - buffer_.size() : 0;
            if (!src_.read_at(lo, std::span<std::uint8_t>(buffer_.data(), static_cast<std::size_t>(hi - lo)))) return false;
            for (std::uint64_t p = hi; p > lo; --p) {
                if (buffer_[static_cast<std::size_t>(p - 1 - lo)] == '\n') {
                    start = p;
                    return true;
                }
            }
            hi = lo;
        }
        start = 0;
        return true;
    }

    // The offset of the first "@@" in [start, end).
    bool find_marker(std::uint64_t start, std::uint64_t end, std::uint64_t& marker) {
        bool previous_at = false;
        for (std::uint64_t lo = start; lo < end;) {
            const std::uint64_t hi = std::min<std::uint64_t>(end, lo + buffer_.size());
            if (!src_.read_at(lo, std::span<std::uint8_t>(buffer_.data(), static_cast<std::size_t>(hi - lo)))) return false;
            for (std::uint64_t p = lo; p < hi; ++p) {
                const bool at = buffer_[static_cast<std::size_t>(p - lo)] == '@';
                if (at && previous_at) {
                    marker = p - 1;
                    return true;
                }
                previous_at = at;
            }
            lo = hi;
        }
        return false;
    }

    Source& src_;
    std::array<std::uint8_t, 4096> buffer_{};
};

// Compares each entry's offset with the line of the help file that ends just before it.
class EntryLines final : public EntryVisitor {
public:
    EntryLines(Source& help, FileReport& report, HelpResult& result) : lines_(help), report_(report), r_(result) {}

    void visit(std::uint32_t page, int entry, const std::uint8_t* key, std::int32_t record) override {
        auto where = [&] { return "page " + num(page) + ", entry " + num(entry); };
        if (have_last_ && std::memcmp(last_.data(), key, kHelpKeyLength) == 0)
            problem(where(), "key " + key_text(key) + " stands in the index a second time");
        std::memcpy(last_.data(), key, kHelpKeyLength);
        have_last_ = true;
        if (record <= 0) return;  // reported by the tree's check
        HelpKey found{};
        const std::string wrong = lines_.key_before(static_cast<std::uint64_t>(record), found);
        if (!wrong.empty()) {
            problem(where(), "key " + key_text(key) + " gives offset " + num(static_cast<std::uint64_t>(record)) + ", " + wrong);
            reported_.insert({page, entry});
        } else if (std::memcmp(found.data(), key, kHelpKeyLength) != 0) {
            problem(where(), "key " + key_text(key) + " gives offset " + num(static_cast<std::uint64_t>(record)) +
                               ", just after the key line of " + key_text(found.data()));
            reported_.insert({page, entry});
        }
    }

    // True when the entry's offset was already reported.
    bool reported(std::uint32_t page, int entry) const { return reported_.count({page, entry}) != 0; }

private:
    void problem(const std::string& where, const std::string& what) {
        report_.problem(where, what);
        r_.index_wrong = true;
    }

    LineLookup lines_;
    FileReport& report_;
    HelpResult& r_;
    HelpKey last_{};
    bool have_last_ = false;
    std::set<std::pair<std::uint32_t, int>> reported_;  // entries whose offset is wrong
};

}  // namespace

HelpResult check_help_index(Source& index, FileReport& report, Source& help, const std::string& help_name) {
    HelpResult r;
    const std::uint64_t before = report.problems();
    EntryLines lines(help, report, r);
    r.tree = check_tree(index, report, IndexKind::help, &lines);
    if (index.failed() || help.failed()) return r;
    if (report.problems() != before) r.index_wrong = true;
    if (!r.tree.header_usable || !r.tree.kind_matches || r.tree.damaged) return r;

    // Every key of the help file, looked up in the (sound) tree.
    KeyScanner scanner(help);
    TreeSearch search(index, r.tree.header);
    std::set<std::string> reported;  // keys whose entry points past their first line
    HelpKey key{};
    std::uint64_t offset = 0, line = 0;
    while (scanner.next(key, offset, line)) {
        ++r.key_lines;
        std::int32_t record = 0;
        std::uint32_t page = 0;
        int entry = 0;
        if (!search.find(key.data(), record, page, entry)) {
            if (index.failed()) return r;
            report.problem(help_name + " line " + num(line), "key " + key_text(key.data()) + " is not in the index");
            r.index_wrong = true;
        } else if (record > 0 && static_cast<std::uint64_t>(record) > offset && !lines.reported(page, entry) &&
                   reported.insert(std::string(key.begin(), key.end())).second) {
            report.problem("page " + num(page) + ", entry " + num(entry),
                           "key " + key_text(key.data()) + " gives offset " + num(static_cast<std::uint64_t>(record)) +
                               ", but its first key line in " + help_name + " is line " + num(line) + ", before offset " +
                               num(offset));
            r.index_wrong = true;
        }
    }
    if (help.failed() || index.failed()) return r;
    r.compared = true;
    return r;
}

std::string help_counts(const HelpResult& r, std::string_view help_name) {
    std::string text = tree_counts(r.tree);
    if (text.empty()) return text;
    if (r.compared) text += "; compared with the " + count(r.key_lines, "key line", "key lines") + " of ";
    else if (!r.tree.kind_matches) text += "; not compared with ";
    else text += "; its entries only compared with ";
    text += help_name;
    return text;
}

void help_advice(bool index_wrong, std::string_view help, std::string_view index, Advice& advice) {
    if (!index_wrong) return;
    advice.add("keybuild " + std::string(help) + " " + std::string(index) + " builds the index anew from " +
               (help == "HELPFILE" ? "its help file" : "the help file"));
}

}  // namespace p2check
