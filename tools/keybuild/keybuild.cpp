#include "tools/keybuild/keybuild.h"

#include <algorithm>
#include <array>

#include "btree/index.h"
#include "common/file_names.h"
#include "platform/file_system.h"
#include "platform/stream_file.h"
#include "platform/work_file.h"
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

// Help text holds no zero byte; an index or an executable has some within its first bytes. Reads the
// start of `help` and leaves it at its start again.
int check_text(plat::StreamFile& help, const std::string& help_path, std::FILE* out) {
    std::array<char, 512> start{};
    const std::size_t got = help.read(start.data(), start.size());
    if (help.error() || !help.seek(0)) {
        std::fprintf(out, "\nCant read file '%s'\n", help_path.c_str());
        return KEYBUILD_E_HELP;
    }
    if (std::find(start.begin(), start.begin() + static_cast<std::ptrdiff_t>(got), '\0') != start.begin() + static_cast<std::ptrdiff_t>(got)) {
        std::fprintf(out, "\n'%s' is not a help text file (it holds a zero byte); nothing was written.\n",
                     help_path.c_str());
        return KEYBUILD_E_HELP_NOT_TEXT;
    }
    return 0;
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
    plat::StreamFile help = plat::StreamFile::open(help_path, plat::Mode::read);
    if (!help) {
        std::fprintf(out, "\nCant open file '%s'\n", help_path.c_str());
        return finish(out, KEYBUILD_E_HELP);
    }
    // The index is built under a work name (".$DX" in place of its extension, ".$dx" for an index
    // named with a lower-case one) and replaces an existing one only when the whole run succeeded,
    // so a failed run leaves the old index as it was.
    const std::string work_name = companion_name(index_path, ".$DX", extension_case(index_path));
    // Building over the help file itself (the names swapped, or two names of one file) would replace
    // the help text with its own index.
    if (plat::same_file(help_path, index_path) || plat::same_file(help_path, work_name)) {
        std::fprintf(out, "\nThe help file '%s' is the index file '%s' itself; nothing was written.\n",
                     help_path.c_str(), index_path.c_str());
        return finish(out, KEYBUILD_E_HELP_IS_INDEX);
    }
    if (int status = check_text(help, help_path, out); status != 0) return finish(out, status);
    plat::WorkFile work(work_name, index_path);
    if (int st = ix_create(work.claim(), kTitle, HELP_KEY_LENGTH, 'C')) {
        std::fprintf(out, "\nUnable to create: '%s'\n", index_path.c_str());
        return finish(out, st);
    }
    IndexFile* index = nullptr;
    if (int st = ix_open(work.path(), index)) {
        std::fprintf(out, "\nUnable to open: '%s'", index_path.c_str());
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
        if (looked == IX_OK) {
            std::fprintf(out, "\nDuplicate key: \"%s\"", text_of(key).data());
            continue;
        }
        // A failed search drops the cache too: the key is still added, but the run has failed.
        if ((looked == IX_FAILED || looked == IX_WRITE_FAILED) && status == 0) status = looked;
        if (int st = ix_insert(index, bytes, offset)) {
            std::fprintf(out, "\nUnable to add key: \"%s\" error: %d", text_of(key).data(), st);
            if (status == 0) status = st;
        }
    }
    // A read failure would otherwise look like the end of the file.
    if (scanner.failed()) {
        std::fprintf(out, "\nCant read file '%s'\n", help_path.c_str());
        if (status == 0) status = KEYBUILD_E_HELP;
    }
    help.close();
    int closed = ix_close(index);
    if (closed != 0 && status == 0) status = closed;
    // Its data and the rename on the disk, the old index's permissions kept.
    if (status == 0 && work.commit() != plat::Commit::done) {
        std::fprintf(out, "\nUnable to replace: '%s'\n", index_path.c_str());
        status = KEYBUILD_E_REPLACE;
    }
    return finish(out, status);
}
