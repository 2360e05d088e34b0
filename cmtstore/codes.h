// Status codes of the rung comment store. Every operation returns 0 or one of these; rnote2 passes
// them on as its own statuses.
#pragma once

// Opening (open with directory, open, FAT load).
inline constexpr int CMT_E_HANDLE_MEMORY = 3040;     // no memory for the handle
inline constexpr int CMT_E_DIR_MEMORY = 3041;        // no memory for the directory
inline constexpr int CMT_E_DIR_SEEK = 3042;          // seek to the directory failed
inline constexpr int CMT_E_DIR_READ = 3043;          // fewer than dirused entries could be read
inline constexpr int CMT_E_OPEN = 3100;              // the file cannot be opened for update
inline constexpr int CMT_E_HEADER_READ = 3101;       // the 20-byte header cannot be read
inline constexpr int CMT_E_MAGIC = 3103;             // magic is not CMT_MAGIC
inline constexpr int CMT_E_BLOCK_SIZE = 3104;        // damaged header: block size below 20
inline constexpr int CMT_E_BLOCK_SIZE_LARGE = 3105;  // damaged header: block size above 9990 (what -b makes)
inline constexpr int CMT_E_DIR_SPACE = 3106;         // damaged header: dirused entries pass dirsize
inline constexpr int CMT_E_COMMENT_MEMORY = 3110;    // no memory for a comment buffer
inline constexpr int CMT_E_DAMAGED_CHAIN = 3111;     // a chain leaves the FAT, loops, passes 65535 bytes, or
                                                     // its last block claims more than a block holds
// Damage that a change of the store would turn into lost text: found before -m, -w and the rebuilds
// change anything (cmtstore/damage.h); they refuse the store with these codes and 3111.
inline constexpr int CMT_E_CHAIN_CUT = 3112;         // a chain runs into a free or system block
inline constexpr int CMT_E_CHAIN_PAST_END = 3113;    // a chain runs past the end of the file
inline constexpr int CMT_E_CHAIN_SHARED = 3114;      // a block lies on two chains
inline constexpr int CMT_E_FAT_PAST_END = 3115;      // the FAT marks a block past the end of the file as in
                                                     // use, so new blocks would go far past it (-m and -w
                                                     // only)
inline constexpr int CMT_E_TAIL = 3120;              // the chain's tail was not found
inline constexpr int CMT_E_COMMENT_LIMIT = 3121;     // a comment to write is empty or longer than 65535 bytes
inline constexpr int CMT_E_FAT_NO_FILE = 3150;       // the handle has no open file
inline constexpr int CMT_E_FAT_SEEK = 3153;          // seek to fatloc failed
inline constexpr int CMT_E_FAT_MEMORY = 3154;        // no memory for the FAT
inline constexpr int CMT_E_FAT_READ = 3155;          // the FAT cannot be read whole
// Writing.
inline constexpr int CMT_E_GROW_MEMORY = 3161;       // no memory for a larger FAT
inline constexpr int CMT_E_FAT_LIMIT = 3162;         // the FAT would pass what the header can describe
inline constexpr int CMT_E_BLOCK_READ = 3181;        // reading a block failed (not the end of the file)
inline constexpr int CMT_E_FILE_LENGTH = 3182;       // the store file's length cannot be learnt (the damage
                                                     // check and the salvage measure blocks against it)
inline constexpr int CMT_E_NO_FREE_BLOCK = 3190;     // no free block even after growing the FAT
inline constexpr int CMT_E_BLOCK_WRITE = 3192;       // writing a block failed
// 3180 and 3191 (a failed seek to a block) are no longer given: blocks move by positioned
// transfers through the store's buffer.
// Creating.
inline constexpr int CMT_E_CREATE = 3300;            // the file cannot be created
inline constexpr int CMT_E_CREATE_MEMORY = 3304;     // no memory for the FAT
inline constexpr int CMT_E_ENTRY_MEMORY = 3306;      // no memory for the entry list of a store being built
inline constexpr int CMT_E_CREATE_WRITE = 3312;      // block 0 cannot be written
// Finishing a new store.
inline constexpr int CMT_E_FINISH_STORE_SEEK = 3322;  // seek to the end of the store failed
inline constexpr int CMT_E_FINISH_SHORT = 3324;       // the store file is shorter than a header
inline constexpr int CMT_E_FINISH_DIR_LIMIT = 3325;   // the directory would pass what the header can describe
inline constexpr int CMT_E_FINISH_DIR_WRITE = 3326;   // writing the directory failed
inline constexpr int CMT_E_FINISH_FAT_WRITE = 3328;   // writing the FAT failed
inline constexpr int CMT_E_FINISH_HEADER_SEEK = 3330; // seek to the header failed
inline constexpr int CMT_E_FINISH_HEADER_WRITE = 3332;  // writing the header failed
// Writing back an open store.
inline constexpr int CMT_E_FLUSH_NO_HANDLE = 3360;    // no handle (no open file)
inline constexpr int CMT_E_FLUSH_HEADER_SEEK = 3361;  // seek to the header failed
inline constexpr int CMT_E_FLUSH_HEADER_READ = 3362;  // reading the header failed
inline constexpr int CMT_E_FLUSH_DIR_SEEK = 3363;     // seek to the directory's new place failed
inline constexpr int CMT_E_FLUSH_DIR_WRITE = 3364;    // writing a directory entry failed
inline constexpr int CMT_E_FLUSH_DIR_LIMIT = 3365;    // the directory would pass what the header can describe
inline constexpr int CMT_E_FLUSH_FAT_SEEK = 3366;     // seek to the FAT's new place failed
inline constexpr int CMT_E_FLUSH_FAT_WRITE = 3368;    // writing the FAT failed
inline constexpr int CMT_E_FLUSH_HDR_SEEK2 = 3370;    // seek to the header (to write it) failed
inline constexpr int CMT_E_FLUSH_HEADER_WRITE = 3372; // writing the header failed
inline constexpr int CMT_E_FLUSH_BUFFERS = 3374;      // flushing the file's buffers failed
inline constexpr int CMT_E_FLUSH_NO_USED = 3375;      // no used block above block 1
inline constexpr int CMT_E_FLUSH_TRUNCATE = 3376;     // cutting the file to size failed
inline constexpr int CMT_E_FLUSH_COMMIT = 3377;       // committing the new size failed
// Closing.
inline constexpr int CMT_E_CLOSE = 3380;              // the store's file did not close cleanly
// Rebuilding a store (cmtstore/reorganise.h), besides the codes above.
inline constexpr int REORG_FAT_TOO_FEW = 100;       // -f with fewer than 1 block
inline constexpr int REORG_FAT_TOO_LARGE = 102;     // -f whose FAT would pass 65535 bytes
inline constexpr int REORG_BLOCK_TOO_SMALL = 120;   // -b below 20 bytes
inline constexpr int REORG_BLOCK_TOO_LARGE = 122;   // -b above 9990, or whose rebuilt FAT or directory would
                                                    // pass 65535 bytes
inline constexpr int REORG_ENTRY_READ = 200;        // an old directory entry cannot be read
inline constexpr int REORG_COMMENT_READ = 204;      // reading an old comment's blocks failed
inline constexpr int REORG_REOPEN_STORE = 212;      // the new store cannot be closed and reopened for update
inline constexpr int REORG_REPLACE = 230;           // base.$MT cannot be put in the place of base.CMT

// A one-line explanation for the codes that mean "too large for the format", or nullptr.
const char* cmt_size_limit_text(int code);
