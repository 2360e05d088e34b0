#include "tools/plc2check/names.h"

#include "platform/file_system.h"

namespace p2check {

NameParts split_name(std::string_view name) {
    const std::size_t slash = name.find_last_of("/\\");
    const std::size_t component = slash == std::string_view::npos ? 0 : slash + 1;
    const std::size_t dot = name.find('.', component);
    if (dot == std::string_view::npos) return {std::string(name), ""};
    return {std::string(name.substr(0, dot)), std::string(name.substr(dot))};
}

std::string upper_extension(std::string_view extension) {
    std::string text(extension);
    for (char& c : text)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - ('a' - 'A'));
    return text;
}

std::string find_companion(std::string_view base, std::string_view extension) {
    const std::string upper = std::string(base) + upper_extension(extension);
    if (plat::file_exists(upper)) return upper;
    std::string lower = std::string(base);
    for (char c : extension) lower += c >= 'A' && c <= 'Z' ? static_cast<char>(c + ('a' - 'A')) : c;
    if (plat::file_exists(lower)) return lower;
    return {};
}

}  // namespace p2check
