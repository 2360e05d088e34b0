// Small text and buffer routines that the programs share.
#pragma once

#include <cstddef>
#include <cstdint>
#include <type_traits>

// Replaces the trailing spaces of `text` (the space character only) by NULs, in place. Returns text.
char* trim_trailing_blanks(char* text);

// n < 1: dest becomes empty. Otherwise copies at most n characters of `source`, fills the rest of
// the n places with NUL when the source is shorter, and sets dest[n] to NUL: dest holds n + 1 places.
// Returns dest.
char* copy_field(char* dest, const char* source, int n);

// Ends `text` at the first `ch`, if it has one. Returns text.
char* cut_at_char(char* text, char ch);

// 1 for '0' to '9', else 0.
int is_digit_char(int ch);

// Resizes the heap block `buffer` (nullptr or a block from std::malloc/std::calloc or from this
// function; release it with std::free) from old_size to new_size bytes. Growing makes a new
// zero-filled block, copies the old_size bytes over when there was a block, frees the old one.
// Shrinking reallocates. Returns 1 on success, 0 when the allocation fails or there is no block to
// shrink; on failure the caller's block is unchanged and still valid. Equal sizes succeed unchanged.
int resize_buffer(std::uint8_t*& buffer, std::size_t old_size, std::size_t new_size);

// The same for a block of trivially copyable values; the sizes are in bytes.
template <class T>
    requires std::is_trivially_copyable_v<T>
int resize_buffer(T*& buffer, std::size_t old_size, std::size_t new_size) {
    auto* bytes = reinterpret_cast<std::uint8_t*>(buffer);
    int ok = resize_buffer(bytes, old_size, new_size);
    buffer = reinterpret_cast<T*>(bytes);
    return ok;
}
