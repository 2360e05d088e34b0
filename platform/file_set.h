// Replacing several files as one set (a database's data file, index and duplicates, say), so that
// after a kill or a power cut at any point the set is whole again, all old or all new, once
// recover_set has looked at it.
//
// commit_set goes through these steps:
//   1. Each member's work file is finished: synced, closed, given its target's permissions.
//   2. Each old target that has a backup name is copied there (synced), for an undo within this run.
//   3. The intent file is written, synced, and its folder synced. From here on the set is decided:
//      every work file is complete on the disk and the intent says where each one goes.
//   4. The caller's step at the commit point runs (the closing line of a listing, say).
//   5. Each work file is renamed over its target, in the order of the members.
//   6. The folder of each target is synced; then the files the set removes (an old file that has no
//      new one) are removed and their folders synced.
//   7. The backups are removed, then the intent, and the intent's folder is synced.
// A crash before step 3 is complete leaves every target old, and at most an intent that is written
// only in part, which recover_set removes. A crash after it leaves a complete intent: recover_set
// renames each work file still there over its target (a work file that is gone has been renamed
// already), removes the files the set removes, and so completes the set. A work file thus only ever leaves its name by its rename, and
// every run that can find the intent calls recover_set before it makes work files of its own.
//
// Intent file (text, lines end with LF):
//   line          holds
//   first         "file set 1"
//   one a member  work TAB target TAB backup TAB size: the names, the backup empty when the member
//                 has none, and the length in bytes of the finished work file in decimal; in the
//                 order of the renames
//   one a removal TAB target TAB TAB "-": a file the set removes, after every member
//   last          "end " count " " checksum: the number of members, and the FNV-1a 32-bit hash of
//                 every byte before this line as 8 lower-case hex digits
// A name in the intent's folder is written as its last component and looked for in the folder where
// the intent is found; any other name is written from the root. So the set can be completed from
// any current folder.
#pragma once

#include <functional>
#include <span>
#include <string>
#include <vector>

#include "platform/work_file.h"

namespace plat {

struct SetMember {
    WorkFile& built;  // the new file under its work name, beside its target
    // Where the old target is copied while the renames are under way, so that a failed rename can
    // be undone; empty for the last member, whose rename completes the set.
    std::string backup;
};

enum class SetCommit {
    done,         // every target replaced, on the disk
    not_written,  // a work file could not be finished, or a backup or the intent written: nothing
                  // was replaced
    refused,      // the step at the commit point failed: nothing was replaced
    not_renamed,  // a rename failed and the renames before it were undone: every target as it was
    unfinished,   // the set is decided but not wholly in place on the disk (a rename failed and could
                  // not be undone, a folder could not be synced): the intent and the work files stay,
                  // and recover_set completes the set
};

// Puts the members' work files in the place of their targets as one set, recording the
// replacement in `intent` (which must not exist: an intent already there is an interrupted
// replacement for recover_set). `at_commit_point`, when given, runs once the set is decided and
// before the first rename; false makes the set refused. `failed` names the target (or the intent)
// that could not be handled, on every result but done. Work files that are not in place when it
// returns stay for their WorkFiles to remove, unless the set is unfinished: then they are kept.
// `removed` are old files that belong to the set and have no new one: they go once every member is
// in place (in step 6), recorded in the intent like the members.
SetCommit commit_set(std::span<const SetMember> members, const std::string& intent, std::string& failed,
                     const std::function<bool()>& at_commit_point = {}, std::span<const std::string> removed = {});

struct SetRecovery {
    enum class Outcome {
        none,       // no intent: nothing was interrupted
        completed,  // the interrupted replacement is complete now
        discarded,  // the intent was written only in part, so no rename had begun: it is removed
        failed,     // the replacement could not be completed: the intent stays
    };
    Outcome outcome = Outcome::none;
    std::vector<std::string> targets;  // completed: the members' targets, as found from here
    std::string failed;                // failed: the target (or the intent) that could not be handled
};

// Looks for `intent` and, when it is there, completes the replacement it records or removes it when
// it is incomplete (see above). Meant to run before anything else touches the set's files.
SetRecovery recover_set(const std::string& intent);

}  // namespace plat
