// The message-area strip of a program file.
#pragma once

#include <cstddef>
#include <string>

// Bytes the strip reads, and at most writes, per call.
inline constexpr std::size_t MSGSTRIP_COPY_BLOCK = 1024 * 1024;

// The program file of `name`: NAME.LOB, the extension typed replaced, or NAME.lob when only that
// file exists.
std::string program_file_name(const std::string& name);

// Copies NAME.LOB (program_file_name) into NAME.$OB (NAME.$ob after a lower-case name or file) up to
// the first record of the message area, checking every record on the way, in blocks of
// MSGSTRIP_COPY_BLOCK bytes; then renames NAME.$OB over NAME.LOB in one step once the copy is synced
// and closed (plat::WorkFile, which keeps the .LOB's permissions). Returns 0 or a status: 1 to 3
// opening (the .LOB) or creating (the .$OB) failed, 2 to 6 the file is truncated or damaged (3: no
// memory), 4 a write, sync or close of the .$OB failed, 5 writing the .$OB signature, the final rename
// or the sync of the folder after it failed. Messages go to the error stream. On every failure the
// .LOB is untouched (but for a failed sync of the folder, after which the stripped file is in place)
// and no .$OB is left.
int strip_message_area(const std::string& name);
// The same, reading `block` bytes per call (1 when 0): for tests that fail reads inside records.
int strip_message_area(const std::string& name, std::size_t block);
