// Wildcarding: sets the instruction and address keys of every comment in use to wildcards, so that
// the rung number is the only key left.
#pragma once

#include <string>

#include "tools/rnote2/codes.h"

// Wildcards base.CMT in place and writes it back (cmt_flush); returns 0 or the failure's status. A
// store that is not synchronized is refused with WILDCARD_NOT_SYNCHRONIZED and left unchanged; so is a
// store whose chains are damaged or that the write-back would damage (cmt_find_damage), with the
// damage's code. The store is copied to base.$MT before it is written back and put back from that copy
// (one rename over it) when the write-back or the close fails, so every failure leaves base.CMT as it
// was; base.$MT is removed on success.
int cmt_wildcard(const std::string& base);
