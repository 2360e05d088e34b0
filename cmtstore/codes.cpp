/*
 * Gives a message for the codes that mean a FAT, directory or comment past 65535 bytes; any other
 * code, 0 included, yields nullptr, so callers must test the result.
 */
#include "cmtstore/codes.h"

const char* cmt_size_limit_text(int code) {
    switch (code) {
        case CMT_E_FAT_LIMIT:
            return "The FAT would be larger than a comment file can hold (65535 bytes).";
        case CMT_E_FINISH_DIR_LIMIT:
        case CMT_E_FLUSH_DIR_LIMIT:
            return "The directory would be larger than a comment file can hold (65535 bytes).";
        case CMT_E_COMMENT_LIMIT:
            return "A comment would be longer than a comment file can hold (65535 bytes).";
        default:
            return nullptr;
    }
}
