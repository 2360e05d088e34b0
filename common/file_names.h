// Companion file names: every program takes base names and derives the names of the files it needs
// by putting its own extension in place of the one typed (PLC/LINE1.GCT with ".CMT" gives
// PLC/LINE1.CMT). Names are used as typed, of any length; only the extension is replaced, from the
// first dot of the last component on.
//
// The case of the extension follows the user's files:
// - a file that a run reads or replaces is looked for under the upper-case extension and, when only
//   that exists, under the lower-case one (find_companion);
// - a file that a run creates, and every work file, gets a lower-case extension when the name typed
//   or a file the run read has one, an upper-case extension otherwise (created_case).
#pragma once

#include <initializer_list>
#include <string>
#include <string_view>

// The split form of a file name. An empty field means the name had no such part.
struct FileNameParts {
    std::string drive;      // the drive letter and its colon ("C:"), when the name starts with them
    std::string directory;  // every directory component whole, each followed by the separator typed
                            // after it ('/' or '\'); a leading separator starts an absolute path
    std::string name;       // everything before the first '.' of the last component, as typed
    std::string extension;  // from that '.' on, the dot included
};

// Splits `path` into its parts. Directory components and the name are kept whole, of any length.
FileNameParts split_file_name(std::string_view path);

// The name made of drive, directory, name and extension, each taken from `pattern` where the
// pattern has that part, else from `base`. With an extension alone as the pattern (".CMT") this is
// the base's drive, directory and name with that extension; applying it again to its own result
// gives the same name.
std::string replace_extension(std::string_view pattern, std::string_view base);

enum class ExtensionCase { upper, lower };

// The case of the extension of `name` (from the first dot of its last component): lower when it holds
// a letter and no upper-case letter, upper otherwise, also when there is no extension.
ExtensionCase extension_case(std::string_view name);

// `base` with `extension` (written in upper case, such as ".CMT" or ".$MT") in place of its own, its
// letters in `letters` case.
std::string companion_name(std::string_view base, std::string_view extension, ExtensionCase letters);

// The file with `extension` that a run reads or replaces: the base with the upper-case extension when
// that file exists, else with the lower-case one when that exists; when neither exists, the name with
// the extension in `missing` case (the one a new file gets, and a message shows).
std::string find_companion(std::string_view base, std::string_view extension, ExtensionCase missing);

// The case of the files a run creates from `typed`, the name typed: lower when `typed` or any of the
// files `read` (names as find_companion gave them) has a lower-case extension, upper otherwise.
ExtensionCase created_case(std::string_view typed, std::initializer_list<std::string_view> read = {});
