#include "platform/file_system.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include "platform/fault.h"

namespace plat {

bool file_exists(const std::string& path) {
    struct stat st;
    return ::stat(path.c_str(), &st) == 0;
}

bool remove_file(const std::string& path) {
    return fault::guard(Op::remove, path, [&] { return std::remove(path.c_str()) == 0; });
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
        return ::chmod(path.c_str(), st.st_mode & 07777) == 0;
    });
}

}  // namespace plat
