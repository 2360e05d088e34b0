// kolpix's real main, compiled as kolpix_main for the tests (tests/programs/mains.h). Its headers come
// first, so that the new name reaches main alone.
#include <cstdio>
#include <string_view>
#include "common/exit_status.h"
#include "common/help_version.h"
#include "tools/kolpix/codes.h"
#include "tools/kolpix/version_record.h"
#include "tests/programs/mains.h"

#define main kolpix_main
#include "tools/kolpix/main.cpp"
#undef main
