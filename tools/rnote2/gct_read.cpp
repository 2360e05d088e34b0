// Reading GCT text: lines and records.
#include <cstring>

#include "common/coding.h"
#include "tools/rnote2/gct.h"

GctCounters gct_counters;

namespace {

constexpr char kHeaderTag[] = "**HEADER**";
constexpr char kEndTag[] = "**END**";

bool starts_with(const char* line, const char* tag) { return std::strncmp(line, tag, std::strlen(tag)) == 0; }

}  // namespace

char* gct_read_line(char* buffer, int size, plat::StreamFile& file) {
    const int limit = size - 2;
    // At most `limit` characters, up to and with the line feed; a NUL arrives as one.
    if (file.text_line(buffer, limit + 1) == nullptr) return nullptr;
    int n = static_cast<int>(std::strlen(buffer));
    bool ended = buffer[n - 1] == '\n';
    if (!ended && n == limit) {
        // A line of exactly `limit` characters: its own line feed ends it, not a line of its own.
        long at = file.tell();
        int c = file.text_getc();
        if (c == '\n' || c == '\0') ended = true;
        else if (c != EOF && at >= 0) file.seek(at);
    }
    if (buffer[n - 1] != '\n') buffer[n++] = '\n';
    buffer[n] = '\0';
    return buffer;
}

int gct_read_record(plat::StreamFile& file, RungComment& record, bool& end) {
    char line[GCT_LINE_SIZE] = {};
    record.header.fill('\0');
    // Only the bytes the last record used can be other than zero.
    std::memset(record.text.get(), 0, record.length < 2 ? 2 : record.length);
    record.truncated = false;
    std::uint32_t length = 2;
    std::uint16_t lines = 0;
    int status = 0;

    long mark = file.tell();
    if (gct_read_line(line, GCT_LINE_SIZE, file) == nullptr) {
        status = GCT_E_EOF_BEFORE_RECORD;
    } else if (starts_with(line, kEndTag)) {
        end = true;
    } else if (!starts_with(line, kHeaderTag)) {
        status = GCT_E_NOT_HEADER;
    } else {
        std::strncpy(record.header.data(), line, record.header.size() - 1);
        for (;;) {
            mark = file.tell();
            if (gct_read_line(line, GCT_LINE_SIZE, file) == nullptr) {
                status = GCT_E_EOF_IN_RECORD;
                break;
            }
            if (starts_with(line, kHeaderTag) || starts_with(line, kEndTag)) break;
            if (record.truncated) continue;
            std::size_t n = std::strlen(line);
            if (length + n > record.capacity) {
                record.truncated = true;
                continue;
            }
            std::memcpy(record.text.get() + length, line, n);
            length += static_cast<std::uint32_t>(n);
            ++lines;
        }
    }
    // A failed read looks like the end of the file to the line reader: it must not pass for one.
    if (file.error()) {
        std::memset(record.text.get(), 0, length);
        return GCT_E_READ;
    }
    if (mark < 0 || !file.seek(mark)) {
        std::memset(record.text.get(), 0, length);  // the next record starts from a clear buffer
        return GCT_E_SEEK_BACK;
    }
    coding::put_u16le(std::span<std::uint8_t>(record.text.get(), record.capacity), 0, lines);
    record.length = static_cast<std::uint16_t>(length);
    return status;
}
