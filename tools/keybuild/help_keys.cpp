#include "tools/keybuild/help_keys.h"

#include <cstdint>
#include <cstdio>

bool HelpKeyScanner::next(HelpKey& key, std::int32_t& offset) {
    bool pending_at = false;  // the previous character was an '@' that did not complete a marker
    int c;
    while ((c = file_.text_getc()) != EOF) {
        if (c != '@' || !pending_at) {
            pending_at = c == '@';
            continue;
        }
        key.fill(' ');
        int length = 0;
        bool line_ended = false;
        while (length < HELP_KEY_LENGTH) {
            c = file_.text_getc();
            if (c == EOF || c == '\n') {
                line_ended = true;
                break;
            }
            if (c >= 'a' && c <= 'z') c -= 'a' - 'A';
            key[static_cast<std::size_t>(length++)] = static_cast<char>(c);
        }
        if (!line_ended) {
            while ((c = file_.text_getc()) != EOF && c != '\n') {
            }
        }
        long at = file_.tell();
        offset = at < 0 || at > INT32_MAX ? -1 : static_cast<std::int32_t>(at);
        return true;
    }
    return false;
}
