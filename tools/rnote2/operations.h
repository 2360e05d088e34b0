// The operations of rnote2 on one base name. Each returns 0 or its status (tools/rnote2/codes.h);
// their messages go to the error stream, the per-record messages and the output of -s and -r to
// standard output.
#pragma once

#include <string>
#include <vector>

#include "cmtstore/entry_list.h"
#include "cmtstore/format.h"
#include "cmtstore/store.h"
#include "tools/rnote2/codes.h"

// -i: builds base.CMT from base.GCT. The new store is built as base.$MT, its directory kept in
// memory until it is finished, and put in the place of base.CMT only when the whole import
// succeeded; on failure base.CMT is as it was and base.$MT is gone.
int cmt_import(const std::string& base);

// -x (to_stdout false): writes base.GCT from base.CMT; on failure the base.GCT it created is
// removed. -r (to_stdout true): the same text on standard output. The store is not changed. A damaged
// comment is written as far as its chain can be read (cmt_salvage_comment), with a message on the
// error stream; it does not make the extract fail.

int cmt_extract(const std::string& base, bool to_stdout);

// -m: appends the records of base.GCT to base.CMT. The store is checked, copied byte for byte to
// base.$MT, and the records are merged into the copy, which takes the place of base.CMT by one
// rename once it is written back and on the disk (RN_E_REPLACE when it cannot). On any failure
// base.CMT was never touched and base.$MT is removed; without base.GCT nothing is merged (status 0).
int cmt_merge(const std::string& base);

// -s: shows the header, directory, FAT and comments of base.CMT on standard output.
int cmt_statistics(const std::string& base);

// One record of an import: checks its key and, when usable, writes its body into `store` and
// appends its entry to `entries`. Counts the record.
int convert_record(CmtFile& store, CmtEntryList& entries, const RungComment& record);

// One record of a merge: appends its lines to the first matching comment of `dir`, or adds a new
// entry at the end of `dir`. Counts the record.
int merge_record(CmtFile& store, std::vector<CmtDirEntry>& dir, const RungComment& record);

// Copies `source` to `target` byte for byte, with the source's permissions (plat::copy_file); the
// copy counts as made only when all of it was written, synced and closed. 270 (source) or 272
// (target).
int copy_file(const std::string& source, const std::string& target);

// Writes "\n" + the store library's explanation of `code` to the error stream, when it has one.
void report_size_limit(int code);
