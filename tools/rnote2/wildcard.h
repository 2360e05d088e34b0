// Wildcarding: sets the instruction and address keys of every comment in use to wildcards.
#pragma once

#include <string>

// Wildcards base.CMT in place; returns 0 or the failure's status.
int cmt_wildcard(const std::string& base);
