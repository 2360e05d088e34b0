#include "common/report.h"

#include <cstdarg>
#include <cstdio>

#include "platform/console.h"

std::uint16_t report_code = 0;

void report_error(const char* format, ...) {
    char message[REPORT_MESSAGE_SIZE];
    va_list args;
    va_start(args, format);
    // vsnprintf cuts a longer message at the buffer's end and always terminates it.
    std::vsnprintf(message, sizeof message, format, args);
    va_end(args);
    std::fprintf(stderr, "\nERROR=%d %s...", report_code, message);
    std::fflush(stderr);
    // Only someone at a terminal can answer; the input of a script or a pipe is left to its owner.
    if (plat::input_is_terminal()) read_key();
    std::fputs("\n", stderr);
}

std::uint16_t read_key() { return plat::read_key(); }
