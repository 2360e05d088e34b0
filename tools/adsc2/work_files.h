// The files around a database operation: the listing (.LOG) and putting newly built files in place
// of the old ones.
#pragma once

#include <span>
#include <string>

#include "platform/file.h"

// The listing file, opened for appending; lines end with LF.
struct Listing {
    plat::File file;
    std::string path;
};

// Opens (or creates) the listing for appending. False when it cannot be opened.
bool listing_open(Listing& listing, const std::string& path);
// Writes "\n*** <title> *** <local date and time>\n".
bool listing_header(Listing& listing, const char* title);
// Cuts the listing back to `length` bytes: a run that fails after its closing line was written takes
// the line back.
void listing_cut(const std::string& path, long length);

// A newly built file and the file it replaces. `backup` names the copy of the old file that is kept
// while the replacement is under way, so the replacement can be undone; it is empty for the last
// file of a set, whose rename completes the set.
struct Replacement {
    std::string built;
    std::string target;
    std::string backup;
};

// Puts the built files in the place of their targets, each by one rename over its target after its
// data was synced to the disk. On failure every target is again as it was (or absent, when it was
// absent) and `failed` names the target that could not be replaced; the built files stay for the
// caller to remove. No backup remains in either case, unless an undo failed too: then the backup of
// that target, the only copy of the old file left, stays.
bool put_in_place(std::span<const Replacement> files, std::string& failed);

// Removes the files that exist, in order; a file that is absent is no failure.
void remove_files(std::span<const std::string> paths);
