// Wildcarding: sets the instruction and address keys of every comment in use to wildcards, so that
// the rung number is the only key left.
#pragma once

#include <string>

#include "tools/rnote2/codes.h"

// Wildcards base.CMT and writes it back (cmt_flush); returns 0 or the failure's status. A store that
// is not synchronized is refused with WILDCARD_NOT_SYNCHRONIZED and left unchanged; so is a store whose
// chains are damaged or that the write-back would damage (cmt_find_damage), with the damage's code.
// The work is done on a byte copy, base.$MT, which takes the place of base.CMT by one rename once it
// is written back and on the disk (RN_E_REPLACE when it cannot); on any failure base.CMT was never
// touched and base.$MT is removed.
int cmt_wildcard(const std::string& base);
