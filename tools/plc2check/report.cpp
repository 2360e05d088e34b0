/*
 * Turns findings into output lines. A problem passes through FileReport, which first lets out what
 * a check keeps back, then counts it and hands the line to the sink at once. The summary only
 * reads that count, so release_held has to run before summary_line or kept-back problems are
 * missed.
 */
#include "tools/plc2check/report.h"

#include <algorithm>

namespace p2check {

void StreamSink::line(std::string_view text) {
    if (std::fwrite(text.data(), 1, text.size(), stream_) != text.size() || std::fputc('\n', stream_) == EOF)
        failed_ = true;
}

// Buffered lines may fail only when flushed, so success is known here and not in line(); one
// failure is remembered for good.
bool StreamSink::finish() {
    if (std::fflush(stream_) != 0 || std::ferror(stream_)) failed_ = true;
    return !failed_;
}

// report_held calls problem(), which calls this again; clearing held_ first ends that recursion.
// It is put back so that the holder is asked again before later problems.
void FileReport::release_held() {
    if (held_ == nullptr) return;
    HeldProblems* held = held_;
    held_ = nullptr;
    held->report_held();
    held_ = held;
}

void FileReport::problem(std::string_view where, std::string_view what) {
    release_held();
    ++problems_;
    std::string text = name_;
    text += ": ";
    text += where;
    text += ": ";
    text += what;
    sink_.line(text);
}

void FileReport::problem(std::string_view what) {
    release_held();
    ++problems_;
    std::string text = name_;
    text += ": ";
    text += what;
    sink_.line(text);
}

std::string summary_line(const FileReport& report, std::string_view counts) {
    std::string text = report.name() + ": ";
    text += report.problems() == 0 ? std::string("sound") : count(report.problems(), "problem", "problems");
    if (!counts.empty()) {
        text += ": ";
        text += counts;
    }
    return text;
}

void Advice::add(std::string text) {
    if (std::find(lines_.begin(), lines_.end(), text) == lines_.end()) lines_.push_back(std::move(text));
}

std::string num(std::uint64_t value) { return std::to_string(value); }

// Digits above the given width are cut off: hex(0x12345, 4) gives "0x2345".
std::string hex(std::uint64_t value, int digits) {
    static const char kDigits[] = "0123456789ABCDEF";
    std::string text;
    for (int i = digits - 1; i >= 0; --i) text += kDigits[(value >> (4 * i)) & 0xF];
    return "0x" + text;
}

std::string count(std::uint64_t n, std::string_view one, std::string_view many) {
    return num(n) + " " + std::string(n == 1 ? one : many);
}

// The backslash is doubled so that a literal \x41 in the bytes cannot be taken for an escaped one.
std::string printable(std::string_view bytes) {
    static const char kDigits[] = "0123456789ABCDEF";
    std::string text;
    for (char c : bytes) {
        auto u = static_cast<unsigned char>(c);
        if (u >= 0x20 && u < 0x7F && u != '\\') {
            text += c;
        } else if (u == '\\') {
            text += "\\\\";
        } else {
            text += "\\x";
            text += kDigits[u >> 4];
            text += kDigits[u & 0xF];
        }
    }
    return text;
}

std::string quoted(std::string_view bytes) {
    std::string text(1, '"');
    text += printable(bytes);
    text += '"';
    return text;
}

}  // namespace p2check
