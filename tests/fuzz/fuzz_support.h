// Helpers for the fuzz targets: a private scratch folder for targets whose code under test opens files
// by name, and the input written there.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

namespace fuzzsupport {

// A scratch folder of this process, made on first use and emptied by the caller between inputs
// (clear_scratch); removed when the process ends.
const std::string& scratch_dir();
// scratch_dir() + "/" + name
std::string scratch_file(const std::string& name);
// Removes every file of the scratch folder.
void clear_scratch();
// Writes `bytes` to scratch_file(name); false when the file cannot be written.
bool write_scratch(const std::string& name, std::span<const std::uint8_t> bytes);
// The bytes of scratch_file(name) (empty when it cannot be read), and whether it exists.
std::string read_scratch(const std::string& name);
bool scratch_exists(const std::string& name);
// Makes the scratch folder the current folder, for code that keeps work files in the current folder.
// Called from LLVMFuzzerInitialize: libFuzzer and the replay are given absolute paths.
void enter_scratch();
// enter_scratch(), and standard output sent to /dev/null: the listings an operation prints are no
// part of what the target checks.
void enter_quiet_scratch();

// A property the target checks: when it does not hold, says which and aborts, so that libFuzzer keeps
// the input and the replay test fails.
void require(bool ok, const char* what);

// The part of the input that one reader takes: an input split at the first occurrence of a
// separator into two files' bytes (e.g. a data file and its index), so one target can fuzz both.
struct Split {
    std::span<const std::uint8_t> first;
    std::span<const std::uint8_t> second;
};
inline constexpr const char* kSplitMark = "\n--8<--\n";
Split split_input(const std::uint8_t* data, std::size_t size);

}  // namespace fuzzsupport
