/*
 * Checks the text helpers and resize_buffer, including what must stay untouched. Text buffers are
 * filled with 'X' beforehand so that a write too far shows up. The resize tests carry one block
 * through several sizes, passing its current size each time, and release it with std::free at the
 * end.
 */
#include "common/strings.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>

// Under AddressSanitizer an impossible allocation must fail as it does elsewhere, not end the run.
extern "C" const char* __asan_default_options() { return "allocator_may_return_null=1"; }

namespace {

TEST(TrimTrailingBlanks, RemovesOnlyTrailingSpaces) {
    struct Case {
        const char* in;
        const char* out;
    };
    const Case cases[] = {{"   ", ""}, {"ab  ", "ab"}, {"ab\t", "ab\t"}, {" a b ", " a b"}, {"", ""}};
    for (const Case& k : cases) {
        // The routine writes into its argument, so the literal is copied into a modifiable string
        // first.
        std::string text = k.in;
        EXPECT_STREQ(trim_trailing_blanks(text.data()), k.out) << '"' << k.in << '"';
    }
}

TEST(CopyField, CopiesAtMostNAndTerminatesAtN) {
    char dest[8];
    std::memset(dest, 'X', sizeof dest);
    EXPECT_STREQ(copy_field(dest, "abc", 0), "");
    std::memset(dest, 'X', sizeof dest);
    copy_field(dest, "abc", 5);
    // Comparing by length makes the padding visible: three characters, two NULs of padding and the
    // NUL at dest[5]. A plain C string comparison would stop at the first NUL.
    EXPECT_EQ(std::string(dest, 6), std::string("abc\0\0\0", 6));
    EXPECT_EQ(dest[6], 'X');
    std::memset(dest, 'X', sizeof dest);
    copy_field(dest, "abcdefgh", 4);
    // The source is longer than 4, so the NUL at dest[4] comes from the explicit terminator, not
    // from padding.
    EXPECT_EQ(std::string(dest, 5), std::string("abcd\0", 5));
    EXPECT_EQ(dest[5], 'X');
    EXPECT_STREQ(copy_field(dest, "abc", -2), "");
}

TEST(CutAtChar, EndsAtTheFirstOccurrence) {
    std::string a = "ab=cd=ef", b = "abc";
    EXPECT_STREQ(cut_at_char(a.data(), '='), "ab");
    EXPECT_STREQ(cut_at_char(b.data(), '='), "abc");
}

TEST(IsDigitChar, OnlyDecimalDigits) {
    EXPECT_EQ(is_digit_char('0'), 1);
    EXPECT_EQ(is_digit_char('9'), 1);
    EXPECT_EQ(is_digit_char('a'), 0);
    // '/' and ':' stand directly before '0' and after '9' in ASCII, so they test both ends of the
    // range.
    EXPECT_EQ(is_digit_char('/'), 0);
    EXPECT_EQ(is_digit_char(':'), 0);
    // The low byte is '5', but the whole int counts, so the result is 0.
    EXPECT_EQ(is_digit_char(0x100 + '5'), 0);
}

TEST(ResizeBuffer, GrowsZeroFilledKeepingTheOldBytes) {
    std::uint8_t* block = nullptr;
    ASSERT_EQ(resize_buffer(block, 0, 4), 1);
    ASSERT_NE(block, nullptr);
    for (int i = 0; i < 4; ++i) EXPECT_EQ(block[i], 0);
    std::memcpy(block, "wxyz", 4);
    ASSERT_EQ(resize_buffer(block, 4, 100), 1);
    EXPECT_EQ(std::memcmp(block, "wxyz", 4), 0);
    // Starts at 4, where the copied bytes end and the zero fill begins.
    for (int i = 4; i < 100; ++i) EXPECT_EQ(block[i], 0) << i;
    ASSERT_EQ(resize_buffer(block, 100, 2), 1);
    EXPECT_EQ(std::memcmp(block, "wx", 2), 0);
    // Equal sizes must return the very same block, not a copy.
    std::uint8_t* same = block;
    EXPECT_EQ(resize_buffer(block, 2, 2), 1);
    EXPECT_EQ(block, same);
    std::free(block);
}

TEST(ResizeBuffer, FailuresLeaveTheBlockAlone) {
    std::uint8_t* none = nullptr;
    EXPECT_EQ(resize_buffer(none, 10, 5), 0);  // nothing to shrink
    EXPECT_EQ(none, nullptr);

    std::uint8_t* block = nullptr;
    ASSERT_EQ(resize_buffer(block, 0, 8), 1);
    std::uint8_t* before = block;
    // An impossible size fails the allocation.
    EXPECT_EQ(resize_buffer(block, 8, static_cast<std::size_t>(-1) / 2), 0);
    // A failed growth must neither free nor replace the block, so the old pointer is still there
    // to be freed.
    EXPECT_EQ(block, before);
    std::free(block);
}

TEST(ResizeBuffer, WorksOnTypedBlocks) {
    std::uint16_t* words = nullptr;
    ASSERT_EQ(resize_buffer(words, 0, 4 * sizeof(std::uint16_t)), 1);
    words[3] = 0xABCD;
    // Sizes are bytes, not elements: 4 words are 8 bytes and grow to 16. words[3] is the last old
    // word and words[7] the last new one.
    ASSERT_EQ(resize_buffer(words, 4 * sizeof(std::uint16_t), 8 * sizeof(std::uint16_t)), 1);
    EXPECT_EQ(words[3], 0xABCD);
    EXPECT_EQ(words[7], 0);
    std::free(words);
}

}  // namespace
