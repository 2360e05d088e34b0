// Reading and writing SDF lines.
#include "tools/adsc2/sdf.h"

#include <algorithm>
#include <cstring>
#include <string>

namespace {

constexpr char kEndOfText = 0x1A;
// The character columns of a line: ADDRESS to OPCODE.
constexpr std::size_t kCharacterFields = 10;

}  // namespace

int sdf_read_line(SdfInput& in, char* buffer, int size) {
    if (in.ended) return SDF_LINE_END;
    // One character more than a line may hold tells a line that is too long.
    int room = std::min(size, SDF_LINE_CHARACTERS + 2);
    // The buffer starts zeroed, so the bytes read can be told from the rest also when the line holds
    // a zero byte: only a line end read can put a '\n' or a 0x1A into it.
    std::memset(buffer, 0, static_cast<std::size_t>(room));
    char* got = in.file.text_gets(buffer, room);
    if (in.file.error()) return SDF_READ_FAILED;
    if (got == nullptr) return SDF_LINE_END;
    const std::size_t limit = static_cast<std::size_t>(room - 1);
    char* line_end = static_cast<char*>(std::memchr(buffer, '\n', limit));
    const std::size_t extent = line_end != nullptr ? static_cast<std::size_t>(line_end - buffer) : limit;
    if (char* mark = static_cast<char*>(std::memchr(buffer, kEndOfText, extent))) {
        *mark = '\0';
        in.ended = true;
        return mark == buffer ? SDF_LINE_END : SDF_OK;
    }
    // A zero byte inside a line ends its text, as for any C string.
    if (line_end != nullptr) {
        *line_end = '\0';
        return SDF_OK;
    }
    // Without a line end the read stopped at the end of the file (the last line) or at the limit.
    return in.file.eof() && buffer[limit - 1] == '\0' ? SDF_OK : SDF_TOO_LONG;
}

int sdf_split_fields(char* line, int count, char** starts) {
    int n = 0;
    char* p = line;
    while (n < count) {
        char* start;
        char* next;
        if (*p == '"') {
            start = p + 1;
            // The value ends at the first quote followed by a comma or the line's end, else at the end.
            char* q = start;
            for (;;) {
                char* quote = std::strchr(q, '"');
                if (quote == nullptr) {
                    q += std::strlen(q);
                    break;
                }
                q = quote;
                if (q[1] == ',' || q[1] == '\0') break;
                ++q;
            }
            if (*q == '"') {
                *q = '\0';
                next = q + 1;
            } else {
                next = q;  // no closing quote: the value runs to the end of the line
            }
        } else {
            start = p;
            next = p + std::strcspn(p, ",");
        }
        starts[n++] = start;
        if (*next != ',') break;
        *next = '\0';
        p = next + 1;
    }
    return n < count ? SDF_FEW_FIELDS : SDF_OK;
}

void trim_blanks(char* text) {
    char* start = text;
    while (*start == ' ') ++start;
    std::size_t n = std::strlen(start);
    while (n > 0 && start[n - 1] == ' ') --n;
    std::memmove(text, start, n);
    text[n] = '\0';
}

int sdf_read_record(SdfInput& in, Plc2Address& key, DescriptorRecord& record) {
    char line[SDF_LINE_MAX];
    int got = sdf_read_line(in, line, SDF_LINE_MAX);
    if (got == SDF_LINE_END) return SDF_END;
    if (got != SDF_OK) return got;
    char* fields[SDF_FIELD_COUNT];
    if (sdf_split_fields(line, SDF_FIELD_COUNT, fields) != SDF_OK) return SDF_FEW_FIELDS;

    std::fill(record.begin(), record.end(), static_cast<std::uint8_t>(' '));
    std::fill_n(record.begin() + kColMemos, kColMemosWidth, std::uint8_t{0});
    trim_blanks(fields[0]);
    for (std::size_t i = 1, column = descriptor_column(1); i < kCharacterFields; ++i) {
        std::size_t width = DESCRIPTOR_FIELDS[i].width;
        std::size_t n = strnlen(fields[i], width);
        std::memcpy(record.data() + column, fields[i], n);
        column += width;
    }
    char* cursor = fields[0];
    key = Plc2Address{};
    if (parse_plc2_address(cursor, key) != -1) return SDF_BAD_ADDRESS;
    std::string text = format_plc2_address(key);
    std::memcpy(record.data() + kColAddress, text.data(), std::min(text.size(), kColAddressWidth));
    return SDF_OK;
}

bool sdf_write_record(plat::StreamFile& out, const DescriptorRecord& record) {
    // Ten quoted values of at most 15 characters and the fixed ending fit easily.
    char line[256];
    std::size_t n = 0;
    for (std::size_t i = 0, at = 0; i < kCharacterFields; at += DESCRIPTOR_FIELDS[i].width, ++i) {
        const std::uint8_t* column = record.data() + at;
        std::size_t width = DESCRIPTOR_FIELDS[i].width;
        const void* zero = std::memchr(column, 0, width);
        std::size_t length = zero ? static_cast<std::size_t>(static_cast<const std::uint8_t*>(zero) - column) : width;
        while (length > 0 && column[length - 1] == ' ') --length;
        line[n++] = '"';
        std::memcpy(line + n, column, length);
        n += length;
        line[n++] = '"';
        line[n++] = ',';
    }
    static constexpr char kEnding[] = "\"\",\"\",\"\"\r\n";
    std::memcpy(line + n, kEnding, sizeof kEnding - 1);
    n += sizeof kEnding - 1;
    return out.write(line, n);
}
