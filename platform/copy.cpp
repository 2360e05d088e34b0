/*
 * Copies a file through one heap buffer between two paged files; once a step fails, the result
 * makes the later ones skip, except closing and removing the target.
 */
#include "platform/copy.h"

#include <cstdint>
#include <memory>
#include <new>

#include "platform/file_system.h"
#include "platform/paged_file.h"

namespace plat {

namespace {

constexpr std::size_t kChunk = 64 * 1024;

}  // namespace

Copy copy_file(const std::string& source, const std::string& target) {
    PagedFile in = PagedFile::open(source, Mode::read);
    if (!in) return Copy::source_failed;
    PagedFile out = PagedFile::open(target, Mode::create);
    if (!out) return Copy::target_failed;
    std::unique_ptr<std::uint8_t[]> buffer(new (std::nothrow) std::uint8_t[kChunk]);
    Copy result = buffer ? Copy::done : Copy::target_failed;
    while (result == Copy::done) {
        std::size_t got = in.read(buffer.get(), kChunk);
        if (in.error()) result = Copy::source_failed;
        else if (got > 0 && !out.write(buffer.get(), got)) result = Copy::target_failed;
        // A source of 150000 bytes takes reads of 65536, 65536 and 18928; one of exactly 131072
        // needs a third read, which gets 0 and writes nothing.
        if (got < kChunk) break;  // the end of the source
    }
    // Permissions come before the sync, so that the sync follows every change to the copy.
    if (result == Copy::done && !copy_permissions(source, target)) result = Copy::target_failed;
    if (result == Copy::done && !out.sync()) result = Copy::target_failed;
    if (!out.close() && result == Copy::done) result = Copy::target_failed;
    if (result != Copy::done) remove_file(target);
    return result;
}

}  // namespace plat
