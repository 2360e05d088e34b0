// Fuzz target: the data file library over a data file from outside. The input is the file's bytes,
// optionally followed by the split mark and a script of rewrites and appends. Every operation ends
// with a status; every record the file holds whole reads back; records written read back as written;
// after the close the file holds exactly the records counted, and grew only by the records appended.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "common/coding.h"
#include "dbase/dbf.h"
#include "tests/fuzz/fuzz_support.h"
#include "tests/support/test_support.h"

namespace {

#define REQUIRE(condition)                                                              \
    do {                                                                                \
        if (!(condition)) {                                                             \
            std::fprintf(stderr, "dbf_fuzz: %s failed at line %d\n", #condition, __LINE__); \
            std::abort();                                                               \
        }                                                                               \
    } while (0)

const std::string kFile = "f.dbf";

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size > 128 * 1024) return 0;
    fuzzsupport::Split in = fuzzsupport::split_input(data, size);
    fuzzsupport::clear_scratch();
    const std::string path = fuzzsupport::scratch_file(kFile);
    if (!fuzzsupport::write_scratch(kFile, in.first)) return 0;

    DbfFile h = nullptr;
    if (dbf_open(path, h) != DBF_OK) {
        REQUIRE(h == nullptr);
        return 0;
    }
    std::uint16_t data_length = 0;
    std::uint8_t month, day, year, fields = 0;
    std::vector<FieldDef> defs(DBF_MAX_FIELDS);
    REQUIRE(dbf_structure(h, data_length, month, day, year, fields, defs) == DBF_OK);
    unsigned sum = 0;
    for (std::size_t i = 0; i < fields; ++i) sum += defs[i].width;
    REQUIRE(sum == data_length);
    std::uint32_t count = 0, held = 0;
    REQUIRE(dbf_record_count(h, count) == DBF_OK && dbf_records_held(h, held) == DBF_OK);
    REQUIRE(held <= count);

    // Every record the file holds reads; the one after the last counted is out of range. A record
    // buffer of the data length exactly, so that a read past it shows.
    std::vector<std::uint8_t> record(data_length);
    const std::uint32_t reads = std::min<std::uint32_t>(held, 2000);
    for (std::uint32_t r = 1; r <= reads; ++r) {
        bool deleted = false;
        REQUIRE(dbf_read(h, r, record, deleted) == DBF_OK);
    }
    bool deleted = false;
    if (count < 0xFFFFFFFFu) REQUIRE(dbf_read(h, count + 1, record, deleted) == DBF_OUT_OF_RANGE);
    if (held < count) REQUIRE(dbf_read(h, held + 1, record, deleted) != DBF_OK);

    // The script, two bytes an operation: rewrite a record or append one, filled with one byte.
    std::vector<std::pair<std::uint32_t, std::uint8_t>> written;
    std::uint32_t appended = 0;
    bool all_ok = true;
    for (std::size_t at = 0; at + 2 <= in.second.size() && at < 2 * 100; at += 2) {
        const std::uint8_t op = in.second[at];
        const std::uint8_t fill = in.second[at + 1];
        std::fill(record.begin(), record.end(), fill);
        std::uint32_t now = 0;
        REQUIRE(dbf_record_count(h, now) == DBF_OK);
        if (op & 1) {
            std::uint16_t st = dbf_append(h, record);
            if (st == DBF_OK) {
                ++appended;
                written.emplace_back(now + 1, fill);
            } else {
                all_ok = false;
            }
        } else if (now > 0) {
            const std::uint32_t r = 1 + op % now;
            std::uint16_t st = dbf_rewrite(h, r, record);
            if (st == DBF_OK) {
                written.emplace_back(r, fill);
            } else {
                all_ok = false;
            }
        }
    }
    // Only a file that lacks some of the records it counts may refuse a write.
    if (held == count) REQUIRE(all_ok);
    // What was written reads back (the last write of each record wins).
    for (auto it = written.rbegin(); it != written.rend(); ++it) {
        bool later = std::any_of(written.rbegin(), it, [&](const auto& w) { return w.first == it->first; });
        if (later) continue;
        std::uint16_t st = dbf_read(h, it->first, record, deleted);
        if (!all_ok && st != DBF_OK) continue;
        REQUIRE(st == DBF_OK && !deleted);
        REQUIRE(std::all_of(record.begin(), record.end(), [&](std::uint8_t b) { return b == it->second; }));
    }
    std::uint32_t final_count = 0;
    REQUIRE(dbf_record_count(h, final_count) == DBF_OK);
    const std::uint16_t closed = dbf_close(h);

    // The file grew by the appended records and their end mark at most, and a clean run leaves a
    // file whose header counts records it holds.
    const std::string after = testsupport::read_file(path);
    REQUIRE(after.size() <= in.first.size() + std::size_t{appended} * (data_length + 1u) + 1);
    if (closed == DBF_OK && all_ok && appended > 0) {
        std::span<const std::uint8_t> bytes(reinterpret_cast<const std::uint8_t*>(after.data()), after.size());
        REQUIRE(coding::get_u32le(bytes, 4) == final_count);
        DbfFile again = nullptr;
        REQUIRE(dbf_open(path, again) == DBF_OK);
        std::uint32_t held_again = 0;
        REQUIRE(dbf_records_held(again, held_again) == DBF_OK && held_again == final_count);
        dbf_close(again);
    }
    return 0;
}
