// Fuzz target: the SDF reader over text from outside, and the writer over what it read. Every read
// ends with a result; every record read and written again reads back with the same key and columns.
#include <array>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "platform/stream_file.h"
#include "tests/fuzz/fuzz_support.h"
#include "tools/adsc2/sdf.h"

namespace {

#define REQUIRE(condition)                                                              \
    do {                                                                                \
        if (!(condition)) {                                                             \
            std::fprintf(stderr, "sdf_fuzz: %s failed at line %d\n", #condition, __LINE__); \
            std::abort();                                                               \
        }                                                                               \
    } while (0)

struct Read {
    std::array<std::uint8_t, PLC2_KEY_SIZE> key;
    DescriptorRecord record;
};

// Reads every record of the file; `results` gets each result up to the first that ends the input.
std::vector<Read> read_all(const std::string& path, std::vector<int>& results) {
    std::vector<Read> out;
    plat::StreamFile file = plat::StreamFile::open(path, plat::Mode::read);
    REQUIRE(file);
    SdfInput in{file};
    // Every line read takes at least one byte of the file, so the file's size bounds the loop.
    const long size = file.size();
    for (long lines = 0;; ++lines) {
        REQUIRE(lines <= size + 1);
        Plc2Address key{};
        DescriptorRecord record;
        int got = sdf_read_record(in, key, record);
        results.push_back(got);
        if (got == SDF_OK) {
            Read r;
            store_plc2_address(key, r.key);
            r.record = record;
            out.push_back(r);
            continue;
        }
        if (got != SDF_FEW_FIELDS && got != SDF_BAD_ADDRESS) break;
    }
    file.close();
    return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size > 16 * 1024) return 0;
    fuzzsupport::clear_scratch();
    if (!fuzzsupport::write_scratch("in.prn", {data, size})) return 0;
    std::vector<int> results;
    std::vector<Read> first = read_all(fuzzsupport::scratch_file("in.prn"), results);
    REQUIRE(!results.empty());
    const int last = results.back();
    REQUIRE(last == SDF_END || last == SDF_TOO_LONG || last == SDF_READ_FAILED);

    // Written and read again, every record comes back as it was read.
    plat::StreamFile out = plat::StreamFile::open(fuzzsupport::scratch_file("out.prn"), plat::Mode::create);
    REQUIRE(out);
    for (const Read& r : first) REQUIRE(sdf_write_record(out, r.record));
    REQUIRE(out.close());
    std::vector<int> again_results;
    std::vector<Read> again = read_all(fuzzsupport::scratch_file("out.prn"), again_results);
    REQUIRE(again_results.back() == SDF_END);
    REQUIRE(again.size() == first.size());
    for (std::size_t i = 0; i < first.size(); ++i) {
        REQUIRE(again[i].key == first[i].key);
        REQUIRE(again[i].record == first[i].record);
    }
    return 0;
}
