// Fuzz target: a help file read for its topic keys and indexed by keybuild. The keys and offsets the
// scanner finds are those a plain reading of the marker rules finds; a build succeeds only on text
// (no zero byte in the first 512 bytes) and then the index is sound and holds the first occurrence of
// every key with its offset. A help file that is the index itself, or its work file, is refused and
// left as it was, as is one that is no text; a failed build leaves no index and no work file.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "btree/testing/index_check.h"
#include "tests/fuzz/fuzz_support.h"
#include "tools/keybuild/help_keys.h"
#include "tools/keybuild/keybuild.h"

using fuzzsupport::require;

namespace {

struct Key {
    std::string key;
    std::int32_t offset;
    bool operator==(const Key&) const = default;
};

// The marker rules read plainly: a CR LF is one line end (two bytes of offset); "@@" starts a key of
// the rest of its line, at most 18 characters, a-z upper-cased, blank-filled; its offset is that of
// the line after it; the search starts afresh after a key line.
std::vector<Key> plain_keys(const std::string& text) {
    std::vector<Key> keys;
    std::size_t i = 0;
    auto next = [&]() -> int {
        if (i >= text.size()) return -1;
        char c = text[i++];
        if (c == '\r' && i < text.size() && text[i] == '\n') {
            ++i;
            return '\n';
        }
        return static_cast<unsigned char>(c);
    };
    bool pending = false;
    for (int c; (c = next()) != -1;) {
        if (c != '@' || !pending) {
            pending = c == '@';
            continue;
        }
        pending = false;
        std::string key;
        bool ended = false;
        while (key.size() < 18) {
            c = next();
            if (c == -1 || c == '\n') {
                ended = true;
                break;
            }
            key += c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : static_cast<char>(c);
        }
        while (!ended && (c = next()) != -1 && c != '\n') {
        }
        key.resize(18, ' ');
        keys.push_back({key, static_cast<std::int32_t>(i)});
    }
    return keys;
}

std::vector<Key> scanned(const std::string& name) {
    plat::StreamFile file = plat::StreamFile::open(fuzzsupport::scratch_file(name), plat::Mode::read);
    require(static_cast<bool>(file), "help file cannot be opened");
    HelpKeyScanner scanner(file);
    std::vector<Key> keys;
    HelpKey key;
    std::int32_t offset = 0;
    while (scanner.next(key, offset)) keys.push_back({std::string(key.begin(), key.end()), offset});
    require(!scanner.failed(), "the scanner failed");
    return keys;
}

std::FILE* messages() {
    static std::FILE* sink = std::fopen("/dev/null", "w");
    return sink;
}

bool is_text(const std::string& help) { return help.substr(0, 512).find('\0') == std::string::npos; }

void check_build(const std::string& help, const std::vector<Key>& keys) {
    const int status = build_help_index("H.HLP", "H.NDX", messages());
    require(!fuzzsupport::scratch_exists("H.$DX"), "the work file was left");
    require(fuzzsupport::read_scratch("H.HLP") == help, "the help file was changed");
    if (!is_text(help)) require(status == KEYBUILD_E_HELP_NOT_TEXT, "a help file with a zero byte was indexed");
    require(fuzzsupport::scratch_exists("H.NDX") == (status == 0), "an index left by a failed build, or none");
    if (status != 0) return;
    // The first occurrence of each key wins.
    std::map<std::string, std::int32_t> first;
    for (const Key& k : keys) first.emplace(k.key, k.offset);
    const ixcheck::Report report = ixcheck::check_index(fuzzsupport::scratch_file("H.NDX"));
    require(report.ok(), "the index is not sound");
    require(report.pairs.size() == first.size(), "the index holds other keys");
    auto it = first.begin();
    for (const ixcheck::Pair& p : report.pairs) {
        require(p.key == it->first && p.record == it->second, "a key indexed with another offset");
        ++it;
    }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzzsupport::enter_scratch();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size > 64 * 1024) return 0;
    const std::string help(reinterpret_cast<const char*>(data), size);
    fuzzsupport::clear_scratch();
    require(fuzzsupport::write_scratch("H.HLP", {data, size}), "scratch write");
    const std::vector<Key> keys = scanned("H.HLP");
    require(keys == plain_keys(help), "the scanner reads other keys than the marker rules give");
    switch (size % 3) {
        case 0:
            check_build(help, keys);
            break;
        case 1:  // the index named as the help file
            require(build_help_index("H.HLP", "H.HLP", messages()) == KEYBUILD_E_HELP_IS_INDEX, "built over itself");
            require(fuzzsupport::read_scratch("H.HLP") == help, "the help file was changed");
            break;
        case 2:  // the help file named as the index's work file
            require(fuzzsupport::write_scratch("H.$DX", {data, size}), "scratch write");
            require(build_help_index("H.$DX", "H.NDX", messages()) == KEYBUILD_E_HELP_IS_INDEX, "built over itself");
            require(fuzzsupport::read_scratch("H.$DX") == help && !fuzzsupport::scratch_exists("H.NDX"),
                    "a help file named as the work file was changed");
            break;
    }
    return 0;
}
