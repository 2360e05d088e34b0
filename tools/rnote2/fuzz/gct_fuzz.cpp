// Fuzz target: GCT text, read record by record (lines, header fields, keys) and imported with -i. The
// reader always ends and never hands out a body past its capacity; an import succeeds only on text
// that reads to its **END** line, and then the store is sound and holds exactly the records accepted,
// in order. The store then extracted with -x and imported again keeps every text and key (addresses
// aside, which a store does not keep).
#include <cstdint>
#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include "cmtstore/testing/store_check.h"
#include "tests/fuzz/fuzz_support.h"
#include "tools/rnote2/gct.h"
#include "tools/rnote2/operations.h"

using fuzzsupport::require;

namespace {

using Records = std::vector<std::pair<CmtDirEntry, std::string>>;

// Reads `name` as an import does; true when the text read to its **END** line.
bool read_records(const std::string& name, Records& accepted) {
    plat::StreamFile file = plat::StreamFile::open(fuzzsupport::scratch_file(name), plat::Mode::read);
    require(static_cast<bool>(file), "text cannot be opened");
    static RungComment record;
    if (!record.text) require(rung_comment_allocate(record), "memory");
    gct_counters = GctCounters{};
    const long size = file.size();
    for (long n = 0;; ++n) {
        require(n <= size + 1, "reading the text does not end");  // every call takes a line at least
        bool end = false;
        const long at = file.tell();
        const int status = gct_read_record(file, record, end);
        if (status != 0 || end) return status == 0;
        require(file.tell() > at, "a record was read without taking a line");
        require(record.length >= 2 && record.length <= record.capacity, "body length");
        const std::string body(reinterpret_cast<const char*>(record.text.get()), record.length);
        std::size_t feeds = 0;
        for (std::size_t i = 2; i < body.size(); ++i) feeds += body[i] == '\n';
        require(feeds == static_cast<std::uint8_t>(body[0]) + 256u * static_cast<std::uint8_t>(body[1]), "line count");
        require(body.size() == 2 || body.back() == '\n', "a body line without its line feed");
        CmtDirEntry key;
        if (gct_accept_record(record, key)) accepted.emplace_back(key, body);
    }
}

// A store's entries and texts, as the test reader finds them.
Records stored(const std::string& name) {
    const CmtImage image = cmt_read_image(fuzzsupport::scratch_file(name));
    Records out;
    for (const CmtDirEntry& e : image.dir) out.emplace_back(e, image.comment(e.fat1st));
    return out;
}

// A carriage return before a line feed does not survive a trip through text: it reads as part of the
// line end.
std::string without_cr_before_lf(std::string text) {
    std::string out;
    for (char c : text) {
        if (c == '\n' && !out.empty() && out.back() == '\r') out.pop_back();
        out += c;
    }
    return out;
}

void check_import(const Records& accepted, bool read_whole, int status) {
    require(!fuzzsupport::scratch_exists("P.$MT"), "work file left");
    require(fuzzsupport::scratch_exists("P.CMT") == (status == 0), "a store left by a failed import, or none");
    if (status != 0) return;
    require(read_whole, "an import succeeded on text that does not read to its end");
    require(cmt_check_store(fuzzsupport::scratch_file("P.CMT")) == "", "the imported store is not sound");
    const Records got = stored("P.CMT");
    require(got.size() == accepted.size(), "the store holds other records than those accepted");
    for (std::size_t i = 0; i < got.size(); ++i) {
        CmtDirEntry want = accepted[i].first;
        want.fat1st = got[i].first.fat1st;
        require(got[i].first == want && got[i].second == accepted[i].second, "a record stored otherwise");
    }
}

// -x, then -i of what it wrote: the same texts, instructions and rung numbers; no addresses.
void check_round_trip(const Records& first) {
    require(cmt_extract("P", false) == 0, "a sound store does not extract");
    require(std::remove(fuzzsupport::scratch_file("P.CMT").c_str()) == 0, "remove");
    const int status = cmt_import("P");
    require(status == 0, "the extract of a store does not import");
    const Records again = stored("P.CMT");
    require(again.size() == first.size(), "the round trip changed the number of comments");
    for (std::size_t i = 0; i < again.size(); ++i) {
        require(again[i].first.iout == first[i].first.iout && again[i].first.rung() == first[i].first.rung() &&
                    again[i].first.hash == 0,
                "the round trip changed a key");
        require(again[i].second == without_cr_before_lf(first[i].second), "the round trip changed a text");
    }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzzsupport::enter_quiet_scratch();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size > 256 * 1024) return 0;
    fuzzsupport::clear_scratch();
    require(fuzzsupport::write_scratch("P.GCT", {data, size}), "scratch write");
    Records accepted;
    const bool read_whole = read_records("P.GCT", accepted);
    const int status = cmt_import("P");
    check_import(accepted, read_whole, status);
    if (status == 0) check_round_trip(stored("P.CMT"));
    return 0;
}
