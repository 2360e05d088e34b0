// GCT text, the plain-text form of a rung comment store:
//
//   **HEADER**XIC RNG: 0012 010/04      one header line per comment: instruction mnemonic in
//   first text line                      columns 10-12 (blanks for none), then in either order the
//   second text line                     rung item "RNG:" with its number and an address
//   **HEADER**    RNG: 0013
//   ...
//   **END**                              closes the file
//
// Lines end with LF or CR LF when read (a CR LF arrives as one LF) and with LF when written.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string_view>

#include "cmtstore/format.h"
#include "platform/stream_file.h"
#include "tools/rnote2/codes.h"

// Size of the line buffer: lines of at most GCT_LINE_SIZE - 2 characters, a line feed and a NUL.
inline constexpr int GCT_LINE_SIZE = 200;

// Records read and rejected by the running import or merge (reset at their start).
struct GctCounters {
    unsigned records_read = 0;
    unsigned records_rejected = 0;
};
extern GctCounters gct_counters;

// Reads one line of at most size - 2 characters into `buffer` (size characters) and ends it with a
// line feed and a NUL; a NUL read from the file counts as a line feed. A longer line arrives as
// several; when the line feed directly follows the (size - 2)th character it ends that line.
// Returns nullptr at the end of the file (nothing read).
char* gct_read_line(char* buffer, int size, plat::StreamFile& file);

// Reads the next record into `record` (whose text buffer is allocated): its header line and its
// body (u16 line count, then the lines); 0 or a GCT_E_ status (tools/rnote2/codes.h). Sets `end` at
// the **END** line. Lines that would take the body past record.capacity are dropped and
// record.truncated is set. Leaves the file at the start of the line that ended the record.
int gct_read_record(plat::StreamFile& file, RungComment& record, bool& end);

// The header line cut into its fields, each NUL-terminated text.
struct HeaderFields {
    std::array<char, 25> instruction{};  // at most 3 characters
    std::array<char, 25> address{};      // at most 15 characters
    std::array<char, 25> rung{};         // at most 9 characters
};
void gct_split_header(const char* header_line, HeaderFields& fields);

// Builds the search key from the fields: instruction code (0xFF when none), address hash (0 when
// none), rung number. Returns 1 when the key is usable; 0 after writing on standard output why the
// record (number `record_number`, from 1) is rejected. The fields are changed in place (the
// address is converted to upper case). fat1st is not touched.
int gct_parse_key(CmtDirEntry& key, HeaderFields& fields, unsigned record_number);

// One record read for an import or a merge: counts it, builds its key from its header line and
// counts a rejected one; a record whose text was cut to the body's room is reported on standard
// output. True when the record is to be stored under `key`.
bool gct_accept_record(const RungComment& record, CmtDirEntry& key);

// Digits only after leading blanks; the rung keeps the number's low 13 bits. 1 on success.
int gct_parse_rung(const char* text, std::uint16_t& rung, std::uint16_t& rung_ext, bool& no_rung);

// Where gct_write_record writes: a file, or standard output when `file` is null.
struct GctOutput {
    plat::StreamFile* file = nullptr;
    bool write(std::string_view text);
};

// Writes one record for `entry` with the non-empty `body` (line count first): the header line,
// then the body's text without its NUL bytes, ended with a line feed when it lacks one (only a
// damaged body does). False when a write failed.
bool gct_write_record(GctOutput& out, const CmtDirEntry& entry, std::span<const std::uint8_t> body);
