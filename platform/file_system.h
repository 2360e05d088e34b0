// Files by name: whether one exists and how long it is, removing and renaming one, syncing the
// folder that holds one, and giving one the permissions of another.
#pragma once

#include <string>

namespace plat {

bool file_exists(const std::string& path);

// True when both names exist and name one file (the same device and inode, through links too).
bool same_file(const std::string& a, const std::string& b);

// The length of the file in bytes, or -1 when it cannot be looked at (absent, say).
long long file_size(const std::string& path);

// Deletes a file; true when it is gone because of this call.
bool remove_file(const std::string& path);

// Renames `from` to `to` in one step, replacing a file `to` that exists. Both lie in one folder.
bool rename_file(const std::string& from, const std::string& to);

// Syncs the folder that holds `path`, so that a rename, creation or removal in it is on the disk
// (without it a power cut soon after a rename can bring the old name's old file back). A file system
// that cannot sync a folder at all (EINVAL, ENOTSUP) gives no stronger promise to wait for.
bool sync_directory_of(const std::string& path);

// The folder part of `path`: everything before its last '/', "/" for a file in the root, "" for a
// bare name (the current folder).
std::string folder_of(const std::string& path);
// The last component of `path`: everything after its last '/' (the whole of a bare name).
std::string name_of(const std::string& path);

// `path` from the root: as it is when it starts with '/', else the current folder joined with it.
// Empty when the current folder cannot be found.
std::string absolute_path(const std::string& path);

// Gives `path` the permission bits of `model`, and its owner and group as far as the process may
// (a process that may not give the owner still gives the group where it is a member, else keeps its
// own). True when that succeeded, or when there is no `model` and so nothing to keep.
bool copy_permissions(const std::string& model, const std::string& path);

}  // namespace plat
