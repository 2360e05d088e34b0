// rnote2's real main, compiled as rnote2_main for the tests (tests/programs/mains.h). Its headers come
// first, so that the new name reaches main alone.
#include "common/exit_status.h"
#include "common/help_version.h"
#include "common/options.h"
#include "tools/rnote2/codes.h"
#include "tools/rnote2/driver.h"
#include "tests/programs/mains.h"

#define main rnote2_main
#include "tools/rnote2/main.cpp"
#undef main
