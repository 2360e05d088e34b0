// Records of a PLC-2 program file (.LOB), as far as msgstrip relies on them.
//
// File, all numbers little-endian:
//   offset size field
//   0      2    signature LOB_SIGNATURE (3292: the bytes DC 0C)
//   2      ...  records, one after another, up to the end of the file
// Record:
//   0      1    type (LOB_MESSAGE_AREA starts the message area, which runs to the end of the file)
//   1      2    data length n (0 to 65535)
//   3      n    data, opaque
//   3+n    2    n again
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>

#include "platform/stream_file.h"
#include "tools/msgstrip/codes.h"

inline constexpr std::uint16_t LOB_SIGNATURE = 3292;
inline constexpr std::uint8_t LOB_MESSAGE_AREA = 0xA9;

inline constexpr std::size_t LOB_SIGNATURE_SIZE = 2;
inline constexpr std::size_t LOB_RECORD_TYPE = 0;    // offset of the type in a record
inline constexpr std::size_t LOB_RECORD_LENGTH = 1;  // offset of the leading length
inline constexpr std::size_t LOB_RECORD_HEAD = 3;    // type and leading length
inline constexpr std::size_t LOB_RECORD_TAIL = 2;    // trailing length

struct LobRecord {
    std::uint8_t type = 0;
    std::uint16_t length = 0;
    std::unique_ptr<std::uint8_t[]> data;  // exactly `length` bytes; empty when the length is 0
};

// The records of a program file checked as their bytes stream past, a block at a time, the way
// read_lob_record reads them one by one: the strip copies large blocks and needs no record whole in
// memory.
class LobScan {
public:
    // Takes the next bytes of the file (those after the signature). Returns how many of them lie
    // before the message area: all of them until its first record begins, none after. Bytes given
    // once done() holds are not looked at.
    std::size_t take(std::span<const std::uint8_t> bytes);
    // No more bytes are needed: the first record of the message area has been read whole, or a
    // record's trailing length differs from its leading one (damaged()).
    bool done() const { return state_ == State::message_area || state_ == State::mismatch; }
    bool damaged() const { return state_ == State::mismatch; }
    // The outcome when the bytes end where they stand, at the end of the file or, with `read_failed`,
    // at a read that failed: 0 when every record up to the message area or to the end of the file is
    // whole; else the status of read_lob_record for the record they end in (2 to 6; no 3).
    int status(bool read_failed) const;

private:
    enum class State { type, length, data, tail, message_area, mismatch };
    State state_ = State::type;
    bool message_ = false;        // the record being read is the message area's first
    std::uint8_t field_[2] = {};  // the bytes of a length read so far
    std::size_t held_ = 0;        // how many
    std::uint16_t length_ = 0;    // the record's leading length
    std::size_t left_ = 0;        // bytes of its data still to come
};

// Opens `name` with the C-style `mode` ("rb" to read, "wb" to create); the mode must ask for
// untranslated ('b') access, else status 4. Reading checks the signature, writing writes it.
// Statuses: 0; 1 cannot open; 2 shorter than the signature; 3 wrong signature; 4 translated mode;
// 5 writing the signature failed. On a failure `file` is left closed.
int open_lob(const std::string& name, const char* mode, plat::StreamFile& file, std::uint16_t signature);

// Reads one record into `record`. Statuses: 0 a whole record; 1 the end of the file at a record
// boundary; 2 header cut off (or a read failure where a record should start); 3 no memory for the
// data; 4 data cut off; 5 trailing length cut off; 6 trailing length differs from the leading one.
int read_lob_record(plat::StreamFile& file, LobRecord& record);

// Writes type, length, data (none when the length is 0) and the length again; 0, or 1 when a write
// fails.
int write_lob_record(plat::StreamFile& file, std::uint8_t type, std::uint16_t length, const std::uint8_t* data);
