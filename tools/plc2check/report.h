// The lines plc2check prints: one per problem as it is found ("FILE: WHERE: WHAT"), one summary
// per file ("FILE: sound: COUNTS" or "FILE: 2 problems: COUNTS") and advice lines that name the
// program that repairs a kind of problem.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace p2check {

// Where the report lines go: standard output in the program, a string in the tests.
class Sink {
public:
    virtual ~Sink() = default;
    // One line, without its line feed.
    virtual void line(std::string_view text) = 0;
};

class StreamSink final : public Sink {
public:
    explicit StreamSink(std::FILE* stream) : stream_(stream) {}
    void line(std::string_view text) override;
    // True when every line was accepted and the stream flushed.
    bool finish();

private:
    std::FILE* stream_;
    bool failed_ = false;
};

class StringSink final : public Sink {
public:
    void line(std::string_view text) override {
        text_.append(text);
        text_ += '\n';
    }
    const std::string& text() const { return text_; }

private:
    std::string text_;
};

// Discards every line (the fuzz target).
class NullSink final : public Sink {
public:
    void line(std::string_view) override {}
};

// Problems found but kept back to be reported later, which must still come before any problem the
// same file is found to have after them.
class HeldProblems {
public:
    virtual ~HeldProblems() = default;
    // Reports the problems kept back, each through the file's report, and keeps none.
    virtual void report_held() = 0;
};

// The findings about one file. Problem lines go to the sink at once and are counted; problems that a
// check keeps back (hold) are reported before the next problem of the file.
class FileReport {
public:
    FileReport(Sink& sink, std::string name) : sink_(sink), name_(std::move(name)) {}

    const std::string& name() const { return name_; }
    // "NAME: WHERE: WHAT"; WHERE names the place (block, page, record, offset, line).
    void problem(std::string_view where, std::string_view what);
    // "NAME: WHAT", for a problem of the file as a whole.
    void problem(std::string_view what);
    std::uint64_t problems() const { return problems_; }
    // `held` (or nullptr for none) is told to report what it keeps back before each later problem.
    void hold(HeldProblems* held) { held_ = held; }
    // Has the problems kept back reported now; their own problems go straight to the sink.
    void release_held();
    // The check could not be completed for another reason than the file's contents (memory).
    void incomplete(std::string why) {
        if (incomplete_.empty()) incomplete_ = std::move(why);
    }
    const std::string& incomplete() const { return incomplete_; }

private:
    Sink& sink_;
    std::string name_;
    std::uint64_t problems_ = 0;
    std::string incomplete_;
    HeldProblems* held_ = nullptr;
};

// The summary line of a file: "NAME: sound: COUNTS" or "NAME: N problem(s): COUNTS".
std::string summary_line(const FileReport& report, std::string_view counts);

// Advice lines, each printed once however many problems call for it.
class Advice {
public:
    void add(std::string text);
    const std::vector<std::string>& lines() const { return lines_; }

private:
    std::vector<std::string> lines_;
};

// Text helpers for the messages.
std::string num(std::uint64_t value);
std::string hex(std::uint64_t value, int digits);  // "0x0ADE"
// "1 comment", "2 comments"
std::string count(std::uint64_t n, std::string_view one, std::string_view many);
// The bytes of a key or field as text: printable ASCII kept, anything else as \xHH.
std::string printable(std::string_view bytes);
// printable(bytes) between double quotes.
std::string quoted(std::string_view bytes);

}  // namespace p2check
