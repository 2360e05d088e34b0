// plc2check -h: a help file's index against its help file, one damaged index per check.
#include <gtest/gtest.h>

#include <functional>

#include "tools/plc2check/plc2check_test_util.h"

namespace {

using p2test::expect_problems;
using p2test::Folder;

// Keys ADDRESSES (a CR LF line), OVERVIEW (twice: the first line counts) and SUPPORT (the last line,
// without a line end); keybuild stores them in that order in one leaf, page 1.
const char kHelp[] =
    "Help text.\n"
    "@@Overview\n"
    "The package keeps comments.\n"
    "@@Addresses\r\n"
    "Octal word numbers.\n"
    "@@overview\n"
    "A second overview.\n"
    "See also @@Support";

// The byte offset just behind the first place where `line` stands in the sample, which is what an
// entry for that key line has to give. "@@Overview\n" starts at 11 and is 11 bytes long, so the
// result is 22. The search minds case, so "@@overview\n" finds the later line and gives 94. The
// text must occur in the sample.
std::size_t after(const std::string& line) {
    const std::string help = kHelp;
    return help.find(line) + line.size();
}

// Each test starts from a fresh help file and the index keybuild makes of it, and the damaging
// tests then patch the index at computed offsets. SetUp asserts the layout these offsets rest on:
// the entry count in the byte at 512, and entry 2 giving the end of the first OVERVIEW line. With
// another layout the setup fails before a test can patch the wrong bytes.
class HelpCheck : public ::testing::Test {
public:
    void SetUp() override {
        f.write("HELP.hlp", kHelp);
        ASSERT_EQ(f.keybuild({"HELP.hlp", "HELP.ndx"}).status, 0);
        ASSERT_EQ(f.get("HELP.ndx", 512, 1), 3u);
        ASSERT_EQ(f.get("HELP.ndx", record_at(2), 4), after("@@Overview\n"));
    }
    // Page 1 starts at byte 512 and its entries 4 bytes later. An entry takes 26 bytes: a 4-byte
    // child, the 4-byte help file offset and the 18-byte key. Entries count from 1, so entry 2 has
    // its offset at 512 + 4 + 26 + 4 = 546 and its key at 550.
    static std::size_t record_at(int entry) { return 512 + 4 + 26 * static_cast<std::size_t>(entry - 1) + 4; }
    static std::size_t key_at(int entry) { return record_at(entry) + 4; }

    Folder f;
};

TEST_F(HelpCheck, TheIndexAsBuiltAgreesWithItsHelpFile) {
    auto r = f.plc2check({"-h", "HELP.hlp", "HELP.ndx"});
    EXPECT_EQ(r.status, 0) << r.out;
    // Three entries against four key lines: the second OVERVIEW line is counted as a key line but
    // has no entry of its own.
    EXPECT_EQ(r.out, "HELP.ndx: sound: 3 entries in 1 node, 1 level; compared with the 4 key lines of HELP.hlp\n");
    EXPECT_EQ(r.err, "");
    // With no index named, it is the help file's .ndx; with -h, a base name stands for its .ndx too.
    for (const std::vector<std::string>& args : {std::vector<std::string>{"-h", "HELP.hlp"}, {"-h", "HELP.hlp", "HELP"}}) {
        auto other = f.plc2check(args);
        EXPECT_EQ(other.status, 0);
        EXPECT_EQ(other.out, r.out);
    }
}

TEST_F(HelpCheck, KeyLinesLongerThanAReadAgreeToo) {
    // The long runs exceed the 4096-byte buffer of LineLookup, so a line's start and its marker
    // fall into different reads. The first key line ends at 5023; the first read reaches back only
    // to 927, while the line begins at 8.
    const std::string help = "Intro.\r\n" + std::string(5000, 'x') + "@@Long prefix\r\nText.\n@@Short" + std::string(5000, 'y') +
                             "\r\nMore text.\n@@Last" + std::string(6000, 'z');
    f.write("LONG.hlp", help);
    ASSERT_EQ(f.keybuild({"LONG.hlp", "LONG.ndx"}).status, 0);
    auto r = f.plc2check({"-h", "LONG.hlp", "LONG.ndx"});
    EXPECT_EQ(r.status, 0) << r.out;
    EXPECT_EQ(r.out, "LONG.ndx: sound: 3 entries in 1 node, 1 level; compared with the 3 key lines of LONG.hlp\n");
    // An entry that points one line further on is found out across the long line too.
    const std::string offset = std::to_string(help.find("More text.\n") + 11);
    // LAST sorts before LONG PREFIX and SHORT, so it is entry 1. Its key has no blanks: four
    // letters and the first 14 of the 6000 z fill all 18 characters.
    f.put("LONG.ndx", record_at(1), 4, static_cast<std::uint32_t>(help.find("More text.\n") + 11));
    expect_problems(f, {"-h", "LONG.hlp", "LONG.ndx"},
                    {"LONG.ndx: page 1, entry 1: key \"LAST" + std::string(14, 'Z') + "\" gives offset " + offset +
                     ", just after a line that holds no key"},
                    true, "long lines");
}

TEST_F(HelpCheck, ATreeOfSeveralLevelsAgreesToo) {
    std::string help;
    // 7919 has no factor in common with 400, so the topics are 0 to 399 once each, in scattered
    // order (0, 319, 238, ...). Keys thus reach keybuild unsorted, and a 512-byte page has no room
    // for 20 entries of 26 bytes, so one level cannot hold them.
    for (int k = 0; k < 400; ++k) help += "@@topic " + std::to_string(k * 7919 % 400) + "\r\nText of the topic.\n";
    f.write("BIG.hlp", help);
    ASSERT_EQ(f.keybuild({"BIG.hlp", "BIG.ndx"}).status, 0);
    auto r = f.plc2check({"-h", "BIG.hlp", "BIG.ndx"});
    EXPECT_EQ(r.status, 0) << r.out;
    EXPECT_NE(r.out.find(" levels; compared with the 400 key lines of BIG.hlp\n"), std::string::npos) << r.out;
}

TEST_F(HelpCheck, EachDamageIsReportedWhereItLies) {
    const std::string overview = "\"OVERVIEW          \"";
    const std::string help_size = std::to_string(std::string(kHelp).size());
    struct Case {
        const char* label;
        std::function<void(const HelpCheck&)> damage;
        std::vector<std::string> lines;  // exactly the problems reported, in order
    };
    // Most wrong offsets show up in the walk over the entries; a missing key, or the offset of a
    // later line of the same key, only when the help file's keys are looked up afterwards.
    // Overwriting SUPPORT with a second OVERVIEW gives problems from both passes, and the lookup
    // of OVERVIEW adds none, because an entry already reported is skipped.
    const std::vector<Case> cases = {
        {"offset inside a line", [](const HelpCheck& t) { t.f.put("HELP.ndx", record_at(1), 4, after("@@Addresses\r\n") + 1); },
         {"HELP.ndx: page 1, entry 1: key \"ADDRESSES         \" gives offset " + std::to_string(after("@@Addresses\r\n") + 1) +
          ", not the start of a line"}},
        {"offset past the end", [](const HelpCheck& t) { t.f.put("HELP.ndx", record_at(1), 4, 9999); },
         {"HELP.ndx: page 1, entry 1: key \"ADDRESSES         \" gives offset 9999, past the end of the help file (" + help_size +
          " bytes)"}},
        {"offset after another key's line", [](const HelpCheck& t) { t.f.put("HELP.ndx", record_at(1), 4, after("@@Overview\n")); },
         {"HELP.ndx: page 1, entry 1: key \"ADDRESSES         \" gives offset " + std::to_string(after("@@Overview\n")) +
          ", just after the key line of " + overview}},
        {"offset after a line without a key",
         [](const HelpCheck& t) { t.f.put("HELP.ndx", record_at(2), 4, after("keeps comments.\n")); },
         {"HELP.ndx: page 1, entry 2: key " + overview + " gives offset " + std::to_string(after("keeps comments.\n")) +
              ", just after a line that holds no key"}},
        {"offset of a later key line of the key", [](const HelpCheck& t) { t.f.put("HELP.ndx", record_at(2), 4, after("@@overview\n")); },
         {"HELP.ndx: page 1, entry 2: key " + overview + " gives offset " + std::to_string(after("@@overview\n")) +
          ", but its first key line in HELP.hlp is line 2, before offset " + std::to_string(after("@@Overview\n"))}},
        {"key missing", [](const HelpCheck& t) { t.f.put("HELP.ndx", 512, 1, 2); },
         {"HELP.ndx: HELP.hlp line 8: key \"SUPPORT           \" is not in the index"}},
        {"key twice", [](const HelpCheck& t) { t.f.put_text("HELP.ndx", key_at(3), "OVERVIEW          "); },
         {"HELP.ndx: page 1, entry 3: key " + overview + " stands in the index a second time",
          "HELP.ndx: page 1, entry 3: key " + overview + " gives offset " + help_size + ", just after the key line of \"SUPPORT           \"",
          "HELP.ndx: HELP.hlp line 8: key \"SUPPORT           \" is not in the index"}},
    };
    const std::string ndx = f.read("HELP.ndx");
    for (const Case& c : cases) {
        // Restored each time, so that one case's damage does not add to the next one's expected
        // lines.
        f.write("HELP.ndx", ndx);
        c.damage(*this);
        expect_problems(f, {"-h", "HELP.hlp", "HELP.ndx"}, c.lines, true, c.label);
    }
}

TEST_F(HelpCheck, AnIndexOfAnotherKind) {
    f.write("P.PRN", p2test::sdf_line("010/07", "PUMP"));
    ASSERT_EQ(f.adsc2({"-in", "P"}).status, 0);
    f.copy("P.AN2", "P.ndx");
    // The .ndx extension alone sends the file to the index check. The wrong kind ends that check
    // before any key is looked up, so the header is the only problem and no key of HELP.hlp is
    // called missing.
    expect_problems(f, {"-h", "HELP.hlp", "P.ndx"},
                    {"P.ndx: header: key length 6 and key type U: a help file's index has key length 18 and key type C"}, true, "kind");
}

// keybuild does what the advice says: the index built anew agrees with the help file.
TEST_F(HelpCheck, TheAdviceIsWhatKeybuildDoes) {
    f.put("HELP.ndx", record_at(1), 4, 9999);
    auto r = f.plc2check({"-h", "HELP.hlp", "HELP.ndx"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(p2test::lines_of(r.out).back(), "advice: keybuild HELP.hlp HELP.ndx builds the index anew from the help file");
    // Checked on its own, a damaged index of a help file's shape gets the same advice, with its help file to name.
    f.put("HELP.ndx", 512 + 4, 4, 3);  // a leaf entry with a child
    // Without -h no entry is compared with a help file, so the offset 9999 still in entry 1 is not
    // what this run relies on; the child in a leaf is damage to the tree itself.
    auto alone = f.plc2check({"HELP.ndx"});
    EXPECT_EQ(alone.status, 1);
    EXPECT_EQ(p2test::lines_of(alone.out).back(), "advice: keybuild HELPFILE HELP.ndx builds the index anew from its help file");
    ASSERT_EQ(f.keybuild({"HELP.hlp", "HELP.ndx"}).status, 0);
    EXPECT_EQ(f.plc2check({"-h", "HELP.hlp", "HELP.ndx"}).status, 0);
}

}  // namespace
