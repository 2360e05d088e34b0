/*
 * Handles program files in two ways that must judge a damaged record alike. open_lob checks or
 * writes the signature, after which read_lob_record and write_lob_record move one record at a time
 * through the stream. LobScan follows the same layout over blocks cut at arbitrary places: take
 * keeps its position within a record between calls, and status turns that position into the
 * reader's codes.
 */
#include "tools/msgstrip/lob_file.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <span>

#include "common/coding.h"

// Works on a local stream and hands it over only after the signature step, so `file` is open only
// when the result is 0 and then stands at the first record.
int open_lob(const std::string& name, const char* mode, plat::StreamFile& file, std::uint16_t signature) {
    file = plat::StreamFile();
    // Tested before the open, so a refused "w" creates no file.
    if (std::strchr(mode, 'b') == nullptr) return LOB_OPEN_MODE;
    bool writing = std::strchr(mode, 'w') != nullptr;
    plat::StreamFile f = plat::StreamFile::open(name, writing ? plat::Mode::create : plat::Mode::read);
    if (!f) return LOB_OPEN_FAILED;
    std::uint8_t bytes[LOB_SIGNATURE_SIZE];
    if (writing) {
        coding::put_u16le(bytes, 0, signature);
        if (!f.write(bytes, sizeof bytes)) {
            f.close();
            return LOB_OPEN_WRITE;
        }
    } else {
        if (f.read(bytes, sizeof bytes) != sizeof bytes) {
            f.close();
            return LOB_OPEN_SHORT;
        }
        if (coding::get_u16le(bytes, 0) != signature) {
            f.close();
            return LOB_OPEN_SIGNATURE;
        }
    }
    file = std::move(f);
    return 0;
}

int read_lob_record(plat::StreamFile& file, LobRecord& record) {
    record = LobRecord();
    std::uint8_t head[LOB_RECORD_HEAD];
    // The type byte is read alone because only its absence can be an ordinary end; once it is
    // there, a short read is a cut record.
    int type = file.getc();
    if (type == EOF) return file.error() ? LOB_READ_HEAD : LOB_READ_END;  // a failed read is no clean end
    head[LOB_RECORD_TYPE] = static_cast<std::uint8_t>(type);
    if (file.read(head + LOB_RECORD_LENGTH, 2) != 2) return LOB_READ_HEAD;
    record.type = head[LOB_RECORD_TYPE];
    record.length = coding::get_u16le(head, LOB_RECORD_LENGTH);
    if (record.length != 0) {
        record.data.reset(new (std::nothrow) std::uint8_t[record.length]());
        if (!record.data) return LOB_READ_MEMORY;
        if (file.read(record.data.get(), record.length) != record.length) return LOB_READ_DATA;
    }
    std::uint8_t tail[LOB_RECORD_TAIL];
    if (file.read(tail, sizeof tail) != sizeof tail) return LOB_READ_TAIL;
    if (coding::get_u16le(tail, 0) != record.length) return LOB_READ_MISMATCH;
    return 0;
}

int write_lob_record(plat::StreamFile& file, std::uint8_t type, std::uint16_t length, const std::uint8_t* data) {
    std::uint8_t head[LOB_RECORD_HEAD];
    head[LOB_RECORD_TYPE] = type;
    coding::put_u16le(head, LOB_RECORD_LENGTH, length);
    if (!file.write(head, sizeof head)) return LOB_WRITE_FAILED;
    if (length != 0 && !file.write(data, length)) return LOB_WRITE_FAILED;
    std::uint8_t tail[LOB_RECORD_TAIL];
    coding::put_u16le(tail, 0, length);
    if (!file.write(tail, sizeof tail)) return LOB_WRITE_FAILED;
    return 0;
}

std::size_t LobScan::take(std::span<const std::uint8_t> bytes) {
    // Once an earlier block has reached the message area, nothing in this one is kept.
    std::size_t kept = message_ ? 0 : bytes.size();
    std::size_t at = 0;
    while (at < bytes.size() && !done()) {
        switch (state_) {
            case State::type:
                if (bytes[at] == LOB_MESSAGE_AREA) {
                    message_ = true;
                    // The offset of the type byte in this block: after a 10-byte record at its
                    // start, 10 bytes are kept.
                    kept = at;
                }
                ++at;
                state_ = State::length;
                break;
            case State::length:
            case State::tail: {
                // A length may be split between two blocks, so its first byte waits in field_ for
                // the next call.
                field_[held_++] = bytes[at++];
                if (held_ < sizeof field_) break;
                held_ = 0;
                const std::uint16_t value = coding::get_u16le(field_, 0);
                if (state_ == State::length) {
                    length_ = value;
                    left_ = value;
                    // A zero length goes straight to the tail, so that bytes ending here give
                    // LOB_READ_TAIL, as in read_lob_record, and not LOB_READ_DATA.
                    state_ = value != 0 ? State::data : State::tail;
                } else if (value != length_) {
                    state_ = State::mismatch;
                } else {
                    state_ = message_ ? State::message_area : State::type;
                }
                break;
            }
            case State::data: {
                // Data is skipped without a look, at most to the end of the block; left_ carries
                // the rest over.
                const std::size_t n = std::min(left_, bytes.size() - at);
                at += n;
                left_ -= n;
                if (left_ == 0) state_ = State::tail;
                break;
            }
            case State::message_area:
            case State::mismatch: break;
        }
    }
    return kept;
}

int LobScan::status(bool read_failed) const {
    switch (state_) {
        case State::type: return read_failed ? LOB_READ_HEAD : 0;  // a failed read is no clean end
        case State::length: return LOB_READ_HEAD;
        case State::data: return LOB_READ_DATA;
        case State::tail: return LOB_READ_TAIL;
        case State::message_area: return 0;
        case State::mismatch: return LOB_READ_MISMATCH;
    }
    return LOB_READ_HEAD;
}
