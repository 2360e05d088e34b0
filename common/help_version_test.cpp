/*
 * Checks the shared "--help" and "--version" handling by capturing what it writes. The ask helper
 * runs it on a temporary file and returns status and text together, so a test can tell an answer
 * from a command line left alone. The last test writes to a device that is always full instead.
 */
#include "common/help_version.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

struct Answer {
    std::optional<int> status;
    std::string out;
};

// Runs the handler on `args` (argv[0] is added) with a temporary file as its output stream.
Answer ask(const std::vector<const char*>& args, std::string_view usage) {
    std::vector<const char*> argv{"prog"};
    argv.insert(argv.end(), args.begin(), args.end());
    // The closing null follows the convention for argv and is left out of the count passed below.
    argv.push_back(nullptr);
    std::FILE* out = std::tmpfile();
    Answer a;
    a.status = answer_help_or_version(static_cast<int>(argv.size() - 1), argv.data(), "prog", usage, out);
    // Going back to the start is also what allows reading after writing on the same stream.
    std::rewind(out);
    // c is an int so that EOF stays distinct from every byte value.
    for (int c; (c = std::fgetc(out)) != EOF;) a.out += static_cast<char>(c);
    std::fclose(out);
    return a;
}

TEST(HelpVersion, HelpAloneWritesTheUsageEndedByOneLineFeed) {
    struct Case {
        const char* usage;
        const char* out;
    };
    // A line feed is added only where the usage lacks one: "two\n\n" stays as it is, and an empty
    // usage becomes "\n".
    const Case cases[] = {
        {"\nUsage: prog  filename", "\nUsage: prog  filename\n"},
        {"\nUsage: prog <file>...\n", "\nUsage: prog <file>...\n"},
        {"two\n\n", "two\n\n"},
        {"", "\n"},
    };
    for (const Case& k : cases) {
        Answer a = ask({"--help"}, k.usage);
        EXPECT_EQ(a.status, 0) << k.usage;
        EXPECT_EQ(a.out, k.out) << k.usage;
    }
}

TEST(HelpVersion, VersionAloneWritesOneLineWithThePackageAndTheProjectVersion) {
    Answer a = ask({"--version"}, "usage");
    EXPECT_EQ(a.status, 0);
    // The version macro is a string literal, joined to its neighbours at compile time.
    EXPECT_EQ(a.out, "prog (plc2docs) " PROJECT_VERSION_FOR_TEST "\n");
    EXPECT_EQ(package_name(), "plc2docs");
    EXPECT_EQ(package_version(), PROJECT_VERSION_FOR_TEST);
}

TEST(HelpVersion, AnyOtherCommandLineIsLeftToTheProgram) {
    // The match is exact, so other case, a single dash, a trailing "=" or a second argument all
    // leave the line to the program.
    const std::vector<std::vector<const char*>> lines = {
        {},
        {"--help", "FILE"},
        {"FILE", "--version"},
        {"--version", "--help"},
        {"-h"},
        {"-help"},
        {"--HELP"},
        {"--help="},
        {"--versions"},
        {"-version"},
        {"help"},
    };
    for (const auto& line : lines) {
        Answer a = ask(line, "usage");
        EXPECT_FALSE(a.status.has_value()) << (line.empty() ? "(none)" : line[0]);
        EXPECT_EQ(a.out, "");
    }
}

TEST(HelpVersion, AnAnswerThatCannotBeWrittenFails) {
    // Every write to /dev/full fails with "no space left", as a full disk would.
    for (const char* option : {"--help", "--version"}) {
        std::FILE* full = std::fopen("/dev/full", "w");
        ASSERT_NE(full, nullptr);
        const char* argv[] = {"prog", option, nullptr};
        // Such short texts may fit in the stream's buffer, where writing appears to succeed; the
        // error then shows only at the flush.
        EXPECT_EQ(answer_help_or_version(2, argv, "prog", "usage", full), 1) << option;
        std::fclose(full);
    }
}

}  // namespace
