// The files around a database operation: the listing (.LOG) and putting newly built files in place
// of the old ones.
#pragma once

#include <span>
#include <string>

#include "platform/stream_file.h"
#include "platform/work_file.h"

// The listing file, opened for appending; lines end with LF.
struct Listing {
    plat::StreamFile file;
    std::string path;
};

// Opens (or creates) the listing for appending. False when it cannot be opened.
bool listing_open(Listing& listing, const std::string& path);
// Writes "\n*** <title> *** <local date and time>\n".
bool listing_header(Listing& listing, const char* title);
// Cuts the listing back to `length` bytes: a run that fails after its closing line was written takes
// the line back.
void listing_cut(const std::string& path, long length);

// A newly built file, as the work file of the file it replaces. `backup` names the copy of the old
// file that is kept while the replacement is under way, so the replacement can be undone; it is
// empty for the last file of a set, whose rename completes the set.
struct Replacement {
    plat::WorkFile& built;
    std::string backup;
};

// Puts the built files in the place of their targets, each by the commit of its work file: all of
// them are first complete on the disk with the old files' permissions, then each is renamed over its
// target and the directory synced. On failure every target is again as it was (or absent, when it
// was absent) and `failed` names the target that could not be replaced; the built files stay for
// their work files to remove. No backup remains in either case, unless an undo failed too: then the
// backup of that target, the only copy of the old file left, stays. A directory that cannot be
// synced after a rename leaves that file in place: the rest of the set still goes in place, so that
// the set stays whole, and the call fails naming that target.
bool put_in_place(std::span<const Replacement> files, std::string& failed);
