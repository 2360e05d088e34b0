#include "tools/msgstrip/strip.h"

#include <cstdio>

#include "common/file_names.h"
#include "platform/file.h"
#include "tools/msgstrip/lob_file.h"

namespace {

// Copies the records of `in` to `out` up to the message area. Returns 0 or the failing status.
int copy_records(plat::File& in, plat::File& out) {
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

int strip_message_area(const std::string& name) {
    const std::string lob_name = replace_extension(".LOB", name);
    const std::string work_name = replace_extension(".$OB", name);

    plat::File in;
    int status = open_lob(lob_name, "rb", in, LOB_SIGNATURE);
    if (status != 0) {
        std::fprintf(stderr, "\nUnable to open file %s. ec= %d", lob_name.c_str(), status);
        return status;
    }

    plat::File out;
    status = open_lob(work_name, "wb", out, LOB_SIGNATURE);
    if (status != 0) {
        std::fprintf(stderr, "\nUnable to create intermediate file. ec= %d", status);
        in.close();
        if (status != LOB_OPEN_FAILED) plat::remove_file(work_name);  // LOB_OPEN_FAILED: never created
        return status;
    }

    status = copy_records(in, out);
    in.close();
    if (status != 0) {
        out.close();
        plat::remove_file(work_name);
        return status;
    }
    // The copy counts as written only once it is on the disk and closed.
    bool written = out.sync();
    if (!out.close()) written = false;
    if (!written) {
        plat::remove_file(work_name);
        return MSGSTRIP_E_WRITE;
    }
    // One rename puts the copy in the place of the program file; if it fails, the program file is
    // as it was.
    if (!plat::rename_file(work_name, lob_name)) {
        plat::remove_file(work_name);
        return MSGSTRIP_E_REPLACE;
    }
    return 0;
}
