// Files by name: whether one exists, removing one, and giving one the permissions of another.
#pragma once

#include <string>

namespace plat {

bool file_exists(const std::string& path);

// True when both names exist and name one file (the same device and inode, through links too).
bool same_file(const std::string& a, const std::string& b);

// Deletes a file; true when it is gone because of this call.
bool remove_file(const std::string& path);

// Gives `path` the permission bits of `model`, and its owner and group as far as the process may
// (a process that may not give the owner still gives the group where it is a member, else keeps its
// own). True when that succeeded, or when there is no `model` and so nothing to keep.
bool copy_permissions(const std::string& model, const std::string& path);

}  // namespace plat
