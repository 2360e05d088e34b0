// The files around a database operation: the listing (.LOG), the replacement of a database's files
// as one set, and finishing a replacement that an interrupted run had begun.
//
// Every operation that changes a database builds its new files under work names beside the old ones
// and puts them in place together through plat::commit_set, which records the replacement in the
// intent file B.$ST (B the database's base name) before its first rename and removes it after its
// last. An adsc2 run that finds B.$ST has met a replacement interrupted by a kill or a power cut:
// before anything else it completes it (or, when the intent was written only in part, so that no
// rename had begun, removes it), and says so in one line on the error stream.
#pragma once

#include <cstdint>
#include <functional>
#include <span>
#include <string>

#include "common/file_names.h"
#include "platform/file_set.h"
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

// A newly built file as the work file of the file it replaces, with the name of the copy of the old
// file kept while the set goes in place, for an undo (empty for the last member, whose rename
// completes the set).
using Replacement = plat::SetMember;

// The intent file of the replacements of the database `base`: B.$ST, found under either case of
// its extension; when there is none, the name a new one gets in `letters` case.
std::string replacement_intent(const std::string& base, ExtensionCase letters);

// Puts the built files in the place of their targets as one set, recorded in the intent file of
// `base` (plat::commit_set). `at_commit_point`, when given, runs once the set is decided and before
// the first rename, and returns 0 or the code of a failure it has reported: nothing is replaced then.
// Returns 0; that code; or ADSC_REPLACE after its report, with every target as it was, unless the
// report says the next run completes the replacement. `how`, when given, receives the set's result.
// `removed` are old files of the set that the run made no new one for: they go with the set.
std::uint16_t replace_database(std::span<const Replacement> files, const std::string& base, ExtensionCase letters,
                               const std::function<std::uint16_t()>& at_commit_point = {},
                               plat::SetCommit* how = nullptr, std::span<const std::string> removed = {});

// Finishes a replacement of the database `base` that an interrupted run had begun, writing one line
// about it on the error stream. 0 when there was none or it is finished now; ADSC_RECOVER after its
// report when it could not be finished (the run must then leave the database alone).
std::uint16_t recover_database(const std::string& base);
