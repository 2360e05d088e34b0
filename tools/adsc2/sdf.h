// System Data Format text: one descriptor record per line, 13 fields in the order of the record
// structure, each quoted and followed by a comma; the three memo fields are always empty:
//   "010/07","PUMP 1","RUNNING","","","","","N","D-12","XIC","","",""
// Lines are written with CR LF; the reader takes LF or CR LF, and a 0x1A byte ends the input as the
// end of the file does. Nothing is escaped: a quote inside a value is written as it is, and the reader
// closes a quoted value only at a quote followed by a comma or the end of the line.
#pragma once

#include <cstdint>

#include "dbase/descriptor.h"
#include "platform/stream_file.h"
#include "plc2/address.h"
#include "tools/adsc2/codes.h"

inline constexpr int SDF_FIELD_COUNT = 13;
inline constexpr int SDF_LINE_MAX = 300;        // read buffer
inline constexpr int SDF_LINE_CHARACTERS = 296;  // longest line, line end not counted

// The results of sdf_read_line and sdf_read_record are named in tools/adsc2/codes.h.

// An SDF file open for reading, and whether its input has ended (at a 0x1A byte).
struct SdfInput {
    plat::StreamFile& file;
    bool ended = false;
};

// Reads one line into `buffer` (SDF_LINE_MAX bytes) without its line end. A last line without a line
// end is a line like any other. SDF_OK; SDF_LINE_END at the end of input; SDF_TOO_LONG;
// SDF_READ_FAILED.
int sdf_read_line(SdfInput& in, char* buffer, int size);
// Cuts `line` into up to `count` values in place (a zero byte behind each); `starts` receives their
// starts. SDF_OK, or SDF_FEW_FIELDS when the line ended before `count` fields.
int sdf_split_fields(char* line, int count, char** starts);
// Removes leading and trailing spaces in place.
void trim_blanks(char* text);
// Reads one record: the key parsed from the address field and the record with the canonical address,
// the next nine fields cut to their columns and the memo columns zero. SDF_OK, SDF_FEW_FIELDS,
// SDF_BAD_ADDRESS, SDF_END, SDF_TOO_LONG or SDF_READ_FAILED.
int sdf_read_record(SdfInput& in, Plc2Address& key, DescriptorRecord& record);
// Writes one line for the record: its ten character columns, each up to a zero byte and without
// trailing spaces, then three empty memo fields. True when the file accepted the whole line.
bool sdf_write_record(plat::StreamFile& out, const DescriptorRecord& record);
