#include "common/file_names.h"

#include <algorithm>

namespace {

constexpr std::size_t kNameMax = 8;       // characters of the base name kept
constexpr std::size_t kExtensionMax = 4;  // characters of the extension kept, the dot included

bool is_separator(char c) { return c == '/' || c == '\\'; }

}  // namespace

FileNameParts split_file_name(std::string_view path) {
    FileNameParts parts;
    if (path.size() >= 2 && path[1] == ':') {
        parts.drive = std::string(path.substr(0, 2));
        path.remove_prefix(2);
    }
    // Directory components are kept whole: on a long-name file system a cut component would name
    // another directory.
    std::size_t last_sep = std::string_view::npos;
    for (std::size_t i = 0; i < path.size(); ++i)
        if (is_separator(path[i])) last_sep = i;
    if (last_sep != std::string_view::npos) {
        parts.directory = std::string(path.substr(0, last_sep + 1));
        path.remove_prefix(last_sep + 1);
    }
    std::size_t dot = path.find('.');
    std::size_t stem = std::min(dot, path.size());
    parts.name = std::string(path.substr(0, std::min(stem, kNameMax)));
    if (dot != std::string_view::npos) parts.extension = std::string(path.substr(dot, kExtensionMax));
    return parts;
}

std::string replace_extension(std::string_view pattern, std::string_view base) {
    FileNameParts p = split_file_name(pattern);
    FileNameParts b = split_file_name(base);
    auto pick = [](const std::string& a, const std::string& fallback) -> const std::string& {
        return a.empty() ? fallback : a;
    };
    return pick(p.drive, b.drive) + pick(p.directory, b.directory) + pick(p.name, b.name) +
           pick(p.extension, b.extension);
}
