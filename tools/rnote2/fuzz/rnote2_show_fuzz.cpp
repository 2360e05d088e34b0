// Fuzz target: rnote2's reading operations on a damaged store: the statistics (-s), the extract into
// a text file (-x) and onto standard output (-r). None of them changes the store; -x leaves a text
// file only when it succeeded and never its work file; what -x writes reads back as GCT text to its
// end, however damaged the store was (the recovery it is offered for), and is never more than the
// store holds; -x and -r agree.
#include <cstdio>
#include <cstdint>
#include <string>

#include "cmtstore/format.h"
#include "tests/fuzz/fuzz_support.h"
#include "tools/rnote2/gct.h"
#include "tools/rnote2/operations.h"

using fuzzsupport::require;

namespace {

// Reads the text written by -x record by record up to its **END** line.
void read_back(const std::string& name) {
    plat::StreamFile text = plat::StreamFile::open(fuzzsupport::scratch_file(name), plat::Mode::read);
    require(static_cast<bool>(text), "extract text cannot be opened");
    static RungComment record;
    if (!record.text) require(rung_comment_allocate(record), "memory");
    // Every record takes at least one line.
    const std::size_t lines = fuzzsupport::read_scratch(name).size() + 1;
    for (std::size_t n = 0;; ++n) {
        require(n <= lines, "reading the extract does not end");
        bool end = false;
        require(gct_read_record(text, record, end) == 0, "what -x writes does not read back as text");
        if (end) return;
    }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzzsupport::enter_quiet_scratch();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size > 128 * 1024) return 0;
    const std::string input(reinterpret_cast<const char*>(data), size);
    fuzzsupport::clear_scratch();
    require(fuzzsupport::write_scratch("P.CMT", {data, size}), "scratch write");

    (void)cmt_statistics("P");
    require(fuzzsupport::read_scratch("P.CMT") == input, "-s changed the store");

    const int extracted = cmt_extract("P", false);
    require(fuzzsupport::read_scratch("P.CMT") == input, "-x changed the store");
    require(!fuzzsupport::scratch_exists("P.$GT"), "-x left its work file");
    require(fuzzsupport::scratch_exists("P.GCT") == (extracted == 0), "-x text left after a failure, or none");
    if (extracted == 0) {
        // Every block of the store is written out once at most: besides, one header line and one line
        // feed per entry, and the end line.
        const std::size_t entries = size >= CMT_HEADER_SIZE ? (data[kHeaderDirUsed] | data[kHeaderDirUsed + 1] << 8) : 0;
        require(fuzzsupport::read_scratch("P.GCT").size() <= size + 32 * entries + 16, "-x wrote more than the store holds");
        read_back("P.GCT");
    }

    const int dumped = cmt_extract("P", true);
    require(dumped == extracted, "-r and -x disagree");
    require(fuzzsupport::read_scratch("P.CMT") == input, "-r changed the store");
    return 0;
}
