#include "tests/fuzz/fuzz_support.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string_view>
#include <vector>

namespace fuzzsupport {

namespace fs = std::filesystem;

namespace {

// The folder the scratch folder is made in: TMPDIR when set, else a folder in memory where the system
// has one (the targets write, sync and rename files on every input), else the system's temporary folder.
fs::path scratch_parent() {
    std::error_code ec;
    if (std::getenv("TMPDIR") == nullptr && fs::is_directory("/dev/shm", ec) && ::access("/dev/shm", W_OK) == 0)
        return "/dev/shm";
    return fs::temp_directory_path();
}

struct Scratch {
    std::string path;
    Scratch() {
        std::string pattern = (scratch_parent() / "plc2fuzz.XXXXXX").string();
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

void enter_scratch() {
    if (::chdir(scratch_dir().c_str()) != 0) std::abort();
}

void enter_quiet_scratch() {
    enter_scratch();
    require(std::freopen("/dev/null", "w", stdout) != nullptr, "standard output to /dev/null");
}

std::string read_scratch(const std::string& name) {
    std::ifstream in(scratch_file(name), std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

bool scratch_exists(const std::string& name) {
    std::error_code ec;
    return fs::exists(scratch_file(name), ec);
}

// Present in sanitized builds: writes a summary line where the sanitizers report, which libFuzzer
// keeps when it drops the target's own output (-close_fd_mask).
extern "C" void __sanitizer_report_error_summary(const char* summary) __attribute__((weak));

void require(bool ok, const char* what) {
    if (ok) return;
    std::fprintf(stderr, "\nfuzz check failed: %s\n", what);
    if (__sanitizer_report_error_summary != nullptr)
        __sanitizer_report_error_summary((std::string("fuzz check failed: ") + what).c_str());
    std::abort();
}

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
