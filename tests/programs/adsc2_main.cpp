// adsc2's real main, compiled as adsc2_main for the tests (tests/programs/mains.h). Its headers come
// first, so that the new name reaches main alone.
#include <cstdio>
#include "common/exit_status.h"
#include "common/help_version.h"
#include "common/options.h"
#include "tools/adsc2/adsc2.h"
#include "tests/programs/mains.h"

#define main adsc2_main
#include "tools/adsc2/main.cpp"
#undef main
