/*
 * Looks at files with stat and changes them with system calls. The queries give a plain negative
 * answer whatever made stat fail. The operations that change or sync something run as a lambda
 * inside fault::guard under an Op of their own, so a test can count them and make them fail.
 * folder_of and name_of work on the text of the path alone, and sync_directory_of uses the first
 * to find the folder to open.
 */
#include "platform/file_system.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>

#include "platform/fault.h"

namespace plat {

bool file_exists(const std::string& path) {
    struct stat st;
    return ::stat(path.c_str(), &st) == 0;
}

bool same_file(const std::string& a, const std::string& b) {
    struct stat sa, sb;
    // A failed stat on either side means "not the same", so a missing name does not even match
    // itself.
    if (::stat(a.c_str(), &sa) != 0 || ::stat(b.c_str(), &sb) != 0) return false;
    return sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

long long file_size(const std::string& path) {
    struct stat st;
    if (::stat(path.c_str(), &st) != 0) return -1;
    return static_cast<long long>(st.st_size);
}

bool remove_file(const std::string& path) {
    return fault::guard(Op::remove, path, [&] { return std::remove(path.c_str()) == 0; });
}

bool rename_file(const std::string& from, const std::string& to) {
    return fault::guard(Op::rename, from, [&] { return std::rename(from.c_str(), to.c_str()) == 0; }, to);
}

std::string folder_of(const std::string& path) {
    const std::size_t slash = path.find_last_of('/');
    if (slash == std::string::npos) return "";
    // For "/a" the slash is at 0 and substr would give "", which stands for the current folder.
    return slash == 0 ? "/" : path.substr(0, slash);
}

std::string name_of(const std::string& path) {
    const std::size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

bool sync_directory_of(const std::string& path) {
    const std::string folder = folder_of(path);
    const char* dir = folder.empty() ? "." : folder.c_str();
    return fault::guard(Op::dir_sync, path, [&] {
        int fd = ::open(dir, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (fd < 0) return false;
        int synced = ::fsync(fd);
        // Kept before close, which may overwrite errno; the test below and the caller need the
        // value from fsync.
        int error = errno;
        ::close(fd);
        if (synced == 0 || error == EINVAL || error == ENOTSUP) return true;
        errno = error;
        return false;
    });
}

std::string absolute_path(const std::string& path) {
    if (!path.empty() && path[0] == '/') return path;
    char here[PATH_MAX];
    if (::getcwd(here, sizeof here) == nullptr) return "";
    std::string full = here;
    // In the root the current folder is "/" already, so "a" becomes "/a" and not "//a".
    if (full.empty() || full.back() != '/') full += '/';
    return full + path;
}

bool copy_permissions(const std::string& model, const std::string& path) {
    return fault::guard(Op::permissions, path, [&] {
        struct stat st;
        if (::stat(model.c_str(), &st) != 0) return errno == ENOENT;
        // Owner and group first: a change of owner may clear the set-id bits that the mode then sets.
        if (::chown(path.c_str(), st.st_uid, st.st_gid) != 0 &&
            ::chown(path.c_str(), static_cast<uid_t>(-1), st.st_gid) != 0) {
            // Neither may be given: the file keeps the process's owner and group.
        }
        // The mask drops the file type bits of st_mode and keeps the set-id, sticky and rwx bits.
        return ::chmod(path.c_str(), st.st_mode & 07777) == 0;
    });
}

}  // namespace plat
