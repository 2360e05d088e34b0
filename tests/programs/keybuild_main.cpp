// keybuild's real main, compiled as keybuild_main for the tests (tests/programs/mains.h). Its headers come
// first, so that the new name reaches main alone.
#include <cstdio>
#include "common/exit_status.h"
#include "common/help_version.h"
#include "tools/keybuild/keybuild.h"
#include "tests/programs/mains.h"

#define main keybuild_main
#include "tools/keybuild/main.cpp"
#undef main
