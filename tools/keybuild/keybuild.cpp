#include "tools/keybuild/keybuild.h"

#include <algorithm>

#include "btree/index.h"
#include "platform/file.h"
#include "tools/keybuild/help_keys.h"

namespace {

constexpr const char* kTitle = "VARNOK HELP FILE KEYS";

int finish(std::FILE* out, int status) {
    if (status == 0) {
        std::fputs("\nHelp file index done OK.", out);
    } else {
        std::fprintf(out, "\n\aError '%d' making help index.", status);
    }
    return status;
}

// The key as a terminated string, for the messages.
std::array<char, HELP_KEY_LENGTH + 1> text_of(const HelpKey& key) {
    std::array<char, HELP_KEY_LENGTH + 1> text{};
    std::copy(key.begin(), key.end(), text.begin());
    return text;
}

// The name the new index is built under: the index name with ".$DX" in place of its extension.
std::string work_name_for(const std::string& index_path) {
    std::size_t name = index_path.find_last_of("/\\");
    name = name == std::string::npos ? 0 : name + 1;
    std::size_t dot = index_path.find('.', name);
    return index_path.substr(0, dot) + ".$DX";
}

// Puts the finished index `work` in the place of `index_path`: its data to the disk, then one rename.
bool put_in_place(const std::string& work, const std::string& index_path) {
    plat::File file = plat::File::open(work, plat::Mode::read);
    bool synced = file && file.sync();
    if (file && !file.close()) synced = false;
    return synced && plat::rename_file(work, index_path);
}

}  // namespace

std::string_view keybuild_usage_text() {
    return "\nMarrowick's Help file Index builder.  31-JAN-89"
           "\nUsage:  keybuild vx?help.hlp  vx?help.ndx";
}

void print_keybuild_usage(std::FILE* out) {
    const std::string_view text = keybuild_usage_text();
    std::fwrite(text.data(), 1, text.size(), out);
}

int build_help_index(const std::string& help_path, const std::string& index_path, std::FILE* out) {
    std::fputs("\n\n\nBuilding new help file index...", out);
    plat::File help = plat::File::open(help_path, plat::Mode::read);
    if (!help) {
        std::fprintf(out, "\nCant open file '%s'\n", help_path.c_str());
        return finish(out, 3);
    }
    // The index is built under a work name and replaces an existing one only when the whole run
    // succeeded, so a failed run leaves the old index as it was.
    const std::string work = work_name_for(index_path);
    if (int st = ix_create(work, kTitle, HELP_KEY_LENGTH, 'C')) {
        std::fprintf(out, "\nUnable to create: '%s'\n", index_path.c_str());
        plat::remove_file(work);
        return finish(out, st);
    }
    IndexFile* index = nullptr;
    if (int st = ix_open(work, index)) {
        std::fprintf(out, "\nUnable to open: '%s'", index_path.c_str());
        plat::remove_file(work);
        return finish(out, st);
    }

    // A failed insertion (or search) drops the index's cache and with it keys inserted before: the
    // run has failed even when later keys go in.
    int status = 0;
    HelpKeyScanner scanner(help);
    HelpKey key;
    std::int32_t offset = 0;
    while (scanner.next(key, offset)) {
        const auto* bytes = reinterpret_cast<const std::uint8_t*>(key.data());
        std::int32_t found = 0;
        int looked = ix_find(index, bytes, found);
        if (looked == 0) {
            std::fprintf(out, "\nDuplicate key: \"%s\"", text_of(key).data());
            continue;
        }
        // A failed search drops the cache too: the key is still added, but the run has failed.
        if ((looked == 1 || looked == 4) && status == 0) status = looked;
        if (int st = ix_insert(index, bytes, offset)) {
            std::fprintf(out, "\nUnable to add key: \"%s\" error: %d", text_of(key).data(), st);
            if (status == 0) status = st;
        }
    }
    // A read failure would otherwise look like the end of the file.
    if (scanner.failed()) {
        std::fprintf(out, "\nCant read file '%s'\n", help_path.c_str());
        if (status == 0) status = 3;
    }
    help.close();
    int closed = ix_close(index);
    if (closed != 0 && status == 0) status = closed;
    if (status == 0 && !put_in_place(work, index_path)) {
        std::fprintf(out, "\nUnable to replace: '%s'\n", index_path.c_str());
        status = 4;
    }
    if (status != 0) plat::remove_file(work);
    return finish(out, status);
}
