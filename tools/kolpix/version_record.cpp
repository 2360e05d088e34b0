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

// Delivers the bytes of a file a chunk at a time.
class ChunkReader {
public:
    explicit ChunkReader(plat::StreamFile& file) : file_(file), buffer_(kChunk) {}

    // The next unread bytes (empty at the end of the file or on a failed read).
    bool refill() {
        if (pos_ < end_) return true;
        end_ = file_.read(buffer_.data(), buffer_.size());
        pos_ = 0;
        return end_ > 0;
    }
    const char* data() const { return buffer_.data() + pos_; }
    std::size_t available() const { return end_ - pos_; }
    void skip(std::size_t n) { pos_ += n; }

private:
    plat::StreamFile& file_;
    std::vector<char> buffer_;
    std::size_t pos_ = 0, end_ = 0;
};

}  // namespace

bool find_version_record(plat::StreamFile& file, std::string& version) {
    version.clear();
    ChunkReader in(file);
    // `matched` counts the marker bytes matched so far. The marker's first byte occurs nowhere else
    // in it, so after a mismatch only the mismatching byte itself can start a new marker.
    std::size_t matched = 0;
    while (matched < kMarkerSize) {
        if (!in.refill()) return false;
        const char* p = in.data();
        const char* const end = p + in.available();
        while (p < end && matched < kMarkerSize) {
            if (matched == 0) {
                p = static_cast<const char*>(std::memchr(p, kMarker[0], static_cast<std::size_t>(end - p)));
                if (p == nullptr) {
                    p = end;
                    break;
                }
                matched = 1;
            } else if (*p == kMarker[matched]) {
                ++matched;
            } else {
                matched = *p == kMarker[0] ? 1 : 0;
            }
            ++p;
        }
        in.skip(static_cast<std::size_t>(p - in.data()));
    }
    while (version.size() < VERSION_TEXT_MAX) {
        // A failed read cuts the text short: that is no version number to show.
        if (!in.refill()) return !file.error();
        std::size_t n = std::min(in.available(), VERSION_TEXT_MAX - version.size());
        const char* nul = static_cast<const char*>(std::memchr(in.data(), '\0', n));
        if (nul != nullptr) {
            version.append(in.data(), static_cast<std::size_t>(nul - in.data()));
            break;
        }
        version.append(in.data(), n);
        in.skip(n);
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
