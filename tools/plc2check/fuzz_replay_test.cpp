// The fuzz target over files the programs made and damaged copies of them, so it builds and runs with
// every test run (and under the sanitizers with make sanitize).
#include <gtest/gtest.h>

#include <cstdint>

#include "tools/plc2check/plc2check_test_util.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size);

namespace {

void run(const std::string& bytes) {
    LLVMFuzzerTestOneInput(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
}

// The file, then copies with one byte changed at a spread of places, then cut at a spread of lengths.
void run_damaged(const std::string& bytes) {
    run(bytes);
    const std::size_t step = bytes.size() / 200 + 1;
    for (std::size_t at = 0; at < bytes.size(); at += step) {
        for (std::uint8_t value : {std::uint8_t{0x00}, std::uint8_t{0xFF}, std::uint8_t{0x01}}) {
            std::string copy = bytes;
            copy[at] = static_cast<char>(value);
            run(copy);
        }
    }
    for (std::size_t length = 0; length < bytes.size(); length += step) run(bytes.substr(0, length));
}

TEST(FuzzTarget, RunsOverSoundAndDamagedFiles) {
    p2test::Folder f;
    std::string gct;
    for (int i = 0; i < 30; ++i) gct += "**HEADER**XIC RNG: " + std::to_string(i + 1) + " 010/0" + std::to_string(i % 8) + "\nA comment line.\nAnother.\n";
    f.write("P.GCT", gct + "**END**\n");
    ASSERT_EQ(f.rnote2({"-i", "P"}).status, 0);
    ASSERT_EQ(f.rnote2({"-b20", "P"}).status, 0);
    std::string prn;
    for (int w = 0; w < 80; ++w) prn += p2test::sdf_line(std::string("T") + std::to_string(w % 8) + std::to_string(w / 8 % 8), "TAG");
    f.write("P.PRN", prn);
    ASSERT_EQ(f.adsc2({"-in", "P"}).status, 0);
    std::string help;
    for (int k = 0; k < 40; ++k) help += "@@topic " + std::to_string(k) + "\nText.\n";
    f.write("P.hlp", help);
    ASSERT_EQ(f.keybuild({"P.hlp", "P.ndx"}).status, 0);

    for (const char* name : {"P.CMT", "P.DBF", "P.AN2", "P.DBT", "P.ndx", "P.hlp"}) run_damaged(f.read(name));
    // Pairs as the target splits them: a length in the first four bytes, then the two files.
    const std::string pairs[][2] = {{f.read("P.DBF"), f.read("P.AN2")}, {f.read("P.ndx"), f.read("P.hlp")}};
    for (const auto& pair : pairs) {
        const std::uint32_t n = static_cast<std::uint32_t>(pair[0].size());
        std::string bytes(4, '\0');
        for (int i = 0; i < 4; ++i) bytes[static_cast<std::size_t>(i)] = static_cast<char>(n >> (8 * i));
        run_damaged(bytes + pair[0] + pair[1]);
    }
    run("");
}

}  // namespace
