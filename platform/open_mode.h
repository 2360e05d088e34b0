// How a file is opened and how a seek counts its offset; shared by the paged and the stream files.
#pragma once

namespace plat {

enum class Mode {
    read,    // existing file, reading only
    create,  // create or truncate, reading and writing
    update,  // existing file, reading and writing
    append,  // create if missing, writing only, every write goes to the end (stream files only)
};

enum class Whence { set, cur, end };

}  // namespace plat
