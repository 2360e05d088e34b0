// The byte copy of a file: the work copy an operation changes, or the copy of an old file kept while
// a set of files is renamed over, so that a failed rename can be undone.
#pragma once

#include <string>

namespace plat {

enum class Copy {
    done,
    source_failed,  // the source could not be opened or read
    target_failed,  // the copy could not be created, written, given the permissions, synced or closed
};

// Copies `source` byte for byte to `target` (created or truncated), a buffer at a time, and gives the
// copy the source's permission bits (and owner and group where the process may). The copy counts as
// made only when every byte was written, its data synced and its close succeeded; on any failure
// after it was created, `target` is removed.
Copy copy_file(const std::string& source, const std::string& target);

}  // namespace plat
