// Statuses of kolpix.
//
// The exit status is the status through exit_status() (common/exit_status.h), which keeps these as
// they are.
#pragma once

inline constexpr int KOLPIX_USAGE = 1;      // no file name: the usage text was shown
inline constexpr int KOLPIX_E_VERSION = 3;  // a file named could not be opened or has no version record
