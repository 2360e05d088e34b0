// Statuses of msgstrip and of its program-file reader. The numbers overlap: each function has its
// own set, and the strip returns those of the reader as they come.
//
// The exit status is the strip's status through exit_status() (common/exit_status.h); every status
// here is below 256, so it exits as it is. The usage text exits with MSGSTRIP_USAGE.
#pragma once

inline constexpr int MSGSTRIP_USAGE = 1;  // not exactly one file name: the usage text was shown

// open_lob.
inline constexpr int LOB_OPEN_FAILED = 1;     // the file cannot be opened or created
inline constexpr int LOB_OPEN_SHORT = 2;      // the file is shorter than the signature
inline constexpr int LOB_OPEN_SIGNATURE = 3;  // the signature is not the one asked for
inline constexpr int LOB_OPEN_MODE = 4;       // the mode asks for translated (text) access
inline constexpr int LOB_OPEN_WRITE = 5;      // writing the signature failed

// read_lob_record.
inline constexpr int LOB_READ_END = 1;       // the end of the file at a record boundary (no failure)
inline constexpr int LOB_READ_HEAD = 2;      // the record's head is cut off, or a read failed there
inline constexpr int LOB_READ_MEMORY = 3;    // no memory for the record's data
inline constexpr int LOB_READ_DATA = 4;      // the record's data is cut off
inline constexpr int LOB_READ_TAIL = 5;      // the trailing length is cut off
inline constexpr int LOB_READ_MISMATCH = 6;  // the trailing length differs from the leading one

// write_lob_record.
inline constexpr int LOB_WRITE_FAILED = 1;  // a write failed

// strip_message_area: the statuses of open_lob (opening the .LOB, creating the .$OB) and of
// read_lob_record, and these.
inline constexpr int MSGSTRIP_E_WRITE = 4;    // a write, sync or close of the .$OB failed
inline constexpr int MSGSTRIP_E_REPLACE = 5;  // the .$OB cannot be renamed over the .LOB
