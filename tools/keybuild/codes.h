// Statuses of keybuild. Besides its own, a run returns the index library's status (btree/codes.h)
// of the first ix_create, ix_open, search or insertion that failed, or else of a failed ix_close.
//
// The exit status is the run's status through exit_status() (common/exit_status.h): its low byte, or
// 255 for a failure whose low byte is 0. The usage text exits with KEYBUILD_USAGE.
#pragma once

inline constexpr int KEYBUILD_USAGE = 1;      // not exactly two file names: the usage text was shown
inline constexpr int KEYBUILD_E_HELP = 3;     // the help file cannot be opened or read
// A help file refused before anything is created, with the same status as one that cannot be read:
inline constexpr int KEYBUILD_E_HELP_NOT_TEXT = KEYBUILD_E_HELP;  // a zero byte in its first 512 bytes
                                                                  // (an index or an executable)
inline constexpr int KEYBUILD_E_HELP_IS_INDEX = KEYBUILD_E_HELP;  // it is the index file itself, or the
                                                                  // work file the index is built in
inline constexpr int KEYBUILD_E_REPLACE = 4;  // the new index cannot be put in the place of the old one
