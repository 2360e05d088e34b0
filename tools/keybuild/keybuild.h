// Builds the key index of a help text file: every topic key with the offset of its text, in a new
// index file of key type 'C', key length 18, titled "VARNOK HELP FILE KEYS".
#pragma once

#include <cstdio>
#include <string>
#include <string_view>

#include "tools/keybuild/codes.h"

// Runs one build, writing its messages to `out`. Returns the run's status: 0; 3 when the help file
// cannot be opened or read, or is refused before anything is created because it is no text (a zero
// byte in its first 512 bytes) or is the index file itself (or its work file, by device and inode); the status of a failed ix_create or ix_open; otherwise the status of the
// first insertion or search that failed (1 or 4), or else of a failed ix_close; 4 when the new index
// cannot be put in the place of the old one. Both names are used as typed. The index is built as the
// index name with ".$DX" in place of its extension (".$dx" when that extension is lower case) and
// renamed over `index_path` (after an fsync) only when the run succeeded: on any failure an existing
// index stays as it was and the work file is removed.
int build_help_index(const std::string& help_path, const std::string& index_path, std::FILE* out);

// The two usage lines, and their print.
std::string_view keybuild_usage_text();
void print_keybuild_usage(std::FILE* out);
