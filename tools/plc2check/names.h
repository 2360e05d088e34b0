// The files a NAME on plc2check's command line stands for.
//
// A NAME's extension runs from the first '.' of its last path component; its base is what comes
// before. Base names are used whole, of any length. A companion file is found under its upper-case
// extension or, when only that exists, the lower-case one (PLANT finds PLANT.CMT; pump finds
// pump.cmt when there is no pump.CMT).
#pragma once

#include <string>
#include <string_view>

namespace p2check {

struct NameParts {
    std::string base;       // the NAME without its extension
    std::string extension;  // as typed, with its dot; empty when the NAME has none
};

NameParts split_name(std::string_view name);

// base + extension (given upper case, ".CMT") when that file exists, else base + the extension in
// lower case when that one exists, else empty.
std::string find_companion(std::string_view base, std::string_view extension);

// The extension in upper case (".cmt" -> ".CMT").
std::string upper_extension(std::string_view extension);

}  // namespace p2check
