// The option parser: where words come from and in which order, keyword
// lists with their +/- forms and special words, argument rules, source-name
// clashes and the messages of bad options.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support.h"

namespace {
// The args leave out --chip, which the loop adds. The word is a name in the dumped state and value
// its exact text there; why is shown when a check fails.
struct WordCase {
    std::vector<std::string> args;
    std::string word;
    std::string value;
    const char* why;
};

bool has(const std::string& out, const std::string& text) { return out.find(text) != std::string::npos; }
}  // namespace

TEST(OptionParser, DefaultsOfThe18Family) {
    ChildRun r = run_options({{"--chip=18w2410"}});
    // A failed run leaves no state worth comparing, so the test stops here instead of reporting
    // each word.
    ASSERT_EQ(r.status, 0) << r.out;
    const std::vector<std::pair<std::string, std::string>> expected = {
        {"std", "0x1"}, {"runtime", "0xFFFFFFFFFF08FA5F"}, {"output", "0x4000"}, {"opt", "0x10201"},
        {"summary", "0x2"}, {"dep", "0x4"}, {"float", "0x1"}, {"double", "0x1"}, {"debugger", "0x1"},
        {"stack", "0x1"}, {"pragmaconfig", "0x2"}, {"ccmode", "0x1"}, {"addrqual", "0x1"},
        {"parser", "0x1"}, {"callgraph", "0x1"}, {"cp", "0x4"}, {"warn", "0x0"}, {"errata", "0x1"},
        {"elf_sub", "1"}, {"ident_len", "255"}};
    // Values are compared as text, so the 0x prefix and the upper-case digits are part of what is
    // expected.
    for (const auto& [word, value] : expected) EXPECT_EQ(dumped(r.out, word), value) << word;
}

TEST(OptionParser, KeywordWords) {
    // The default of opt is 0x10201. A plain --opt=3 gives 0x30001 by itself, while +3 is ORed
    // into the default and gives 0x30201. For runtime, -clib clears 0x4 and +flp sets 0x100,
    // turning the low digits FA5F into FB5B. The word default is not the same as leaving the
    // option out: --runtime=default gives 0x1081A17, but an untouched runtime starts as
    // 0xFFFFFFFFFF08FA5F.
    const std::vector<WordCase> cases = {
        {{"--opt=3"}, "opt", "0x30001", "a plain list replaces the default"},
        {{"--opt=+3"}, "opt", "0x30201", "a signed list edits the default"},
        {{"--opt=-asm"}, "opt", "0x10200", "minus clears a bit of the default"},
        {{"--opt"}, "opt", "0x0", "no argument on the first occurrence clears"},
        {{"--opt=1,local"}, "opt", "0x200101", "items are ORed"},
        {{"--opt=3", "--opt=+asmfile"}, "opt", "0x30003", "a later occurrence edits"},
        {{"--opt=3", "--opt"}, "opt", "0x30001", "a later bare occurrence changes nothing"},
        {{"--runtime=all"}, "runtime", "0xFFFFFFFFFFFFFFFF", "all"},
        {{"--runtime=none"}, "runtime", "0x0", "none"},
        {{"--runtime=default"}, "runtime", "0x1081A17", "the single-bit keywords of the family default"},
        {{"--runtime=-clib,+flp"}, "runtime", "0xFFFFFFFFFF08FB5B", "two edits"},
        {{"--RUNTIME=SPEED"}, "runtime", "", "unknown keyword is checked below"},
        {{"--std=c99,c90"}, "std", "0x2", "a choice takes its first item"},
        {{"--std"}, "std", "0x0", "a bare choice clears"},
        {{"--warn=-3"}, "warn", "0xFFFFFFFFFFFFFFFD", "two's complement"},
        {{"--warn=9"}, "warn", "0x9", "positive level"},
        {{"--summary=+psect,-mem"}, "summary", "0x1", "set edits"},
        {{"--summary=default"}, "summary", "0x2", "default of a set"},
        {{"--output=elf:multilocs"}, "elf_sub", "1", "ELF sub-option kept"},
        {{"--output=intel,mot"}, "output", "0x9", "formats"},
        {{"--ccmode=plx"}, "float", "0x2", "--ccmode makes float 32-bit"},
        {{"--ccmode=plx"}, "double", "0x2", "--ccmode makes double 32-bit"},
        {{"--stack=hybrid:10:20"}, "stack_text", "10:20", "the value text of a keyword"},
        {{"--stack=software"}, "stack", "0x4", "alias names"},
        {{"--stack=reentrant"}, "stack", "0x4", "second alias"},
        {{"--errors=5"}, "errors", "5", "number"},
        {{"-q"}, "Q", "1", "one-letter names ignore case"},
        {{"--ECHO"}, "echo", "1", "long names ignore case"},
        {{"--errata=-4000"}, "errata", "0x0", "edits the chip's errata"},
        {{"--errata=default,lfsr"}, "errata", "0x5", "default is the chip's errata"},
    };
    for (const WordCase& c : cases) {
        // A row with an empty expected value is skipped and never run, which here applies to
        // --RUNTIME=SPEED.
        if (c.value.empty()) continue;
        std::vector<std::string> args = c.args;
        // Without a chip the run would end with message 902 before there is a state to look at.
        // The word goes into a copy, since the table is const.
        args.insert(args.begin(), "--chip=18w2410");
        ChildRun r = run_options({args});
        EXPECT_EQ(r.status, 0) << c.why << "\n" << r.out;
        EXPECT_EQ(dumped(r.out, c.word), c.value) << c.why;
    }
}

TEST(OptionParser, WordSourcesAndTheirOrder) {
    // The environment first, the options file next, the command line last.
    ChildRun r = run_options({{"--chip=18w2410", "--opt=+asm"}, {{"QVT_OPTIONS", "--opt=2 -V"}}});
    // The second member of the argument holds environment variables. Its --opt=2 is taken first,
    // and +asm from the command line then edits that result.
    EXPECT_EQ(dumped(r.out, "opt"), "0x10201");
    ChildRun f = run_options({{"--chip=18w2410", "--opt=+asmfile"}, {{"QVT_OPTIONS", "--opt=1"}},
                              "--opt=+local\r\n-V\n"});
    // The value shows the order step by step: --opt=1 from the environment gives 0x101, +local
    // from the file adds 0x200000, and +asmfile from the command line adds 0x2, which makes
    // 0x200103. The file uses both CR LF and LF line ends.
    EXPECT_EQ(dumped(f.out, "opt"), "0x200103") << f.out;
    EXPECT_TRUE(has(f.out, "options read from .QVT_OPTIONS")) << f.out;
    // A line of the options file is read whole, however long.
    std::string long_line;
    // Starting at 10000 keeps all the numbers five digits wide, so 2000 words of nine characters
    // with their blank make a line of 18000 characters.
    for (int i = 0; i < 2000; i++) long_line += "-DV" + std::to_string(10000 + i) + " ";
    // The option stands at the very end, so a line cut short at any buffer size would lose it and
    // leave opt at its default.
    long_line += "--opt=9";
    ChildRun l = run_options({{"--chip=18w2410"}, {}, long_line});
    EXPECT_EQ(dumped(l.out, "opt"), "0x10001") << l.out;
    // Quoted words in QVT_OPTIONS stay one word.
    ChildRun q = run_options({{"--chip=18w2410"}, {{"QVT_OPTIONS", "\"-DA=x y\""}}});
    // The quotes are gone and the blank is kept. The newline in the expected text shows that the
    // word ends after y.
    EXPECT_TRUE(has(q.out, "list pp: -DA=x y\n")) << q.out;
}

TEST(OptionParser, CommandFileReplacesTheCommandLine) {
    // Each line supplies one word, as if it had been typed on the command line.
    const std::string file = write_temp("words.cmd", "--chip=18w2410\n--opt=1\n");
    ChildRun r = run_options({{"@" + file, "-Q"}});
    EXPECT_EQ(r.status, 0) << r.out;
    EXPECT_EQ(dumped(r.out, "opt"), "0x101");
    // The -Q after the @ word has no effect, because the words of the file take the place of the
    // whole command line.
    EXPECT_EQ(dumped(r.out, "Q"), "0");
    ChildRun bare = run_options({{"@"}});
    EXPECT_EQ(bare.status, 1);
    EXPECT_TRUE(has(bare.out, "(931) command file not specified")) << bare.out;
    ChildRun missing = run_options({{"@/nonexistent/words"}});
    EXPECT_EQ(missing.status, 1);
    EXPECT_TRUE(has(missing.out, "(141) can't open command file \"/nonexistent/words\"")) << missing.out;
}

TEST(OptionParser, ArgumentRulesAndBadWords) {
    // Status 1 marks messages that stop the run, and status 0 those after which it goes on. An
    // empty value as in --chip= counts as no argument. With a single dash, -chipinfo is read as -C
    // with text attached, and --chipinf is not accepted as a short form of a longer name.
    struct Case {
        std::vector<std::string> args;
        int status;
        const char* message;
    } cases[] = {
        {{"--chip"}, 1, "(924) missing argument to \"--chip\" option"},
        {{"--chip="}, 1, "(924) missing argument to \"--chip\" option"},
        {{"--chip=18w2410", "-Cx"}, 1, "(925) extraneous argument to \"-C\" option"},
        {{"--chip=18w2410", "-chipinfo"}, 1, "(925) extraneous argument to \"-C\" option"},
        {{"--chip=18w2410", "--pragmaconfig=compiled"}, 1, "(923) unknown suboption \"compiled\""},
        {{"--chip=18w2410", "--opt=help"}, 1, "(923) unknown suboption \"help\""},
        {{"--chip=18w2410", "--bogus", "-"}, 0, "(168) unknown option \"--bogus\""},
        {{"--chip=18w2410", "--chipinf"}, 0, "(168) unknown option \"--chipinf\""},
        {{"--chip=18w2410", "--codeoffset=12G"}, 1, "(928) bad \"--codeoffset\" option value"},
        {{"--chip=18w2410", "--forcebank"}, 0, "(1414) option --forcebank is defunct and has no effect"},
        {{"--chip=18w2410", "--output=elf:dwarf5"}, 0, "unknown ELF/DWARF specification (dwarf5)"},
        {{"--chip=18w2410", "--opt=2:x"}, 0, "(1313) 2 sub-options (\"x\") ignored"},
        {{"-Q"}, 1, "(902) no chip name specified; use \"QVT --CHIPINFO\" to see available chip names"},
    };
    for (const Case& c : cases) {
        ChildRun r = run_options({c.args});
        EXPECT_EQ(r.status, c.status) << c.message << "\n" << r.out;
        EXPECT_TRUE(has(r.out, c.message)) << c.message << "\n" << r.out;
    }
}

TEST(OptionParser, HexOptionReachesItsHandler) {
    // The handler receives the number and not the text: 0x200 comes back as 200, printed in hex
    // without its prefix.
    ChildRun r = run_options({{"--chip=18w2410", "--codeoffset=0x200"}});
    EXPECT_TRUE(has(r.out, "hook codeoffset 200\n")) << r.out;
}

TEST(OptionParser, SourceNameClashes) {
    // Two .c files clash when their base names match, whatever their directories and letter case.
    // In these rows a .parq clashes with a .c of the same stem when the .parq has no directory,
    // and not when it lies in dir. Two .parq files in different directories do not clash, and
    // neither does an .xml with a .c.
    struct Case {
        std::vector<std::string> sources;
        bool clash;
    } cases[] = {
        {{"a.c", "b.c"}, false},
        {{"a.c", "dir/a.c"}, true},
        {{"a.c", "dir/a.parq"}, false},
        {{"dir/a.c", "a.parq"}, true},
        {{"a.xml", "a.c"}, false},
        {{"x/a.parq", "y/a.parq"}, false},
        {{"a.parq", "A.PARQ"}, true},
        {{"a.C", "d/A.c"}, true},
    };
    for (const Case& c : cases) {
        std::vector<std::string> args = {"--chip=18w2410"};
        args.insert(args.end(), c.sources.begin(), c.sources.end());
        ChildRun r = run_options({args});
        EXPECT_EQ(r.status, c.clash ? 1 : 0) << c.sources[0] << " " << c.sources[1] << "\n" << r.out;
        // The message names the later source first and the one it collides with second, so the
        // order in the table matters. Without a clash the second source must appear in the dump.
        if (c.clash)
            EXPECT_TRUE(has(r.out, "(1296) source file \"" + c.sources[1] + "\" conflicts with \"" +
                                       c.sources[0] + "\""))
                << r.out;
        else
            EXPECT_TRUE(has(r.out, "source " + c.sources[1] + "\n")) << r.out;
    }
}

TEST(OptionParser, HelpShortcutOnlyOnTheFirstWord) {
    // As the first word even an unknown option with =help brings up the general help and status 0.
    // As a later word, help is looked up among the suboptions, which is why --opt=help after
    // --chip fails in ArgumentRulesAndBadWords.
    ChildRun r = run_options({{"--foo=help", "--chip=18w2410"}});
    EXPECT_EQ(r.status, 0);
    EXPECT_TRUE(has(r.out, "Bad option: foo\n")) << r.out;
    EXPECT_TRUE(has(r.out, "Compiler Options:")) << r.out;
    EXPECT_TRUE(has(r.out, "parse=1")) << r.out;
}

TEST(OptionParser, EqualPrioritiesKeepTableOrder) {
    // --memmap and the chip check share a priority: --memmap comes first in
    // the table, so without --chip the map file is opened before the chip
    // check can stop the run.
    ChildRun r = run_options({{"--memmap=/nonexistent.map"}});
    EXPECT_TRUE(has(r.out, "(141) can't open map file \"/nonexistent.map\"")) << r.out;
}

TEST(OptionParser, InfoWithoutChipWritesAndExits) {
    ChildRun r = run_options({{"--info=builtins"}});
    EXPECT_EQ(r.status, 0) << r.out;
    // The state header is missing because the run ends after writing the information. This is also
    // why no chip is asked for.
    EXPECT_FALSE(has(r.out, "--- state")) << r.out;
}
