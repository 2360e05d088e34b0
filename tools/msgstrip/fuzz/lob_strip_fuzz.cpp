// Fuzz target: msgstrip on a damaged program file. The strip's status is the one a plain reading of
// the record layout gives; on success the file holds exactly the bytes before the first record of the
// message area (all of them when there is none), on failure it is byte for byte as it was; the work
// file never stays.
#include <cstdint>
#include <string>

#include "tests/fuzz/fuzz_support.h"
#include "tools/msgstrip/lob_file.h"
#include "tools/msgstrip/strip.h"

using fuzzsupport::require;

namespace {

struct Expected {
    int status = 0;
    std::size_t keep = 0;  // bytes of the file that stay, on success
};

// Signature, then records of type, length n, n bytes and n again, read plainly.
Expected plain_strip(const std::string& f) {
    auto u16 = [&](std::size_t at) {
        return static_cast<unsigned>(static_cast<unsigned char>(f[at])) |
               static_cast<unsigned>(static_cast<unsigned char>(f[at + 1])) << 8;
    };
    if (f.size() < LOB_SIGNATURE_SIZE) return {LOB_OPEN_SHORT};
    if (u16(0) != LOB_SIGNATURE) return {LOB_OPEN_SIGNATURE};
    std::size_t pos = LOB_SIGNATURE_SIZE;
    for (;;) {
        if (pos == f.size()) return {0, f.size()};
        if (pos + LOB_RECORD_HEAD > f.size()) return {LOB_READ_HEAD};
        const std::size_t n = u16(pos + LOB_RECORD_LENGTH);
        if (pos + LOB_RECORD_HEAD + n > f.size()) return {LOB_READ_DATA};
        if (pos + LOB_RECORD_HEAD + n + LOB_RECORD_TAIL > f.size()) return {LOB_READ_TAIL};
        if (u16(pos + LOB_RECORD_HEAD + n) != n) return {LOB_READ_MISMATCH};
        if (static_cast<unsigned char>(f[pos + LOB_RECORD_TYPE]) == LOB_MESSAGE_AREA) return {0, pos};
        pos += LOB_RECORD_HEAD + n + LOB_RECORD_TAIL;
    }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzzsupport::enter_scratch();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size > 512 * 1024) return 0;
    const std::string input(reinterpret_cast<const char*>(data), size);
    fuzzsupport::clear_scratch();
    require(fuzzsupport::write_scratch("P.LOB", {data, size}), "scratch write");
    const int status = strip_message_area("P");
    const Expected want = plain_strip(input);
    require(status == want.status, "the strip's status differs from the record layout's");
    require(!fuzzsupport::scratch_exists("P.$OB"), "the work file was left");
    const std::string after = fuzzsupport::read_scratch("P.LOB");
    require(after == (status == 0 ? input.substr(0, want.keep) : input), "the program file holds other bytes");
    return 0;
}
