#include "tests/fuzz/fuzz_support.h"

#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string_view>
#include <vector>

namespace fuzzsupport {

namespace fs = std::filesystem;

namespace {

struct Scratch {
    std::string path;
    Scratch() {
        std::string pattern = (fs::temp_directory_path() / "plc2fuzz.XXXXXX").string();
        std::vector<char> buf(pattern.begin(), pattern.end());
        buf.push_back('\0');
        if (::mkdtemp(buf.data()) == nullptr) std::abort();
        path = buf.data();
    }
    ~Scratch() {
        std::error_code ec;
        fs::remove_all(path, ec);
    }
};

}  // namespace

const std::string& scratch_dir() {
    static Scratch scratch;
    return scratch.path;
}

std::string scratch_file(const std::string& name) { return scratch_dir() + "/" + name; }

void clear_scratch() {
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(scratch_dir(), ec)) fs::remove_all(e.path(), ec);
}

bool write_scratch(const std::string& name, std::span<const std::uint8_t> bytes) {
    std::ofstream out(scratch_file(name), std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    out.close();
    return static_cast<bool>(out);
}

Split split_input(const std::uint8_t* data, std::size_t size) {
    std::string_view all(reinterpret_cast<const char*>(data), size);
    std::size_t at = all.find(kSplitMark);
    if (at == std::string_view::npos) return {{data, size}, {}};
    std::size_t rest = at + std::strlen(kSplitMark);
    return {{data, at}, {data + rest, size - rest}};
}

}  // namespace fuzzsupport
