// Companion file names: every program takes base names and derives the names of the files it needs
// by putting its own extension in place of the one typed (PLC/LINE1.GCT with ".CMT" gives
// PLC/LINE1.CMT).
#pragma once

#include <string>
#include <string_view>

// The split form of a file name. An empty field means the name had no such part.
struct FileNameParts {
    std::string drive;      // the drive letter and its colon ("C:"), when the name starts with them
    std::string directory;  // every directory component whole, each followed by the separator typed
                            // after it ('/' or '\'); a leading separator starts an absolute path
    std::string name;       // the first 8 characters before the first '.' of the last component
    std::string extension;  // the first 4 characters from that '.' on, the dot included
};

// Splits `path` into its parts. Directory components are kept whole, of any length.
FileNameParts split_file_name(std::string_view path);

// The name made of drive, directory, name and extension, each taken from `pattern` where the
// pattern has that part, else from `base`. With an extension alone as the pattern (".CMT") this is
// the base's drive, directory and 8-character name with that extension; applying it again to its own
// result gives the same name.
std::string replace_extension(std::string_view pattern, std::string_view base);
