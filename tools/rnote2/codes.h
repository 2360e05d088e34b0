// Statuses of rnote2: its own, those of its GCT text reader and of the wildcarding. The comment
// store's CMT_E_ codes and the rebuilds' REORG_ codes (cmtstore/codes.h) pass through unchanged.
//
// Every file name is worked on, each up to its first failing operation. The exit status is 0 when
// every name succeeded, else the status of the first name that failed, through exit_status()
// (common/exit_status.h): its low byte, or 255 for a failure whose low byte is 0 (260 exits with 4,
// 3328 with 255). The usage text exits with RN_USAGE.
#pragma once

inline constexpr int RN_USAGE = 1;  // no file name or no operation given: the usage text was shown

// The operations.
inline constexpr int RN_E_MEMORY = 2;            // no memory for the text buffer
inline constexpr int RN_E_GCT_OPEN = 4;          // import: base.GCT cannot be opened
inline constexpr int RN_E_REOPEN_STORE = 8;      // import: the new store cannot be closed and reopened
inline constexpr int RN_E_REPLACE = 12;          // import, merge, wildcard: the new store cannot
                                                  // replace base.CMT
inline constexpr int RN_E_GCT_CREATE = 140;      // extract: base.GCT cannot be created
inline constexpr int RN_E_ENTRY_READ = 144;      // extract, dump: a directory entry cannot be read
inline constexpr int RN_E_TEXT_WRITE = 152;      // extract, dump: the text cannot be written
inline constexpr int RN_E_MERGE_MEMORY = 240;    // merge: no memory for the merged comment
inline constexpr int RN_E_MERGE_TOO_LONG = 242;  // merge: the merged comment would pass 65535 bytes
inline constexpr int RN_E_DIR_MEMORY = 258;      // merge: no memory for a larger directory
inline constexpr int RN_E_COPY_OPEN = 270;       // copy: the store cannot be opened or read
inline constexpr int RN_E_COPY_WRITE = 272;      // copy: the work copy cannot be created or written

// Reading GCT text (gct_read_record), for the import and the merge.
inline constexpr int GCT_E_EOF_BEFORE_RECORD = 20;  // end of file where a record or **END** must begin
inline constexpr int GCT_E_NOT_HEADER = 22;         // the line there is no **HEADER** line
inline constexpr int GCT_E_EOF_IN_RECORD = 24;      // end of file inside a record's text
inline constexpr int GCT_E_SEEK_BACK = 26;          // seeking back to the last line failed
inline constexpr int GCT_E_READ = 28;               // the text file cannot be read (not its end)

// Wildcarding (-w).
inline constexpr int WILDCARD_NOT_SYNCHRONIZED = 260;  // an entry in use other than the first has
                                                        // rung number 0
