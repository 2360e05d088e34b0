// Turns an operation's 16-bit status into a process exit status.
// The platform keeps only the low 8 bits; a failure whose low byte is 0 (3328, say) would read as
// success, so such a code exits with 255 instead.
#pragma once

inline int exit_status(int code) {
    int low = code & 0xFF;
    if (code != 0 && low == 0) return 255;
    return low;
}
