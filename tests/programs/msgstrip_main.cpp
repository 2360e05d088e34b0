// msgstrip's real main, compiled as msgstrip_main for the tests (tests/programs/mains.h). Its headers come
// first, so that the new name reaches main alone.
#include <cstdio>
#include <string>
#include <string_view>
#include "common/exit_status.h"
#include "common/file_names.h"
#include "common/help_version.h"
#include "tools/msgstrip/codes.h"
#include "tools/msgstrip/strip.h"
#include "tests/programs/mains.h"

#define main msgstrip_main
#include "tools/msgstrip/main.cpp"
#undef main
