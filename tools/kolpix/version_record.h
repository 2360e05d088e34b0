// The version record that the package's executables carry somewhere in their bytes:
//   the 12-byte marker "KOLPIX_DEF" CR LF, then the version text up to the first NUL byte or the end
//   of the file.
#pragma once

#include <cstddef>
#include <string>

#include "platform/stream_file.h"
#include "tools/kolpix/codes.h"

// Characters of the version text that are kept; a longer text is cut there.
inline constexpr std::size_t VERSION_TEXT_MAX = 19;

// Searches `file` from its current position for the first version record. True with its text
// (at most VERSION_TEXT_MAX characters) when one was found; false when the file ends before a whole
// marker, or a read fails before the text is complete. Reads through a buffer of its own.
bool find_version_record(plat::StreamFile& file, std::string& version);

// Reports each file as the program does, to standard output: the search line and the version, or
// the problem. Returns 0 when every file had a version record, KOLPIX_E_VERSION when one could not
// be opened or had none.
int show_versions(int count, char* const* names);
