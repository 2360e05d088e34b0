#include "tools/msgstrip/lob_file.h"

#include <cstring>
#include <new>
#include <span>

#include "common/coding.h"

int open_lob(const std::string& name, const char* mode, plat::StreamFile& file, std::uint16_t signature) {
    file = plat::StreamFile();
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
