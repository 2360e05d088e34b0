#include "platform/work_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <utility>

#include "platform/fault.h"
#include "platform/file_system.h"
#include "platform/paged_file.h"

namespace plat {

namespace {

bool rename_over(const std::string& from, const std::string& to) {
    return fault::guard(Op::rename, from, [&] { return std::rename(from.c_str(), to.c_str()) == 0; }, to);
}

// Syncs the directory that holds `path`, so that a rename in it is on the disk. A file system that
// cannot sync a directory at all (EINVAL, ENOTSUP) gives no stronger promise to wait for.
bool sync_directory_of(const std::string& path) {
    std::size_t slash = path.find_last_of('/');
    const std::string dir = slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
    return fault::guard(Op::dir_sync, path, [&] {
        int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (fd < 0) return false;
        int synced = ::fsync(fd);
        int error = errno;
        ::close(fd);
        if (synced == 0 || error == EINVAL || error == ENOTSUP) return true;
        errno = error;
        return false;
    });
}

}  // namespace

WorkFile::WorkFile(std::string path, std::string target) : path_(std::move(path)), target_(std::move(target)) {}

WorkFile::WorkFile(WorkFile&& other) noexcept
    : path_(std::move(other.path_)),
      target_(std::move(other.target_)),
      stream_(std::move(other.stream_)),
      claimed_(other.claimed_),
      finished_(other.finished_),
      committed_(other.committed_),
      kept_(other.kept_) {
    other.kept_ = true;  // the moved-from object no longer answers for the file
}

WorkFile::~WorkFile() {
    if (!claimed_ || committed_ || kept_) return;
    stream_ = StreamFile();
    if (file_exists(path_)) remove_file(path_);
}

bool WorkFile::create() {
    stream_ = StreamFile::open(claim(), Mode::create);
    finished_ = false;
    return stream_.is_open();
}

bool WorkFile::finish() {
    if (finished_) return true;
    claimed_ = true;
    PagedFile by_name;
    if (!stream_.is_open() && !(by_name = PagedFile::open(path_, Mode::read))) return false;
    bool ok = copy_permissions(target_, path_);
    if (stream_.is_open()) {
        ok = ok && stream_.sync();
        if (!stream_.close()) ok = false;
    } else {
        ok = ok && by_name.sync();
        if (!by_name.close()) ok = false;
    }
    finished_ = ok;
    return ok;
}

Commit WorkFile::commit() {
    if (committed_) return Commit::done;
    if (!finish()) return Commit::not_written;
    if (!rename_over(path_, target_)) return Commit::not_renamed;
    committed_ = true;
    return sync_directory_of(target_) ? Commit::done : Commit::not_durable;
}

std::string work_name(const std::string& target, std::string_view extension) {
    std::size_t name = target.find_last_of("/\\");
    name = name == std::string::npos ? 0 : name + 1;
    return target.substr(0, target.find('.', name)) + std::string(extension);
}

}  // namespace plat
