#include "tools/msgstrip/strip.h"

#include <cstdio>

#include "common/file_names.h"
#include "platform/stream_file.h"
#include "platform/work_file.h"
#include "tools/msgstrip/lob_file.h"

namespace {

// Copies the records of `in` to `out` up to the message area. Returns 0 or the failing status.
int copy_records(plat::StreamFile& in, plat::StreamFile& out) {
    for (;;) {
        LobRecord record;
        int status = read_lob_record(in, record);
        if (status == LOB_READ_END) return 0;  // no message area: the copy is complete
        if (status != 0) {
            std::fprintf(stderr, "\nERROR: File is truncated. ec=%d", status);
            return status;
        }
        if (record.type == LOB_MESSAGE_AREA) return 0;
        if (write_lob_record(out, record.type, record.length, record.data.get()) != 0) return MSGSTRIP_E_WRITE;
    }
}

}  // namespace

std::string program_file_name(const std::string& name) { return find_companion(name, ".LOB", extension_case(name)); }

int strip_message_area(const std::string& name) {
    const std::string lob_name = program_file_name(name);

    plat::StreamFile in;
    int status = open_lob(lob_name, "rb", in, LOB_SIGNATURE);
    if (status != 0) {
        std::fprintf(stderr, "\nUnable to open file %s. ec= %d", lob_name.c_str(), status);
        return status;
    }

    // The copy, removed again unless it takes the place of the program file.
    plat::WorkFile work(companion_name(name, ".$OB", created_case(name, {lob_name})), lob_name);
    status = open_lob(work.claim(), "wb", work.stream(), LOB_SIGNATURE);
    if (status != 0) {
        std::fprintf(stderr, "\nUnable to create intermediate file. ec= %d", status);
        in.close();
        return status;
    }

    status = copy_records(in, work.stream());
    in.close();
    if (status != 0) return status;
    // The copy counts as written only once it is on the disk and closed; then one rename puts it in
    // the place of the program file, which is as it was if that fails.
    switch (work.commit()) {
        case plat::Commit::done: return 0;
        case plat::Commit::not_written: return MSGSTRIP_E_WRITE;
        case plat::Commit::not_renamed:
        case plat::Commit::not_durable: return MSGSTRIP_E_REPLACE;
    }
    return MSGSTRIP_E_REPLACE;
}
