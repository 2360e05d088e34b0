#include "tools/plc2check/database_check.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <new>
#include <optional>

#include "common/bit_set.h"
#include "dbase/descriptor.h"

namespace p2check {

namespace {

// A record's address as adsc2 reads it: the ADDRESS column up to its first blank, parsed; the key is
// what was parsed, also when the text is no valid address (adsc2 -rn indexes the record under it).
struct RecordAddress {
    std::string text;
    bool parsed = false;
    int column = 0;
    Plc2Address address;
    std::array<std::uint8_t, PLC2_KEY_SIZE> key{};
};

RecordAddress record_address(std::span<const std::uint8_t> record) {
    RecordAddress a;
    char text[kColAddressWidth + 1] = {};
    std::memcpy(text, record.data() + 1 + kColAddress, kColAddressWidth);
    if (char* space = std::strchr(text, ' ')) *space = '\0';
    a.text = text;
    char* cursor = text;
    a.column = parse_plc2_address(cursor, a.address);
    a.parsed = a.column == -1;
    store_plc2_address(a.address, a.key);
    return a;
}

IndexHeader descriptor_header() {
    IndexHeader h;
    h.key_length = static_cast<int>(PLC2_KEY_SIZE);
    h.key_type = 2;
    return h;
}

// What an index entry's record showed.
enum class Found : std::uint8_t { unread, its_address, other_address, deleted };

// An index entry met by the walk, kept in the comparison's batch (left uninitialized until it is met).
struct Met {
    std::uint32_t page;
    std::int32_t record;
    int entry;
    std::array<std::uint8_t, PLC2_KEY_SIZE> key;
    Found found;
};

// The bytes of the batch of entries, and those of the runs of records read for it at a time.
constexpr std::size_t kBatchBytes = std::size_t{4} << 20;
constexpr std::size_t kRunBytes = std::size_t{256} << 10;

// Compares each index entry with the record it points at; told of the entries only when the index
// is a descriptor index (key length 6, type U).
//
// The entries are kept, in walking order, in a batch of a fixed number; when the batch is full, or
// before the index's report takes another problem, the records the batch points at are read in
// ascending order, in runs of consecutive records of up to kRunBytes, and then the entries are gone
// through again in walking order to report what they met. The report is thus the one a comparison
// entry by entry makes, while an index whose order is not the data file's costs a few long reads
// instead of a read per record.
class Comparison final : public EntryVisitor, public HeldProblems {
public:
    Comparison(Source& data, FileReport& index_report, BitSet& indexed, DatabaseResult& result, std::size_t batch_entries)
        : data_(data), report_(index_report), indexed_(indexed), r_(result) {
        const std::uint32_t length = r_.layout.record_length;
        capacity_ = std::max<std::size_t>(1, std::min<std::size_t>(batch_entries, std::max<std::uint32_t>(r_.layout.present, 1)));
        run_bytes_ = std::max<std::size_t>(kRunBytes, length);
        batch_.reset(new (std::nothrow) Met[capacity_]);
        order_.reset(new (std::nothrow) std::uint64_t[capacity_]);
        run_.reset(new (std::nothrow) std::uint8_t[run_bytes_]);
    }
    bool ready() const { return batch_ && order_ && run_; }

    void visit(std::uint32_t page, int entry, const std::uint8_t* key, std::int32_t record) override {
        Met& m = batch_[count_++];
        m.page = page;
        m.entry = entry;
        m.record = record;
        std::memcpy(m.key.data(), key, PLC2_KEY_SIZE);
        m.found = Found::unread;
        if (count_ == capacity_) report_.release_held();
    }

    void report_held() override {
        read_records();
        for (std::size_t i = 0; i < count_; ++i) compare(batch_[i]);
        count_ = 0;
    }

private:
    // Reads the records the batch points at, in ascending order, and notes what each entry met. A
    // failed read leaves the entries of its run and later runs unread.
    void read_records() {
        const DataLayout& l = r_.layout;
        std::size_t n = 0;
        for (std::size_t i = 0; i < count_; ++i) {
            const std::int32_t record = batch_[i].record;
            if (record > 0 && static_cast<std::uint32_t>(record) <= l.present)
                order_[n++] = (std::uint64_t{static_cast<std::uint32_t>(record)} << 32) | i;
        }
        std::sort(order_.get(), order_.get() + n);
        const std::uint32_t length = l.record_length;
        const std::size_t most = run_bytes_ / length;  // records in a run
        for (std::size_t k = 0; k < n;) {
            const auto first = static_cast<std::uint32_t>(order_[k] >> 32);
            std::size_t end = k + 1;
            while (end < n && (order_[end] >> 32) - first < most) ++end;
            const auto last = static_cast<std::uint32_t>(order_[end - 1] >> 32);
            std::span<std::uint8_t> run(run_.get(), std::size_t{last - first + 1} * length);
            if (!read_records_at(data_, l, first, run)) return;
            for (; k < end; ++k) {
                Met& m = batch_[order_[k] & 0xFFFFFFFFu];
                const std::span<const std::uint8_t> bytes = run.subspan(std::size_t{(order_[k] >> 32) - first} * length, length);
                if (bytes[0] != DBF_LIVE_MARK) {
                    m.found = Found::deleted;
                } else {
                    const bool its = key_order_.compare(record_address(bytes).key.data(), m.key.data()) == 0;
                    m.found = its ? Found::its_address : Found::other_address;
                }
            }
        }
    }

    // Reports what entry `m` met, as the walk met it.
    void compare(const Met& m) {
        // The place and the key as text are made only for a problem.
        auto where = [&] { return "page " + num(m.page) + ", entry " + num(m.entry); };
        auto key_text = [&] { return key_order_.text(m.key.data()); };
        if (have_last_ && key_order_.compare(last_.data(), m.key.data()) == 0)
            problem(where(), "key " + key_text() + " stands in the index a second time");
        last_ = m.key;
        have_last_ = true;
        if (m.record <= 0) return;  // reported by the tree's check
        const auto r = static_cast<std::uint32_t>(m.record);
        if (r > r_.layout.present) {
            problem(where(), "key " + key_text() + " points at record " + num(r) + ", beyond the data file's " +
                                 count(r_.layout.present, "record", "records"));
            return;
        }
        // Once a record could not be read, no later one counts as read: the check stops there.
        if (m.found == Found::unread) unread_ = true;
        if (unread_) return;
        if (m.found == Found::deleted) {
            problem(where(), "key " + key_text() + " points at record " + num(r) + ", which is deleted");
        } else if (m.found == Found::other_address) {
            // Read again for its address as text, into the run buffer, which the batch no longer needs.
            std::span<std::uint8_t> bytes(run_.get(), r_.layout.record_length);
            if (!read_records_at(data_, r_.layout, r, bytes)) {
                unread_ = true;
                return;
            }
            problem(where(), "key " + key_text() + " points at record " + num(r) + ", which holds address " +
                                 quoted(record_address(bytes).text));
        }
        if (indexed_.test_and_set(r - 1))
            problem(where(), "record " + num(r) + " is indexed a second time, under key " + key_text());
    }

    void problem(const std::string& where, const std::string& what) {
        report_.problem(where, what);
        r_.index_wrong = true;
    }

    Source& data_;
    FileReport& report_;
    BitSet& indexed_;
    DatabaseResult& r_;
    const KeyOrder key_order_{descriptor_header()};
    std::size_t capacity_ = 0, run_bytes_ = 0;
    std::unique_ptr<Met[]> batch_;
    std::unique_ptr<std::uint64_t[]> order_;  // (record number << 32) | place in the batch
    std::unique_ptr<std::uint8_t[]> run_;
    std::size_t count_ = 0;
    std::array<std::uint8_t, PLC2_KEY_SIZE> last_{};
    bool have_last_ = false;
    bool unread_ = false;
};

// The pass over the records: marks, addresses, the index's cover, duplicates, memo fields.
void check_records(Source& src, FileReport& report, DatabaseResult& r, const BitSet* indexed, const MemoResult* memo,
                   bool memo_missing, const std::string& index_name) {
    const DataLayout& l = r.layout;
    BitSet seen;
    const bool descriptor = l.descriptor;
    if (descriptor && !seen.allocate(static_cast<std::uint64_t>(kAddressCount))) {
        report.incomplete("not enough memory to check the records");
        return;
    }
    RecordReader reader(src, l);
    if (!reader.ready()) {
        report.incomplete("not enough memory to check the records");
        return;
    }
    for (std::uint32_t n = 1; n <= l.present; ++n) {
        std::span<const std::uint8_t> rec = reader.record(n);
        if (rec.empty()) return;
        auto where = [n] { return "record " + num(n); };
        if (rec[0] != DBF_LIVE_MARK) {
            ++r.deleted;
            if (rec[0] != DBF_DELETED_MARK)
                report.problem(where(), "its deleted mark " + hex(rec[0], 2) + " is neither a blank (live) nor '*' (deleted)");
            continue;
        }
        ++r.live;
        if (!descriptor) continue;
        const RecordAddress a = record_address(rec);
        if (!a.parsed)
            report.problem(where(), "its address " + quoted(a.text) + " does not parse (at column " + num(a.column) + ")");
        if (indexed != nullptr && !indexed->test(n - 1)) {
            ++r.not_indexed;
            r.index_wrong = true;
            report.problem(where(), "its address " + quoted(a.text) + " is not in the index " + index_name);
        }
        if (a.parsed) {
            const std::int64_t id = address_number(a.address);
            if (id >= 0 && seen.test_and_set(static_cast<std::uint64_t>(id))) {
                r.duplicates = true;
                report.problem(where(), "its address " + format_plc2_address(a.address) + " is held by an earlier live record too");
            }
        }
        for (std::size_t i = 0; i < l.fields.size(); ++i) {
            const DataField& f = l.fields[i];
            if (f.type != 'M') continue;
            const MemoReference ref = read_memo_reference(rec.data() + f.offset, f.width);
            if (!ref.valid) {
                report.problem(where(), "its memo field " + f.name + " holds " +
                                            quoted(std::string_view(reinterpret_cast<const char*>(rec.data() + f.offset), f.width)) +
                                            ", no memo block number");
            } else if (ref.block != 0 && memo_missing) {
                report.problem(where(), "its memo field " + f.name + " names memo block " + num(ref.block) + ", but there is no memo file");
            } else if (ref.block != 0 && memo != nullptr && memo->usable && ref.block >= memo->next_free) {
                report.problem(where(), "its memo field " + f.name + " names memo block " + num(ref.block) +
                                          ", at or past the memo file's next free block " + num(memo->next_free));
            }
        }
    }
}

}  // namespace

// An entry takes its place in the batch and its place in the batch's order by record number.
const std::size_t kCompareBatchEntries = kBatchBytes / (sizeof(Met) + sizeof(std::uint64_t));

std::int64_t address_number(const Plc2Address& a) {
    const std::int64_t words = PLC2_MAX_WORD + 1;
    if (a.word > PLC2_MAX_WORD) return -1;
    std::int64_t base = 0;
    switch (a.kind) {
        case ADDR_BIT: return a.bit < 16 ? a.word * 16 + a.bit : -1;
        case ADDR_WORD: base = 16 * words; break;
        case ADDR_FILE: base = 17 * words; break;
        case ADDR_TIMER: base = 18 * words; break;
        case ADDR_COUNTER: base = 19 * words; break;
        case ADDR_STATE: return a.bit < 2 ? 20 * words + a.word * 2 + a.bit : -1;
        case ADDR_FILE_LENGTH: return a.bit < 1000 ? 22 * words + a.word * 1000 + a.bit : -1;
        case ADDR_LABEL: return a.word < 64 ? 1022 * words + a.word : -1;
        default: return -1;
    }
    return a.bit == 0 ? base + a.word : -1;
}

DatabaseResult check_database(DatabaseFile data, DatabaseFile index, DatabaseFile memo, std::size_t batch_entries) {
    DatabaseResult r;
    r.layout = check_data_header(*data.source, *data.report);
    if (data.source->failed()) return r;
    if (memo.source != nullptr) {
        r.memo = check_memo(*memo.source, *memo.report);
        if (memo.source->failed()) return r;
    }
    BitSet indexed;
    bool compare = index.source != nullptr && r.layout.usable && r.layout.descriptor;
    if (compare && !indexed.allocate(r.layout.present)) {
        data.report->incomplete("not enough memory to compare it with the index");
        compare = false;
    }
    if (index.source != nullptr) {
        std::optional<Comparison> comparison;
        if (compare) comparison.emplace(*data.source, *index.report, indexed, r, batch_entries);
        if (compare && !comparison->ready()) {
            data.report->incomplete("not enough memory to compare it with the index");
            compare = false;
        }
        const std::uint64_t before = index.report->problems();
        if (compare) index.report->hold(&*comparison);
        r.tree = check_tree(*index.source, *index.report, IndexKind::descriptor, compare ? &*comparison : nullptr);
        index.report->release_held();
        index.report->hold(nullptr);
        if (index.source->failed() || data.source->failed()) return r;
        r.compared = compare && r.tree.header_usable && r.tree.kind_matches;
        compare = r.compared;
        if (index.report->problems() != before) r.index_wrong = true;
    }
    if (r.layout.usable)
        check_records(*data.source, *data.report, r, compare ? &indexed : nullptr, memo.source != nullptr ? &r.memo : nullptr,
                      memo.source == nullptr, index.report->name());
    return r;
}

void database_advice(const DatabaseResult& r, std::string_view base, std::string_view duplicates_file, Advice& advice) {
    if (!r.layout.readable_by_adsc2) return;
    const std::string command = "adsc2 -rn " + std::string(base);
    if (r.index_wrong) advice.add(command + " rebuilds the index from the data file");
    if (r.duplicates)
        advice.add(command + " keeps the latest record of each address (adsc2 -ro " + std::string(base) +
                   " the earliest) and writes the others to " + std::string(duplicates_file));
    if (r.layout.tail_wrong) advice.add(command + " writes the data file anew, ending with the end-of-file mark after its last record");
}

}  // namespace p2check
