/*
 * Splits a NAME into base and extension and finds the files beside it, on top of the shared file
 * name helpers.
 */
#include "tools/plc2check/names.h"

#include "common/file_names.h"
#include "platform/file_system.h"

namespace p2check {

NameParts split_name(std::string_view name) {
    const FileNameParts parts = split_file_name(name);
    return {parts.drive + parts.directory + parts.name, parts.extension};
}

std::string upper_extension(std::string_view extension) {
    std::string text(extension);
    for (char& c : text)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - ('a' - 'A'));
    return text;
}

// The helper's answer is tested for existence, so callers can take an empty result to mean neither
// spelling exists.
std::string find_companion(std::string_view base, std::string_view extension) {
    std::string name = ::find_companion(base, upper_extension(extension), ExtensionCase::upper);
    return plat::file_exists(name) ? name : std::string();
}

}  // namespace p2check
