// Fuzz target: the version record search of kolpix. It finds what a plain search for the marker
// finds: the first "KOLPIX_DEF" CR LF and the text after it up to a NUL byte or the end of the file,
// cut to 19 characters. The input is also placed behind a filler that ends just before the reader's
// 64 KiB chunk boundary, so that markers and texts that straddle a boundary are searched for too.
#include <cstdint>
#include <cstdio>
#include <string>

#include "tests/fuzz/fuzz_support.h"
#include "tools/kolpix/version_record.h"

using fuzzsupport::require;

namespace {

void check(const std::string& bytes) {
    require(fuzzsupport::write_scratch("V.EXE", {reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()}),
            "scratch write");
    plat::StreamFile file = plat::StreamFile::open(fuzzsupport::scratch_file("V.EXE"), plat::Mode::read);
    require(static_cast<bool>(file), "scratch open");
    std::string version;
    const bool found = find_version_record(file, version);
    const std::string marker = "KOLPIX_DEF\r\n";
    const std::size_t at = bytes.find(marker);
    require(found == (at != std::string::npos), "the search and a plain search disagree on a record");
    if (!found) return;
    std::string text = bytes.substr(at + marker.size());
    text = text.substr(0, text.find('\0')).substr(0, VERSION_TEXT_MAX);
    require(version == text, "the search read another version text");
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    require(std::freopen("/dev/null", "w", stdout) != nullptr, "stdout");
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size > 64 * 1024) return 0;
    const std::string input(reinterpret_cast<const char*>(data), size);
    check(input);
    if (size > 0) {
        // Filler made of the input itself, ending up to 31 bytes before the boundary.
        std::string filler;
        const std::size_t length = 65536 - 1 - data[0] % 32;
        while (filler.size() < length) filler += input;
        filler.resize(length);
        check(filler + input);
    }
    const std::string name = fuzzsupport::scratch_file("V.EXE"), missing = fuzzsupport::scratch_file("NONE.EXE");
    char* names[] = {const_cast<char*>(name.c_str()), const_cast<char*>(missing.c_str())};
    require(show_versions(2, names) == KOLPIX_E_VERSION, "a missing file was not reported");
    return 0;
}
