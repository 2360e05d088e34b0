#include "tools/kolpix/version_record.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <vector>

namespace {

// The marker text; the carriage return and line feed behind it belong to the record.
constexpr char kMarkerText[] = "KOLPIX_DEF";
constexpr char kMarker[] = "KOLPIX_DEF\r\n";
constexpr std::size_t kMarkerSize = sizeof kMarker - 1;  // 12
static_assert(kMarkerSize == sizeof kMarkerText - 1 + 2);

constexpr std::size_t kChunk = 64 * 1024;

// The first occurrence of the marker in `bytes`, or nullptr. The C library's memmem runs in linear
// time whatever the bytes (a file full of near misses costs no more than any other), far faster
// than a byte-by-byte match.
const char* find_marker(const char* bytes, std::size_t n) {
    return static_cast<const char*>(::memmem(bytes, n, kMarker, kMarkerSize));
}

}  // namespace

bool find_version_record(plat::StreamFile& file, std::string& version) {
    version.clear();
    std::vector<char> buffer(kChunk);
    // The buffer holds `held` bytes: the last kMarkerSize - 1 bytes searched (a marker may begin among
    // them), then those of the latest read.
    std::size_t held = 0;
    const char* found = nullptr;
    for (;;) {
        const std::size_t room = buffer.size() - held;
        const std::size_t got = file.read(buffer.data() + held, room);
        held += got;
        found = find_marker(buffer.data(), held);
        if (found != nullptr) break;
        if (got < room) return false;  // the end of the file, or a failed read
        const std::size_t keep = kMarkerSize - 1;
        std::memmove(buffer.data(), buffer.data() + held - keep, keep);
        held = keep;
    }
    const char* text = found + kMarkerSize;
    const char* end = buffer.data() + held;
    while (version.size() < VERSION_TEXT_MAX) {
        if (text == end) {
            // A failed read cuts the text short: that is no version number to show.
            const std::size_t got = file.read(buffer.data(), buffer.size());
            if (got == 0) return !file.error();
            text = buffer.data();
            end = text + got;
        }
        const std::size_t n = std::min(static_cast<std::size_t>(end - text), VERSION_TEXT_MAX - version.size());
        const char* nul = static_cast<const char*>(std::memchr(text, '\0', n));
        if (nul != nullptr) {
            version.append(text, static_cast<std::size_t>(nul - text));
            break;
        }
        version.append(text, n);
        text += n;
    }
    return true;
}

int show_versions(int count, char* const* names) {
    int status = 0;
    for (int i = 0; i < count; ++i) {
        plat::StreamFile file = plat::StreamFile::open(names[i], plat::Mode::read);
        if (!file) {
            std::printf("Cannot open \"%s\" file.\n", names[i]);
            status = KOLPIX_E_VERSION;
            continue;
        }
        std::printf("Searching through \"%s\" file...\n", names[i]);
        std::string version;
        if (find_version_record(file, version)) {
            std::printf("  Version Number: %s\n", version.c_str());
        } else {
            std::printf("\n\a\aProblem reading the version number!!!!");
            status = KOLPIX_E_VERSION;
        }
        file.close();
        std::printf("\n\n");
    }
    return status;
}
