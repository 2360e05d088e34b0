/*
 * Answers a lone "--help" or "--version" and reports whether the text really reached the stream.
 * Any other command line returns an empty result before anything is written, so the caller can
 * carry on with its own options. The package name and version are macros set by the build.
 */
#include "common/help_version.h"

#ifndef PLC2DOCS_VERSION
#error "PLC2DOCS_PACKAGE and PLC2DOCS_VERSION come from the build: the project's name and version"
#endif

namespace {

// A short write counts as a failure.
bool put(std::FILE* out, std::string_view text) {
    return std::fwrite(text.data(), 1, text.size(), out) == text.size();
}

}  // namespace

std::string_view package_name() { return PLC2DOCS_PACKAGE; }
std::string_view package_version() { return PLC2DOCS_VERSION; }

std::optional<int> answer_help_or_version(int argc, const char* const* argv, std::string_view program,
                                          std::string_view usage, std::FILE* out) {
    if (argc != 2 || argv[1] == nullptr) return std::nullopt;
    const std::string_view option = argv[1];
    bool written = false;
    if (option == "--help") {
        // An empty usage does not end with a line feed either, so it prints just one.
        written = put(out, usage) && (usage.ends_with('\n') || put(out, "\n"));
    } else if (option == "--version") {
        // The chain stops at the first piece that fails.
        written = put(out, program) && put(out, " (") && put(out, package_name()) && put(out, ") ") &&
                  put(out, package_version()) && put(out, "\n");
    } else {
        return std::nullopt;
    }
    // The answer counts as given only once all of it reached the stream.
    if (std::fflush(out) != 0 || std::ferror(out)) written = false;
    if (written) return 0;
    // The precision is passed along because a string_view need not end with a NUL.
    std::fprintf(stderr, "%.*s: cannot write to standard output\n", static_cast<int>(program.size()),
                 program.data());
    return 1;
}
