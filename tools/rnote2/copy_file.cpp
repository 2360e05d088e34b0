// The merge's backup copy of a store.
#include <memory>
#include <new>

#include "tools/rnote2/operations.h"

int copy_file(const std::string& source, const std::string& target) {
    plat::File in = plat::File::open(source, plat::Mode::read);
    if (!in) return RN_E_COPY_OPEN;
    plat::File out = plat::File::open(target, plat::Mode::create);
    if (!out) return RN_E_COPY_WRITE;
    constexpr std::size_t kChunk = 64 * 1024;
    std::unique_ptr<std::uint8_t[]> buffer(new (std::nothrow) std::uint8_t[kChunk]);
    int status = 0;
    long length = -1;
    if (!buffer) status = RN_E_COPY_WRITE;
    else if (!in.seek(0, plat::Whence::end) || (length = in.tell()) < 0 || !in.seek(0)) status = RN_E_COPY_OPEN;
    for (long done = 0; status == 0 && done < length;) {
        std::size_t want = static_cast<std::size_t>(length - done) < kChunk ? static_cast<std::size_t>(length - done) : kChunk;
        std::size_t got = in.read(buffer.get(), want);
        if (got != want) status = RN_E_COPY_OPEN;
        else if (!out.write(buffer.get(), got)) status = RN_E_COPY_WRITE;
        done += static_cast<long>(got);
    }
    // The backup may replace the store: it counts only once it is on the disk whole.
    if (status == 0 && !out.sync()) status = RN_E_COPY_WRITE;
    if (!out.close() && status == 0) status = RN_E_COPY_WRITE;
    if (status != 0) plat::remove_file(target);
    return status;
}
