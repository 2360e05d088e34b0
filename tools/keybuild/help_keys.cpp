/*
 * Scans a help text for topic keys one character at a time, with next_char folding CR LF and
 * counting stored bytes so that next can hand out file offsets along with the keys.
 */
#include "tools/keybuild/help_keys.h"

#include <cstdint>
#include <cstdio>

int HelpKeyScanner::next_char() {
    int c = file_.getc();
    if (c == EOF) return c;
    ++offset_;
    if (c == '\r') {
        int after = file_.getc();
        if (after == '\n') {
            ++offset_;
            return '\n';
        }
        // After a lone CR the peeked character goes back uncounted; it is counted when read again.
        if (after != EOF) file_.ungetc(after);
    }
    return c;
}

bool HelpKeyScanner::next(HelpKey& key, std::int32_t& offset) {
    bool pending_at = false;  // the previous character was an '@' that did not complete a marker
    int c;
    while ((c = next_char()) != EOF) {
        if (c != '@' || !pending_at) {
            pending_at = c == '@';
            continue;
        }
        key.fill(' ');
        int length = 0;
        bool line_ended = false;
        while (length < HELP_KEY_LENGTH) {
            c = next_char();
            if (c == EOF || c == '\n') {
                line_ended = true;
                break;
            }
            if (c >= 'a' && c <= 'z') c -= 'a' - 'A';
            key[static_cast<std::size_t>(length++)] = static_cast<char>(c);
        }
        if (!line_ended) {
            while ((c = next_char()) != EOF && c != '\n') {
            }
        }
        // For "@@AB\r\nx" the count here is 6: four characters plus both line-end bytes.
        offset = offset_ > INT32_MAX ? -1 : static_cast<std::int32_t>(offset_);
        return true;
    }
    return false;
}
