// The one way a user's file is replaced: the new file is built beside it under a work name, and
// only a commit puts it in the target's place.
//
// commit() completes the work file (its data flushed and synced, its close checked, the target's
// permission bits and, where the process may, owner and group given to it), renames it over the
// target in one step, and syncs the directory: without that last sync a power cut soon after the
// rename can bring back the old name's old file, although the run reported success. A work file
// that was claimed and not committed is removed when its WorkFile goes, on every path that does not
// commit it.
//
// The work file is written either through stream() (create()) or, by a library that opens files by
// name, at the name claim() returns; commit() then opens it by its name to sync it. Until the name is
// claimed a file found under it is left alone: it may be the copy an interrupted run left, which
// this run has not yet decided to overwrite.
#pragma once

#include <string>

#include "platform/stream_file.h"

namespace plat {

enum class Commit {
    done,         // in the target's place, and on the disk
    not_written,  // the work file could not be completed (flush, sync, close or permissions): the
                  // target is as it was
    not_renamed,  // the rename failed: the target is as it was
    not_durable,  // in the target's place, but the directory could not be synced: after a power cut
                  // the old file may come back
};

class WorkFile {
public:
    // Names the work file `path` for `target`; nothing is created yet. `path` lies in the target's
    // directory, so that the rename replaces the target in one step.
    WorkFile(std::string path, std::string target);
    // Removes the work file (closing its stream first) when it was claimed and neither committed nor
    // kept.
    ~WorkFile();
    WorkFile(WorkFile&& other) noexcept;
    WorkFile& operator=(WorkFile&&) = delete;
    WorkFile(const WorkFile&) = delete;
    WorkFile& operator=(const WorkFile&) = delete;

    const std::string& path() const { return path_; }
    const std::string& target() const { return target_; }

    // Claims the work name for this run and returns it: from now on the file there is the work file,
    // whoever makes it (a library creating it by name, a copy), and it goes unless committed.
    const std::string& claim() {
        claimed_ = true;
        return path_;
    }
    // Claims the name, creates (or truncates) the work file and opens it as stream() for reading and
    // writing. False when it cannot be created.
    bool create();
    // The work file's stream: opened by create(), or opened at claim() by the caller and moved here.
    // Unopened when the file is written by its name.
    StreamFile& stream() { return stream_; }

    // Completes the work file under its own name: syncs and closes stream() (or, when no stream is
    // open, opens path(), syncs and closes it), and gives it the permissions of target() when that
    // exists. False on any failure; the work file then stays for the destructor to remove. Done
    // once: later calls return true.
    bool finish();
    // finish(), then the rename over target() and the sync of its directory.
    Commit commit();

    // The file at path() is left where it is when this WorkFile goes: for a work file that the intent
    // of an unfinished set names, which the next run puts in place (platform/file_set.h).
    void keep() { kept_ = true; }

private:
    std::string path_;
    std::string target_;
    StreamFile stream_;
    bool claimed_ = false;
    bool finished_ = false;
    bool committed_ = false;
    bool kept_ = false;
};

}  // namespace plat
