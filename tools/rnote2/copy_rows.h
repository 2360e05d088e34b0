// The rows of a fault table that -m and -w share: both look at the store, copy it byte for byte to
// its work name and open the copy; once the copy is written back and closed, it is put in place.
#pragma once

#include <string>
#include <vector>

#include "cmtstore/codes.h"
#include "tests/support/fault_steps.h"
#include "tools/rnote2/codes.h"

namespace rnote2test {

// The store opened with its FAT and directory and closed (only read), copied into `copy` (synced
// and closed), and the copy opened with its FAT and directory.
inline std::vector<testsupport::StepStatus> store_copy_rows(const std::string& store, const std::string& copy) {
    using plat::Op;
    using testsupport::every;
    return {
        {Op::open, store, 1, 1, CMT_E_OPEN},
        {Op::read, store, 1, 1, CMT_E_HEADER_READ},
        {Op::seek, store, 1, 1, CMT_E_FAT_SEEK},
        {Op::read, store, 2, 2, CMT_E_FAT_READ},
        {Op::seek, store, 2, 2, CMT_E_DIR_SEEK},
        {Op::read, store, 3, 3, CMT_E_DIR_READ},
        every(Op::flush, store, 0),
        every(Op::close, store, 0),
        {Op::open, store, 2, 2, RN_E_COPY_OPEN},
        {Op::read, store, 4, 4, RN_E_COPY_OPEN},
        {Op::open, copy, 1, 1, RN_E_COPY_WRITE},
        {Op::write, copy, 1, 1, RN_E_COPY_WRITE},
        {Op::permissions, copy, 1, 1, RN_E_COPY_WRITE},
        {Op::flush, copy, 1, 2, RN_E_COPY_WRITE},
        {Op::sync, copy, 1, 1, RN_E_COPY_WRITE},
        {Op::close, copy, 1, 1, RN_E_COPY_WRITE},
        {Op::open, copy, 2, 2, CMT_E_OPEN},
        {Op::read, copy, 1, 1, CMT_E_HEADER_READ},
        {Op::seek, copy, 1, 1, CMT_E_FAT_SEEK},
        {Op::read, copy, 2, 2, CMT_E_FAT_READ},
        {Op::seek, copy, 2, 2, CMT_E_DIR_SEEK},
        {Op::read, copy, 3, 3, CMT_E_DIR_READ},
    };
}

// After the write-back (whose flush of the buffers and of the cut are the copy's flushes 3 and 4):
// the copy's close, after which it counts as written; then the copy reopened, given the store's
// permissions, synced, closed, renamed over the store, and the store's folder synced.
inline std::vector<testsupport::StepStatus> copy_in_place_rows(const std::string& copy, const std::string& store) {
    using plat::Op;
    using testsupport::every;
    return {
        {Op::flush, copy, 5, 5, CMT_E_CLOSE},
        {Op::close, copy, 2, 2, CMT_E_CLOSE},
        {Op::open, copy, 3, 3, RN_E_REPLACE},
        {Op::permissions, copy, 2, 2, RN_E_REPLACE},
        {Op::flush, copy, 6, 7, RN_E_REPLACE},
        {Op::sync, copy, 3, 3, RN_E_REPLACE},
        {Op::close, copy, 3, 3, RN_E_REPLACE},
        every(Op::rename, copy, RN_E_REPLACE),
        every(Op::dir_sync, store, RN_E_REPLACE),
    };
}

}  // namespace rnote2test
