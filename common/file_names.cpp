/*
 * Takes file names apart and puts companion names together from the pieces. replace_extension
 * splits both of its arguments and joins the parts; companion_name first sets the case of the
 * extension, then goes through it. find_companion builds both spellings and asks the file system
 * which exists, whereas created_case looks at the names alone. Both slash and backslash separate
 * directories on every platform.
 */
#include "common/file_names.h"

#include "platform/file_system.h"

namespace {


bool is_separator(char c) { return c == '/' || c == '\\'; }

// The last component of `path`, after its drive and directories.
std::string_view last_component(std::string_view path) {
    std::size_t start = 0;
    // A colon counts only as the second character, so "C:pump.prn" gives "pump.prn".
    for (std::size_t i = 0; i < path.size(); ++i)
        if (is_separator(path[i]) || (i == 1 && path[i] == ':')) start = i + 1;
    return path.substr(start);
}

}  // namespace

FileNameParts split_file_name(std::string_view path) {
    FileNameParts parts;
    // The drive comes off first, so that "C:X" leaves "X" as the name and not "C:X".
    if (path.size() >= 2 && path[1] == ':') {
        parts.drive = std::string(path.substr(0, 2));
        path.remove_prefix(2);
    }
    // Directory components and the name are kept whole: on a file system of long names a cut name
    // would name another file.
    std::size_t last_sep = std::string_view::npos;
    for (std::size_t i = 0; i < path.size(); ++i)
        if (is_separator(path[i])) last_sep = i;
    if (last_sep != std::string_view::npos) {
        // The separator stays with the directory, so joining the parts again needs none added.
        parts.directory = std::string(path.substr(0, last_sep + 1));
        path.remove_prefix(last_sep + 1);
    }
    // The first dot decides: "A.B.C" gives "A" and ".B.C". Without a dot, npos makes substr take
    // the whole rest as the name.
    std::size_t dot = path.find('.');
    parts.name = std::string(path.substr(0, dot));
    if (dot != std::string_view::npos) parts.extension = std::string(path.substr(dot));
    return parts;
}

std::string replace_extension(std::string_view pattern, std::string_view base) {
    FileNameParts p = split_file_name(pattern);
    FileNameParts b = split_file_name(base);
    // Returns a reference to one of its arguments; these are fields of p and b, which outlive the
    // joining below.
    auto pick = [](const std::string& a, const std::string& fallback) -> const std::string& {
        return a.empty() ? fallback : a;
    };
    return pick(p.drive, b.drive) + pick(p.directory, b.directory) + pick(p.name, b.name) +
           pick(p.extension, b.extension);
}

ExtensionCase extension_case(std::string_view name) {
    std::string_view last = last_component(name);
    std::size_t dot = last.find('.');
    if (dot == std::string_view::npos) return ExtensionCase::upper;
    bool lower = false;
    for (char c : last.substr(dot)) {
        // One capital settles it, so "pump.Gct" is upper; digits and signs decide nothing.
        if (c >= 'A' && c <= 'Z') return ExtensionCase::upper;
        if (c >= 'a' && c <= 'z') lower = true;
    }
    return lower ? ExtensionCase::lower : ExtensionCase::upper;
}

std::string companion_name(std::string_view base, std::string_view extension, ExtensionCase letters) {
    std::string ext(extension);
    if (letters == ExtensionCase::lower) {
        for (char& c : ext)
            if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    // The whole extension replaces the base's, so the base's own is never looked at.
    return replace_extension(ext, base);
}

std::string find_companion(std::string_view base, std::string_view extension, ExtensionCase missing) {
    std::string upper = companion_name(base, extension, ExtensionCase::upper);
    // The order matters: with both files present, the upper-case one wins.
    if (plat::file_exists(upper)) return upper;
    std::string lower = companion_name(base, extension, ExtensionCase::lower);
    if (plat::file_exists(lower)) return lower;
    return missing == ExtensionCase::lower ? lower : upper;
}

ExtensionCase created_case(std::string_view typed, std::initializer_list<std::string_view> read) {
    // The typed name is enough by itself: "pump.gct" gives lower even if the run read "pump.GCT".
    if (extension_case(typed) == ExtensionCase::lower) return ExtensionCase::lower;
    for (std::string_view name : read)
        if (extension_case(name) == ExtensionCase::lower) return ExtensionCase::lower;
    return ExtensionCase::upper;
}
