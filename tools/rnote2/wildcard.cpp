#include "tools/rnote2/wildcard.h"

#include <cstdio>

// Not built yet: reports so and fails.
int cmt_wildcard(const std::string&) {
    std::fprintf(stderr, "\nWildcarding is not available in this version.");
    return 1;
}
