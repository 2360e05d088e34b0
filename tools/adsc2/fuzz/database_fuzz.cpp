// Fuzz target: adsc2's operations over a descriptor database from outside. The input is a data file,
// an index and SDF text, separated by the split mark. Export, merge, reindex and import each run on
// fresh copies of the files, and each must end; none may end in success with records left out, write
// beyond what a sound database of that size could take, or leave a failed run's work files; the
// replacing operations leave the old files as they were when they fail.
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "btree/testing/index_check.h"
#include "dbase/descriptor.h"
#include "tests/fuzz/fuzz_support.h"
#include "tests/support/test_support.h"
#include "tools/adsc2/adsc2.h"

namespace {

#define REQUIRE(condition)                                                                   \
    do {                                                                                     \
        if (!(condition)) {                                                                  \
            std::fprintf(stderr, "database_fuzz: %s failed at line %d\n", #condition, __LINE__); \
            std::abort();                                                                    \
        }                                                                                    \
    } while (0)

using fuzzsupport::scratch_file;
using testsupport::exists;
using testsupport::read_file;
using testsupport::write_file;

constexpr std::size_t kRecordLength = DESCRIPTOR_DATA_LENGTH + 1;

std::string bytes_of(std::span<const std::uint8_t> s) { return {reinterpret_cast<const char*>(s.data()), s.size()}; }

std::size_t lines_in(const std::string& text) {
    std::size_t n = 0;
    for (char c : text) n += c == '\n';
    return n + (!text.empty() && text.back() != '\n');
}

std::size_t get(const std::string& s, std::size_t at, int width) {
    std::size_t v = 0;
    for (int i = 0; i < width; ++i) v |= std::size_t{static_cast<unsigned char>(s[at + static_cast<std::size_t>(i)])} << (8 * i);
    return v;
}

// The live records among those a data file (one that opens) counts and holds whole.
std::size_t live_records(const std::string& dbf) {
    if (dbf.size() < 12) return 0;
    const std::size_t count = get(dbf, 4, 4), header = get(dbf, 8, 2);
    std::size_t n = 0, r = 0;
    for (std::size_t at = header; r < count && at + kRecordLength <= dbf.size(); at += kRecordLength, ++r)
        n += dbf[at] == ' ';
    return n;
}

// The records a data file counts and holds whole.
std::size_t held_records(const std::string& dbf) {
    if (dbf.size() < 12) return 0;
    const std::size_t count = get(dbf, 4, 4), header = get(dbf, 8, 2);
    return dbf.size() > header ? std::min(count, (dbf.size() - header) / kRecordLength) : 0;
}

// The largest record number a sound index names; 0 for an unsound one.
std::int32_t largest_record(const std::string& path) {
    ixcheck::Report report = ixcheck::check_index(path);
    std::int32_t largest = 0;
    if (report.ok()) {
        for (const ixcheck::Pair& p : report.pairs) largest = std::max(largest, p.record);
    }
    return largest;
}

// A file's size, without reading it (a damaged run may have made it huge and sparse).
std::size_t size_of(const std::string& path) {
    std::error_code ec;
    auto n = std::filesystem::file_size(path, ec);
    return ec ? 0 : static_cast<std::size_t>(n);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    // The reports wait for a key: at the end of standard input they go on at once.
    int none = ::open("/dev/null", O_RDONLY);
    if (none >= 0) ::dup2(none, STDIN_FILENO);
    // The replacements sync their files: in memory that costs nothing.
    if (::access("/dev/shm", W_OK) == 0) ::setenv("TMPDIR", "/dev/shm", 1);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size > 64 * 1024) return 0;
    fuzzsupport::Split outer = fuzzsupport::split_input(data, size);
    fuzzsupport::Split inner = fuzzsupport::split_input(outer.second.data(), outer.second.size());
    const std::string dbf = bytes_of(outer.first), an2 = bytes_of(inner.first), prn = bytes_of(inner.second);
    const std::string base = scratch_file("PLANT");
    auto fresh = [&] {
        fuzzsupport::clear_scratch();
        write_file(base + ".DBF", dbf);
        write_file(base + ".AN2", an2);
    };
    const std::size_t pages = an2.size() / IX_PAGE_SIZE;
    const std::size_t sdf_lines = lines_in(prn);

    // Export: B.PRN replaced only by a complete export.
    fresh();
    write_file(base + ".PRN", "old contents");
    std::uint16_t result = run_export(base);
    REQUIRE(!exists(base + ".$RN"));
    REQUIRE(read_file(base + ".DBF") == dbf && read_file(base + ".AN2") == an2);
    if (result == 0) {
        const std::size_t lines = lines_in(read_file(base + ".PRN"));
        REQUIRE(lines <= pages * 36);     // no more than a sound index of that size names
        REQUIRE(lines >= live_records(dbf));  // and no live record left out
    } else {
        REQUIRE(read_file(base + ".PRN") == "old contents");
    }

    // Merge, in place: each SDF line adds one record and one insertion at most, and no pair may name
    // a record that the data file does not hold.
    fresh();
    write_file(scratch_file("NEW.PRN"), prn);
    const std::int32_t named_before = largest_record(base + ".AN2");
    result = run_merge(base, scratch_file("NEW"), !prn.empty() && (prn[0] & 1));
    REQUIRE(size_of(base + ".DBF") <= dbf.size() + sdf_lines * kRecordLength + 1);
    REQUIRE(size_of(base + ".AN2") <=
            std::max(an2.size(), 2 * IX_PAGE_SIZE) + sdf_lines * (IX_MAX_LEVELS + 1) * IX_PAGE_SIZE);
    if (named_before > 0) {
        const std::size_t held = held_records(read_file(base + ".DBF"));
        REQUIRE(static_cast<std::size_t>(largest_record(base + ".AN2")) <= std::max<std::size_t>(named_before, held));
    }

    // Reindex: a sound new index of the records copied, or the old files as they were.
    fresh();
    result = run_reindex(base, !prn.empty() && (prn[0] & 2));
    REQUIRE(!exists(base + ".$BF") && !exists(base + ".$N3"));
    if (result == 0) {
        ixcheck::Report report = ixcheck::check_index(base + ".AN2");
        REQUIRE(report.ok());
        const std::string rebuilt = read_file(base + ".DBF");
        REQUIRE(rebuilt.size() == 451 + report.pairs.size() * kRecordLength);
        REQUIRE(report.pairs.size() <= live_records(dbf));
    } else {
        REQUIRE(read_file(base + ".DBF") == dbf && read_file(base + ".AN2") == an2);
    }

    // Import: a new database from the text, or the old files as they were.
    fresh();
    write_file(base + ".PRN", prn);
    result = run_import(base, !prn.empty() && (prn[0] & 4));
    REQUIRE(!exists(base + ".$BF") && !exists(base + ".$N3") && !exists(base + ".$BT"));
    if (result == 0) {
        ixcheck::Report report = ixcheck::check_index(base + ".AN2");
        REQUIRE(report.ok());
        REQUIRE(report.pairs.size() <= sdf_lines);
    } else {
        REQUIRE(read_file(base + ".DBF") == dbf && read_file(base + ".AN2") == an2);
    }
    return 0;
}
