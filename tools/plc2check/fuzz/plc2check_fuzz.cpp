// Fuzz target: every check of plc2check over the input's bytes, read from memory, as each kind of
// file; and, split in two, as a data file with its index and memo file, and as an index with its
// help file.
#include <cstddef>
#include <cstdint>
#include <span>

#include "common/coding.h"
#include "tools/plc2check/database_check.h"
#include "tools/plc2check/help_check.h"
#include "tools/plc2check/store_check.h"
#include "tools/plc2check/tree_check.h"

namespace {

using namespace p2check;

void as_every_kind(std::span<const std::uint8_t> bytes) {
    NullSink sink;
    {
        MemorySource src(bytes);
        FileReport report(sink, "S.CMT");
        Advice advice;
        store_advice(check_store(src, report), "S", advice);
    }
    for (IndexKind kind : {IndexKind::any, IndexKind::descriptor, IndexKind::help}) {
        MemorySource src(bytes);
        FileReport report(sink, "I.AN2");
        tree_counts(check_tree(src, report, kind, nullptr));
    }
    {
        MemorySource data(bytes);
        FileReport data_report(sink, "D.DBF"), index_report(sink, "D.AN2"), memo_report(sink, "D.DBT");
        Advice advice;
        database_advice(check_database({&data, &data_report}, {nullptr, &index_report}, {nullptr, &memo_report}), "D",
                        "D.DUP", advice);
    }
}

void as_pair(std::span<const std::uint8_t> first, std::span<const std::uint8_t> second) {
    NullSink sink;
    {
        MemorySource data(first), index(second), memo(second);
        FileReport data_report(sink, "D.DBF"), index_report(sink, "D.AN2"), memo_report(sink, "D.DBT");
        const DatabaseResult r = check_database({&data, &data_report}, {&index, &index_report}, {&memo, &memo_report});
        Advice advice;
        database_advice(r, "D", "D.DUP", advice);
        data_counts(r.layout, r.live, r.deleted);
    }
    {
        MemorySource index(first), help(second);
        FileReport report(sink, "H.ndx");
        help_counts(check_help_index(index, report, help, "H.hlp"), "H.hlp");
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::span<const std::uint8_t> bytes(data, size);
    as_every_kind(bytes);
    as_pair(bytes, bytes);
    if (size >= 4) {
        // The first four bytes say where the rest splits into the two files.
        const std::size_t rest = size - 4;
        const std::size_t at = coding::get_u32le(bytes, 0) % (rest + 1);
        as_pair(bytes.subspan(4, at), bytes.subspan(4 + at));
    }
    return 0;
}
