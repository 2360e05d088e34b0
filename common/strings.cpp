/*
 * Edits C strings in place and resizes heap blocks whose size the caller keeps track of. The text
 * routines return the pointer they were given, so calls can be nested.
 */
#include "common/strings.h"

#include <cstdlib>
#include <cstring>

char* trim_trailing_blanks(char* text) {
    std::size_t n = std::strlen(text);
    while (n > 0 && text[n - 1] == ' ') text[--n] = '\0';
    return text;
}

char* copy_field(char* dest, const char* source, int n) {
    if (n < 1) {
        dest[0] = '\0';
        return dest;
    }
    // strncpy pads a short source with NULs but adds none when the source has n or more
    // characters, so the next line is needed.
    std::strncpy(dest, source, static_cast<std::size_t>(n));
    dest[n] = '\0';
    return dest;
}

char* cut_at_char(char* text, char ch) {
    // strchr finds the terminator when ch is NUL; that case is left out, as the text already ends
    // there.
    if (char* at = std::strchr(text, ch); at != nullptr && ch != '\0') *at = '\0';
    return text;
}

int is_digit_char(int ch) { return ch >= '0' && ch <= '9' ? 1 : 0; }

int resize_buffer(std::uint8_t*& buffer, std::size_t old_size, std::size_t new_size) {
    if (new_size == old_size) return 1;
    if (new_size > old_size) {
        auto* grown = static_cast<std::uint8_t*>(std::calloc(new_size, 1));
        if (grown == nullptr) return 0;
        if (buffer != nullptr) {
            // old_size is trusted as the block's real size.
            if (old_size > 0) std::memcpy(grown, buffer, old_size);
            std::free(buffer);
        }
        buffer = grown;
        return 1;
    }
    if (buffer == nullptr) return 0;
    // realloc to 0 bytes may free the block and return nullptr; keep a minimal block instead.
    auto* shrunk = static_cast<std::uint8_t*>(std::realloc(buffer, new_size == 0 ? 1 : new_size));
    if (shrunk == nullptr) return 0;
    buffer = shrunk;
    return 1;
}
