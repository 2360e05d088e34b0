/*
 * Walks a data file's header from front to back, turning it into a DataLayout and reporting what
 * does not hold, then serves records by the offsets that layout gives. check_data_header goes on
 * after most problems so that one pass reports as many as it can, but returns early when a read
 * fails or the next step has nothing sound to build on; the layout then keeps what was filled in
 * so far. Its usable and present fields gate the rest: RecordReader refuses numbers above present,
 * and read_records_at turns a number into an offset from the header and record lengths.
 */
#include "tools/plc2check/data_check.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "common/coding.h"
#include "dbase/descriptor.h"

namespace p2check {

namespace {

// The bytes 32-bit file offsets reach.
constexpr std::uint64_t kMaxFileBytes = std::uint64_t{1} << 32;

// Gives, for example, "PRICE N(8,2)", or "NAME C(20)" when there are no decimals.
std::string field_text(const std::string& name, char type, unsigned width, unsigned decimals) {
    std::string text = printable(name);
    text += ' ';
    text += type;
    text += '(';
    text += num(width);
    if (decimals != 0) {
        text += ',';
        text += num(decimals);
    }
    text += ')';
    return text;
}

// 0 means that the type sets no width of its own, as for C and N.
constexpr std::uint8_t fixed_width(char type) {
    return type == 'D' ? 8 : type == 'L' ? 1 : type == 'M' ? 10 : 0;
}

}  // namespace

DataLayout check_data_header(Source& src, FileReport& report) {
    DataLayout l;
    const std::uint64_t size = src.size();
    if (size < kDbfFirstDescriptor) {
        report.problem("file", "it is " + count(size, "byte", "bytes") + " long, shorter than the 32-byte header");
        return l;
    }
    std::array<std::uint8_t, kDbfFirstDescriptor> head{};
    if (!src.read_at(0, head)) return l;
    l.version = head[kDbfVersion];
    l.counted = coding::get_u32le(head, kDbfRecordCount);
    l.header_length = coding::get_u16le(head, kDbfHeaderLength);
    l.record_length = coding::get_u16le(head, kDbfRecordLength);
    const bool version_ok = l.version == DBF_VERSION_PLAIN || l.version == DBF_VERSION_MEMO || l.version == DBF_VERSION_MEMO_IV;
    if (!version_ok)
        report.problem("header", "version byte " + hex(l.version, 2) + " is none of 0x03, 0x83 and 0x8B");

    // Field descriptors, up to their end mark.
    std::uint64_t at = kDbfFirstDescriptor;
    // Running total of the widths, which gives each field's offset: widths 10 and 5 put the fields
    // at 1 and 11, after the deleted mark.
    std::uint32_t sum = 0;
    bool memo = false, fields_ok = true;
    for (;;) {
        std::array<std::uint8_t, kDbfDescriptorSize> d{};
        if (at >= size) {
            report.problem("header", "the field descriptors run to the end of the file without their end mark 0x0D");
            return l;
        }
        // One byte is read first because the end mark may be the last byte of the file, where a
        // whole descriptor could not be read.
        if (!src.read_at(at, std::span<std::uint8_t>(d.data(), 1))) return l;
        if (d[0] == DBF_DESCRIPTOR_END) break;
        // Tested after the end mark, so a file with exactly DBF_MAX_FIELDS fields and then the
        // mark passes.
        if (l.fields.size() == DBF_MAX_FIELDS) {
            report.problem("header", "no end mark 0x0D after " + num(DBF_MAX_FIELDS) + " field descriptors");
            return l;
        }
        if (at + kDbfDescriptorSize > size) {
            report.problem("header", "field descriptor " + num(l.fields.size() + 1) + " is cut off by the end of the file");
            return l;
        }
        if (!src.read_at(at, d)) return l;
        DataField f;
        const auto* name = reinterpret_cast<const char*>(d.data() + kFieldName);
        // A name that fills its whole space without a zero byte comes out kFieldNameSize long,
        // which is how the missing terminator is noticed below.
        f.name.assign(name, strnlen(name, kFieldNameSize));
        f.type = static_cast<char>(d[kFieldType]);
        f.width = d[kFieldWidth];
        f.decimals = d[kFieldDecimals];
        f.offset = 1 + sum;
        const std::string where = "field " + num(l.fields.size() + 1);
        const std::string what = field_text(f.name, f.type >= 0x20 && f.type < 0x7F ? f.type : '?', f.width, f.decimals);
        if (f.name.empty()) report.problem(where, "it has no name");
        if (f.name.size() == kFieldNameSize) report.problem(where, what + ": the name has no terminating zero byte");
        // strchr also finds the string's own terminating zero, so type 0 needs its own test.
        if (std::strchr("CDLMN", f.type) == nullptr || f.type == 0) {
            report.problem(where, what + ": the type is none of C, D, L, M and N");
            fields_ok = false;
        } else if (fixed_width(f.type) != 0 && f.width != fixed_width(f.type)) {
            report.problem(where, what + ": a field of type " + std::string(1, f.type) + " is " +
                                      num(fixed_width(f.type)) + " bytes wide");
            fields_ok = false;
        }
        // A D, L or M field of width 0 gets this problem as well as the one about its fixed width.
        if (f.width == 0) {
            report.problem(where, what + ": its width is 0");
            fields_ok = false;
        }
        if (f.type == 'M') memo = true;
        sum += f.width;
        l.fields.push_back(f);
        at += kDbfDescriptorSize;
    }
    const std::uint64_t end_mark = at;
    if (l.fields.empty()) {
        report.problem("header", "the file has no fields");
        return l;
    }
    if (l.version == DBF_VERSION_PLAIN && memo)
        report.problem("header", "version byte 0x03 says there is no memo file, but the file has memo fields");
    if ((l.version == DBF_VERSION_MEMO || l.version == DBF_VERSION_MEMO_IV) && !memo)
        report.problem("header", "version byte " + hex(l.version, 2) + " says there is a memo file, but no field is a memo field");
    bool lengths_ok = true;
    // The header has to take in the end mark itself: with the mark at offset 64, the least length
    // accepted is 65.
    if (l.header_length <= end_mark) {
        report.problem("header", "header length " + num(l.header_length) + " ends before the end mark of the field descriptors at offset " +
                                     num(end_mark));
        lengths_ok = false;
    } else if (l.header_length > size) {
        report.problem("header", "header length " + num(l.header_length) + " runs past the end of the file (" +
                                     count(size, "byte", "bytes") + ")");
        lengths_ok = false;
    }
    if (l.record_length != sum + 1) {
        report.problem("header", "record length " + num(l.record_length) + " does not match the fields: the deleted mark and the widths make " +
                                     num(sum + 1));
        lengths_ok = false;
    }

    // The structure adsc2 works with.
    l.descriptor = l.fields.size() == DESCRIPTOR_FIELD_COUNT;
    if (!l.descriptor)
        report.problem("header", count(l.fields.size(), "field", "fields") + ", where a descriptor database has " +
                                     num(DESCRIPTOR_FIELD_COUNT));
    // Compares as many fields as both structures have, so a wrong field count still gets its
    // differing fields named.
    for (std::size_t i = 0; i < l.fields.size() && i < DESCRIPTOR_FIELD_COUNT; ++i) {
        const DataField& f = l.fields[i];
        const FieldDef& want = DESCRIPTOR_FIELDS[i];
        if (f.name == want.name && f.type == want.type && f.width == want.width && f.decimals == want.decimals) continue;
        l.descriptor = false;
        report.problem("field " + num(i + 1), field_text(f.name, f.type >= 0x20 && f.type < 0x7F ? f.type : '?', f.width, f.decimals) +
                                                  ", where a descriptor database has " +
                                                  field_text(want.name, want.type, want.width, want.decimals));
    }

    // Version, memo flag and name problems do not count here, as records can be found in spite of
    // them. From here on the record length is at least 2 and the header lies within the file, so
    // the divisions and subtractions below hold.
    l.usable = lengths_ok && fields_ok;
    if (!l.usable) return l;
    // Computed in 64 bits, since the 32-bit count times the record length can exceed 32 bits.
    const std::uint64_t data_end = l.header_length + std::uint64_t{l.counted} * l.record_length;
    if (data_end > kMaxFileBytes) {
        // Records past the 32-bit offsets of the format: those below them are checked.
        report.problem("header", "the header counts " + count(l.counted, "record", "records") + " of " + num(l.record_length) +
                                     " bytes, more than 32-bit file offsets reach");
        l.present = static_cast<std::uint32_t>(std::min<std::uint64_t>(size, kMaxFileBytes) > l.header_length
                                                   ? (std::min<std::uint64_t>(size, kMaxFileBytes) - l.header_length) / l.record_length
                                                   : 0);
        return l;
    }
    if (data_end > size) {
        // Rounds down, leaving out a record cut off by the end: header length 65, record length 16
        // and size 165 give 100 / 16 = 6 records.
        const std::uint64_t whole = (size - l.header_length) / l.record_length;
        report.problem("header", "the header counts " + count(l.counted, "record", "records") + ", the file holds " +
                                     (whole == 0 ? std::string("none") : "only " + num(whole)));
        l.present = static_cast<std::uint32_t>(whole);
    } else {
        l.present = l.counted;
        const std::uint64_t tail = size - data_end;
        std::uint8_t mark = 0;
        if (tail > 0 && !src.read_at(data_end, std::span<std::uint8_t>(&mark, 1))) return l;
        if (tail == 0) {
            report.problem("offset " + num(data_end), "the end-of-file mark 0x1A after the last record is missing");
            l.tail_wrong = true;
        } else if (mark != DBF_END_OF_FILE) {
            std::string what = "the byte after the last record is " + hex(mark, 2) + ", not the end-of-file mark 0x1A";
            // A tail of at least one record's length suggests records the header does not count,
            // so the sizes are added to the message.
            if (tail >= l.record_length)
                what += "; the file holds " + count(tail, "byte", "bytes") + " past the " + count(l.counted, "record", "records") +
                        " the header counts";
            report.problem("offset " + num(data_end), what);
            l.tail_wrong = true;
        } else if (tail > 1) {
            report.problem("offset " + num(data_end + 1), count(tail - 1, "byte follows", "bytes follow") + " the end-of-file mark");
            l.tail_wrong = true;
        }
    }
    // A wrong tail does not matter here, but a record count the file cannot fill does. Every
    // earlier return leaves this false.
    l.readable_by_adsc2 = version_ok && l.descriptor && l.present == l.counted && l.header_length <= DBF_HEADER_BUFFER;
    return l;
}

// Without a usable layout only the number of fields is given, and without fields nothing.
std::string data_counts(const DataLayout& l, std::uint64_t live, std::uint64_t deleted) {
    if (l.fields.empty()) return "";
    std::string text = count(l.fields.size(), "field", "fields");
    if (l.usable) {
        text = count(l.counted, "record", "records") + " (" + num(live) + " live, " + num(deleted) + " deleted) of " +
               num(l.record_length) + " bytes, " + text;
    }
    return text;
}

// The length of `out` decides how many records are read; the upper bound is the caller's to keep.
// With header length 65 and record length 16, record 3 starts at 65 + 2 * 16 = 97. Testing `first`
// beforehand keeps 0 from wrapping round in the subtraction.
bool read_records_at(Source& src, const DataLayout& l, std::uint32_t first, std::span<std::uint8_t> out) {
    return first >= 1 && src.read_at(l.header_length + std::uint64_t{first - 1} * l.record_length, out);
}

// Records of 16 bytes give a window of 4096. A record length of 0, possible in an unusable layout,
// is replaced by 1 to avoid dividing by zero. Source and layout are held by reference and must
// outlive the reader.
RecordReader::RecordReader(Source& source, const DataLayout& layout)
    : src_(source),
      layout_(layout),
      window_records_(layout.record_length == 0 ? 1 : std::max<std::uint32_t>(1, kWindowBytes / layout.record_length)),
      window_(new (std::nothrow) std::uint8_t[std::size_t{window_records_} * (layout.record_length == 0 ? 1 : layout.record_length)]) {}

// The span points into the window, so it holds only until a later call refills it.
std::span<const std::uint8_t> RecordReader::record(std::uint32_t r) {
    const std::uint32_t length = layout_.record_length;
    if (r < 1 || r > layout_.present || !window_) return {};
    if (r < first_ || r >= first_ + count_) {
        // A run of consecutive records fills the whole window; a record met out of order only itself.
        const std::uint32_t n = r == last_ + 1 ? std::min(window_records_, layout_.present - r + 1) : 1;
        // Emptied before the read, which may overwrite part of the window; after a failure no old
        // record is then served from it.
        count_ = 0;
        if (!read_records_at(src_, layout_, r, std::span<std::uint8_t>(window_.get(), std::size_t{n} * length))) return {};
        first_ = r;
        count_ = n;
    }
    // Set for records found in the window too, so the one just past its end counts as consecutive
    // and brings in the next full run.
    last_ = r;
    return {window_.get() + std::size_t{r - first_} * length, length};
}

}  // namespace p2check
