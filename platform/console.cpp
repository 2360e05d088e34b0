#include "platform/console.h"

#include <signal.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <iterator>

namespace plat {

namespace {

struct EscapeKey {
    const char* sequence;  // the bytes after ESC
    std::uint16_t scan;
};

// xterm and VT sequences of the keys the PC keyboard reports by scan code.
constexpr EscapeKey kEscapeKeys[] = {
    {"OP", 59},   {"OQ", 60},   {"OR", 61},   {"OS", 62},   {"[11~", 59}, {"[12~", 60},
    {"[13~", 61}, {"[14~", 62}, {"[15~", 63}, {"[17~", 64}, {"[18~", 65}, {"[19~", 66},
    {"[20~", 67}, {"[21~", 68}, {"[23~", 133}, {"[24~", 134}, {"[A", 72},  {"[B", 80},
    {"[C", 77},   {"[D", 75},   {"[H", 71},   {"[F", 79},   {"OA", 72},   {"OB", 80},
    {"OC", 77},   {"OD", 75},   {"OH", 71},   {"OF", 79},   {"[1~", 71},  {"[4~", 79},
    {"[2~", 82},  {"[3~", 83},  {"[5~", 73},  {"[6~", 81},
};

// Reads one byte from standard input; false at the end of input.
bool read_byte(unsigned char& c) {
    for (;;) {
        ssize_t n = ::read(STDIN_FILENO, &c, 1);
        if (n == 1) return true;
        if (n < 0 && errno == EINTR) continue;
        return false;
    }
}

// Settings to put back when a signal ends the program during a key wait.
termios interrupted_settings;
constexpr int kEndingSignals[] = {SIGINT, SIGQUIT, SIGTERM, SIGHUP};

void restore_and_reraise(int sig) {
    ::tcsetattr(STDIN_FILENO, TCSANOW, &interrupted_settings);
    ::signal(sig, SIG_DFL);
    ::raise(sig);
}

// Terminal in raw mode for the life of the object; the previous settings come back at its end, and
// also when Ctrl-C or another ending signal stops the program while it waits.
class RawTerminal {
public:
    RawTerminal() {
        if (::tcgetattr(STDIN_FILENO, &saved_) != 0) return;
        interrupted_settings = saved_;
        struct sigaction action {};
        action.sa_handler = restore_and_reraise;
        ::sigemptyset(&action.sa_mask);
        for (std::size_t i = 0; i < std::size(kEndingSignals); ++i)
            ::sigaction(kEndingSignals[i], &action, &previous_[i]);
        termios raw = saved_;
        raw.c_lflag &= static_cast<tcflag_t>(~(ICANON | ECHO));
        raw.c_cc[VMIN] = 1;
        raw.c_cc[VTIME] = 0;
        active_ = ::tcsetattr(STDIN_FILENO, TCSANOW, &raw) == 0;
    }
    ~RawTerminal() {
        if (active_) ::tcsetattr(STDIN_FILENO, TCSANOW, &saved_);
        for (std::size_t i = 0; i < std::size(kEndingSignals); ++i) ::sigaction(kEndingSignals[i], &previous_[i], nullptr);
    }
    RawTerminal(const RawTerminal&) = delete;
    RawTerminal& operator=(const RawTerminal&) = delete;

    // Waits at most a tenth of a second for the next byte of an escape sequence.
    bool read_following(unsigned char& c) {
        termios t;
        if (::tcgetattr(STDIN_FILENO, &t) != 0) return false;
        t.c_cc[VMIN] = 0;
        t.c_cc[VTIME] = 1;
        ::tcsetattr(STDIN_FILENO, TCSANOW, &t);
        bool ok = ::read(STDIN_FILENO, &c, 1) == 1;
        t.c_cc[VMIN] = 1;
        t.c_cc[VTIME] = 0;
        ::tcsetattr(STDIN_FILENO, TCSANOW, &t);
        return ok;
    }

private:
    termios saved_{};
    struct sigaction previous_[std::size(kEndingSignals)] {};
    bool active_ = false;
};

}  // namespace

std::uint16_t map_escape_sequence(const char* bytes, int length) {
    for (const EscapeKey& key : kEscapeKeys) {
        if (static_cast<int>(std::strlen(key.sequence)) == length &&
            std::memcmp(key.sequence, bytes, static_cast<std::size_t>(length)) == 0) {
            return static_cast<std::uint16_t>(256 + key.scan);
        }
    }
    return 0;
}

bool input_is_terminal() { return ::isatty(STDIN_FILENO) == 1; }

void buffer_error_stream() {
    static char buffer[8192];
    if (::isatty(STDERR_FILENO) == 1) return;
    struct stat err, out;
    if (::fstat(STDERR_FILENO, &err) != 0) return;
    if (::fstat(STDOUT_FILENO, &out) == 0 && out.st_dev == err.st_dev && out.st_ino == err.st_ino) return;
    std::setvbuf(stderr, buffer, _IOFBF, sizeof buffer);
}

std::uint16_t read_key() {
    unsigned char c = 0;
    if (!::isatty(STDIN_FILENO)) {
        return read_byte(c) ? c : KEY_END_OF_INPUT;
    }
    RawTerminal raw;
    if (!read_byte(c)) return KEY_END_OF_INPUT;
    if (c != 0x1B) return c;
    char seq[8];
    int n = 0;
    unsigned char next = 0;
    while (n < static_cast<int>(sizeof seq) && raw.read_following(next)) {
        seq[n++] = static_cast<char>(next);
        // A sequence ends with a letter or '~' after its first byte.
        if (n > 1 && ((next >= 'A' && next <= 'Z') || (next >= 'a' && next <= 'z') || next == '~')) break;
    }
    if (n == 0) return c;
    std::uint16_t mapped = map_escape_sequence(seq, n);
    return mapped != 0 ? mapped : c;
}

}  // namespace plat
