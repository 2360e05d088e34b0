// Fixtures for the plc2check tests: a folder where the built programs make sound files, byte
// patches that damage them, and running plc2check on them.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/test_support.h"

namespace p2test {

using testsupport::RunResult;

// The lines of a text, without their line feeds.
inline std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> out;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) out.push_back(line);
    return out;
}

// A temporary folder with the programs at hand.
class Folder {
public:
    RunResult plc2check(const std::vector<std::string>& args) const { return testsupport::run(PLC2CHECK_PATH, args, dir.path()); }
    RunResult rnote2(const std::vector<std::string>& args) const { return testsupport::run(RNOTE2_PATH, args, dir.path()); }
    RunResult adsc2(const std::vector<std::string>& args) const { return testsupport::run(ADSC2_PATH, args, dir.path()); }
    RunResult keybuild(const std::vector<std::string>& args) const { return testsupport::run(KEYBUILD_PATH, args, dir.path()); }

    std::string path(const std::string& name) const { return dir.file(name); }
    std::string read(const std::string& name) const { return testsupport::read_file(dir.file(name)); }
    void write(const std::string& name, const std::string& bytes) const { testsupport::write_file(dir.file(name), bytes); }
    void copy(const std::string& from, const std::string& to) const { write(to, read(from)); }
    std::size_t size(const std::string& name) const { return read(name).size(); }

    // Little-endian numbers in a file.
    std::uint32_t get(const std::string& name, std::size_t at, int width) const {
        const std::string bytes = read(name);
        std::uint32_t v = 0;
        for (int i = width - 1; i >= 0; --i) v = (v << 8) | static_cast<std::uint8_t>(bytes.at(at + static_cast<std::size_t>(i)));
        return v;
    }
    void put(const std::string& name, std::size_t at, int width, std::uint32_t value) const {
        std::string bytes = read(name);
        for (int i = 0; i < width; ++i) bytes.at(at + static_cast<std::size_t>(i)) = static_cast<char>(value >> (8 * i));
        write(name, bytes);
    }
    void put_text(const std::string& name, std::size_t at, const std::string& text) const {
        std::string bytes = read(name);
        bytes.replace(at, text.size(), text);
        write(name, bytes);
    }

    testsupport::TempDir dir;
};

// plc2check -q on `names` must end with status 1 and print every line of `expected` (and, with
// `exact`, nothing else).
inline void expect_problems(const Folder& f, const std::vector<std::string>& names, const std::vector<std::string>& expected,
                            bool exact, const std::string& label) {
    std::vector<std::string> args = {"-q"};
    args.insert(args.end(), names.begin(), names.end());
    RunResult r = f.plc2check(args);
    EXPECT_EQ(r.status, 1) << label << "\n" << r.out << r.err;
    EXPECT_EQ(r.err, "") << label;
    const std::vector<std::string> got = lines_of(r.out);
    for (const std::string& line : expected)
        EXPECT_NE(std::find(got.begin(), got.end(), line), got.end()) << label << ": missing line\n  " << line << "\nin\n" << r.out;
    if (exact) {
        EXPECT_EQ(got, expected) << label;
    }
}

// One SDF line of a descriptor record, CR LF ended.
inline std::string sdf_line(const std::string& address, const std::string& tag) {
    return "\"" + address + "\",\"" + tag + "\",\"T1\",\"\",\"\",\"\",\"\",\"N\",\"DR\",\"XIC\",\"\",\"\",\"\"\r\n";
}

}  // namespace p2test
