// The work copy of a store, which the merge and the wildcarding change.
#include "platform/copy.h"
#include "tools/rnote2/operations.h"

int copy_file(const std::string& source, const std::string& target) {
    switch (plat::copy_file(source, target)) {
        case plat::Copy::done: return 0;
        case plat::Copy::source_failed: return RN_E_COPY_OPEN;
        case plat::Copy::target_failed: return RN_E_COPY_WRITE;
    }
    return RN_E_COPY_WRITE;
}
