#include "tools/msgstrip/strip.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <new>

#include "common/file_names.h"
#include "platform/stream_file.h"
#include "platform/work_file.h"
#include "tools/msgstrip/lob_file.h"

namespace {

// Bytes of the copy after which its writing to the disk is started (write_behind), so that the
// sync before the rename does not wait for the whole file.
constexpr std::size_t kWriteBehind = 1024 * 1024;

// Copies the records of `in` to `out` up to the message area, `block` bytes per read and at most as
// many per write: the bytes kept are those of the file itself, so they go over in large blocks,
// checked record by record on the way. Returns 0 or the failing status.
int copy_records(plat::StreamFile& in, plat::StreamFile& out, std::size_t block) {
    block = std::max<std::size_t>(block, 1);  // every read takes at least one byte, so the loop ends
    std::unique_ptr<std::uint8_t[]> buffer(new (std::nothrow) std::uint8_t[block]);
    int status = LOB_READ_MEMORY;
    if (buffer) {
        LobScan scan;
        std::size_t unstarted = 0;  // bytes written since the last write_behind
        for (;;) {
            const std::size_t got = in.read(buffer.get(), block);
            const std::size_t kept = scan.take({buffer.get(), got});
            if (scan.damaged()) break;
            if (kept > 0 && !out.write(buffer.get(), kept)) return MSGSTRIP_E_WRITE;
            unstarted += kept;
            if (unstarted >= kWriteBehind) {
                if (!out.write_behind()) return MSGSTRIP_E_WRITE;
                unstarted = 0;
            }
            if (scan.done() || got < block) break;  // the message area, the end of the file or a failed read
        }
        status = scan.status(in.error());
    }
    if (status != 0) std::fprintf(stderr, "\nERROR: File is truncated. ec=%d", status);
    return status;
}

}  // namespace

std::string program_file_name(const std::string& name) { return find_companion(name, ".LOB", extension_case(name)); }

int strip_message_area(const std::string& name) { return strip_message_area(name, MSGSTRIP_COPY_BLOCK); }

int strip_message_area(const std::string& name, std::size_t block) {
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

    status = copy_records(in, work.stream(), block);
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
