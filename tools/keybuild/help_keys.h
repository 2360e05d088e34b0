// Topic keys of a help text file.
//
// A key is marked by two consecutive '@' anywhere in the file; it is the text after the second '@' on
// the same line: at most HELP_KEY_LENGTH characters, a-z made upper case, filled with blanks. The rest
// of the line is skipped. A key's offset is the byte offset of the line after it (the file's length
// when the file ends on the key line). A CR LF line end counts as one newline but as two stored bytes.
#pragma once

#include <array>
#include <cstdint>

#include "platform/stream_file.h"

inline constexpr int HELP_KEY_LENGTH = 18;

using HelpKey = std::array<char, HELP_KEY_LENGTH>;

class HelpKeyScanner {
public:
    // `file` is open for reading at its start and outlives the scanner.
    explicit HelpKeyScanner(plat::StreamFile& file) : file_(file) {}

    // Reads up to the next key: true with the key and its offset, false at the end of the file or
    // when the file cannot be read further (failed() tells which). The offset is -1 beyond the range
    // of a record number.
    bool next(HelpKey& key, std::int32_t& offset);

    // True when reading stopped on a failure rather than at the end of the file.
    bool failed() const { return file_.error(); }

private:
    // Next character with a CR LF as one '\n', counting the stored bytes it took.
    int next_char();

    plat::StreamFile& file_;
    long offset_ = 0;  // bytes consumed so far
};
