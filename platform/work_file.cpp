/*
 * Replaces a target file by renaming a completed work file over it. commit() runs finish(), the
 * rename and the directory sync in that order and stops at the first failure, so its result tells
 * how far it got. The destructor deletes a work file that was claimed, unless it was committed or
 * kept.
 */
#include "platform/work_file.h"

#include <utility>

#include "platform/file_system.h"
#include "platform/paged_file.h"

namespace plat {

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
    // A stream opened anew has to be completed again, even if finish() succeeded before.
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
        // Closed even when an earlier step failed, which a chained `ok &&` would skip.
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
    if (!rename_file(path_, target_)) return Commit::not_renamed;
    committed_ = true;
    return sync_directory_of(target_) ? Commit::done : Commit::not_durable;
}

}  // namespace plat
