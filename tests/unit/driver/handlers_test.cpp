// The option handlers: what each option does to the driver state, --help's
// texts, the memory options and their range hooks, --checksum and --serial,
// and the device listings and pages.
#include <gtest/gtest.h>

#include <dirent.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "drvstate.h"
#include "support.h"
#include <sys/stat.h>

namespace {
// A plain substring search: a match anywhere in the output passes. Expected texts therefore often
// end in a newline or carry their prefix to pin the match; "class CODE@code: used\n", for example,
// does not match a line that still lists 0-3FFF before "used".
bool has(const std::string& out, const std::string& text) { return out.find(text) != std::string::npos; }

// Takes the vector by value, so the table row keeps its own arguments for the failure text. The
// chip goes in front, which leaves the row's options in their order and its last one at the back;
// a row with its own --chip ends up passing two, its own being the later.
ChildRun with_chip(std::vector<std::string> args) {
    args.insert(args.begin(), "--chip=18w2410");
    return run_options({args});
}
}  // namespace

// A row with a word names one dumped state word and its exact value; a row with an empty word
// gives a piece of the dump to search for, as the list lines need. Several rows share arguments to
// check one option's separate effects: -L-Map lands in the linker list, while -Lmylib lands in
// both link_libs and cg_libs. The -O rows show the suffix being replaced, out.bin giving out.hex,
// or out.obj under -C, while a name ending in a dot stays as given.
TEST(Handlers, StateWords) {
    struct Case {
        std::vector<std::string> args;
        std::string word;
        std::string value;
    } cases[] = {
        {{"-N30"}, "ident_len", "255"},
        {{"-N256"}, "ident_len", "255"},
        {{"-N=40"}, "ident_len", "40"},
        {{"--lkrmac=A", "--lkrmac=B=5"}, "", "list lkrmac: -DA=0 -DB=5"},
        {{"-L-Map", "-Lmylib"}, "", "list linker: -Map"},
        {{"-L-Map", "-Lmylib"}, "", "list link_libs: mylib"},
        {{"-L-Map", "-Lmylib"}, "", "list cg_libs: mylib"},
        {{"-DX=1", "-I/inc", "-UY"}, "", "list pp: -DX=1 -I/inc -UY"},
        {{"-D__DEBUG=1"}, "debug_macro", "1"},
        {{"-Aa", "-Wb", "-Zc", "-Rd", "-Te", "-A"}, "", "list asm: a "},
        {{"-Aa", "-Wb", "-Zc", "-Rd", "-Te"}, "", "list stowr: e"},
        {{"--getoption=weldor,opts"}, "option_file[5]", "opts"},
        {{"--getoption=weldor,opts"}, "Q", "1"},
        {{"--getoption=weldor,opts"}, "get_mode", "1"},
        {{"--setoption=a,x"}, "option_file[0]", "x"},  // "weavel" is the first name holding "a"
        {{"--getoption=cl,x"}, "option_file[12]", "x"},
        {{"-Mout.map"}, "map", "1:out.map"},
        {{"-Gsyms"}, "sym", "1:syms"},
        {{"-Goff"}, "sym", "0:(none)"},
        {{"-G"}, "undefints", "0x1"},
        {{"--pre"}, "C", "1"},
        {{"--pass1"}, "C", "1"},
        {{"--qvtcc"}, "legacy_names", "0"},
        {{"--qvtcc"}, "front_end", "1"},
        {{"--memorysummary"}, "summary", "0x22"},
        {{"--infofile=a//b/./c"}, "infofile", "a/b/c"},
        {{"--msgdisable=1,2", "--msgdisable=3"}, "msgdisable", "1,2,3"},
        {{"-V", "-V"}, "verbose", "2"},
        {{"--fill=0x1234"}, "fill", "0x1234"},
        {{"-Oout.bin"}, "output_name", "out.hex"},
        {{"-Oout."}, "output_name", "out."},
        {{"-C", "-Oout.bin"}, "output_name", "out.obj"},
        {{"-Oout.bin"}, "output_named", "1"},
    };
    // Each row gets its own run, so no state carries over from one row to the next. The status
    // must be 0 even for rows such as -N30, where the value is out of range and 255 is used
    // instead.
    for (const Case& c : cases) {
        ChildRun r = with_chip(c.args);
        EXPECT_EQ(r.status, 0) << c.args[0] << "\n" << r.out;
        if (c.word.empty()) EXPECT_TRUE(has(r.out, c.value)) << c.value << "\n" << r.out;
        else EXPECT_EQ(dumped(r.out, c.word), c.value) << c.args[0];
    }
}

// The status tells warnings from errors: -N30, --strict and --html print their message and still
// end with 0, while the other rows end with 1. The conflicting-paths row needs both options, since
// the clash is between the directory of --outdir and the one inside the -O name.
TEST(Handlers, Messages) {
    struct Case {
        std::vector<std::string> args;
        int status;
        const char* message;
    } cases[] = {
        {{"-N30"}, 0, "(2046) identifier length must be between 31 and 255; using default length 255"},
        {{"--strict"}, 0, "(913) \"--strict\" option can cause compiler errors"},
        {{"--html"}, 0, "(1428) \"--html\" is not supported"},
        {{"--getoption=weldor"}, 1, "(904) illegal format specified in \"--getoption\" option"},
        {{"--setoption=dump,x"}, 1, "(905) illegal application specified in \"--setoption\" option"},
        {{"--getoption=nosuch,x"}, 1, "(905) illegal application specified in \"--getoption\" option"},
        {{"--objdir=/nonexistent-dir"}, 1, "(1180) directory \"/nonexistent-dir\" does not exist"},
        {{"--msgdisable"}, 1, "(906) bad \"--msgdisable\" memory option specification"},
        {{"-E/nonexistent-dir/err"}, 1, "(141) can't open error file \"/nonexistent-dir/err\""},
        {{"-O/nonexistent-dir/x.hex"}, 1, "(1180) directory \"/nonexistent-dir/\" does not exist"},
        {{"--outdir=/tmp", "-O/usr/x.hex"}, 1, "(1255) conflicting paths for output directory"},
        {{"--chip=nosuch"}, 1, "(2043)"},
    };
    for (const Case& c : cases) {
        ChildRun r = with_chip(c.args);
        EXPECT_EQ(r.status, c.status) << c.message << "\n" << r.out;
        // The message number is part of the searched text, so changing a number or the wording
        // breaks a row. The unknown chip row checks the number alone.
        EXPECT_TRUE(has(r.out, c.message)) << c.message << "\n" << r.out;
    }
}

TEST(Handlers, ErrorFileAppendsWithPlus) {
    // The file has to hold text before the run, because truncation would go unnoticed on an empty
    // one.
    const std::string log = write_temp("err.log", "before\n");
    ChildRun r = with_chip({"-E+" + log});
    EXPECT_EQ(r.status, 0) << r.out;
    std::ifstream f(log);
    std::stringstream s;
    s << f.rdbuf();
    EXPECT_EQ(s.str(), "before\n");  // kept: opened for appending, not truncated
    // A plus sign with no file name after it must be accepted too.
    ChildRun plus = with_chip({"-E+"});
    EXPECT_EQ(plus.status, 0) << plus.out;
}

// Compares the whole output, so column widths, blank lines and the order of the keywords all
// count. The star marks what belongs to the default, here level 2, and the closing "default" line
// explains it. The parse=1 line comes last and shows that parsing returned after the help was
// printed.
TEST(Handlers, HelpForAKeywordSet) {
    ChildRun r = run_options({{"--help=opt"}, {}, "", false});
    const std::string expected =
        "\n--opt: Optimization options\n\n"
        "Select the optimizations the code generator and assembler apply.\n"
        "This option may have any of the following arguments:\n\n"
        "    1                    Optimize level 1\n"
        " *  2                    Optimize level 2\n"
        "    3;speed              Optimize favoring speed over space\n"
        "    s;space              Optimize favoring space over speed\n"
        "    g;debug              Optimize favoring accurate debug\n\n"
        "    local                Localized optimizations\n"
        "    asmfile              Optimize assembler files\n"
        "\n"
        "    all                  All of the above\n"
        "    none                 None of the above\n"
        "    default              Default values (*)\n\n"
        "parse=1\n";
    EXPECT_EQ(r.out, expected);
}

// Covers the wording that differs from a keyword set: "one of" in place of "any of", and "Default
// value" in the singular. A keyword that takes a value is listed with ":argument" after it, and
// the description still starts in the same column, as the elf and hybrid lines show.
TEST(Handlers, HelpForAChoiceAndAValueKeyword) {
    ChildRun r = run_options({{"--help=--stack"}, {}, "", false});
    EXPECT_TRUE(has(r.out, "This option may have one of the following arguments:\n\n")) << r.out;
    EXPECT_TRUE(has(r.out, "    hybrid:argument      Functions requiring")) << r.out;
    EXPECT_TRUE(has(r.out, "\n    default              Default value (*)\n\n")) << r.out;
    ChildRun out = run_options({{"--help=output"}, {}, "", false});
    EXPECT_TRUE(has(out.out, " *  elf:argument         ELF/DWARF\n")) << out.out;
}

// Each expected line pins the column where the description starts. The angle brackets in
// "<=argument>" set an argument that may be left out apart from a required one such as "=number",
// and the exclamation mark refers to the legend checked further down.
TEST(Handlers, FullHelpList) {
    ChildRun r = run_options({{"--help"}, {}, "", false});
    const std::string& o = r.out;
    EXPECT_TRUE(has(o, "\n\nCompiler Options:\n\n")) << o;
    EXPECT_TRUE(has(o, "      -C                             Compile to object file\n")) << o;
    EXPECT_TRUE(has(o, "      --opt<=argument>               Optimization options\n")) << o;
    EXPECT_TRUE(has(o, "      --errors=number                Maximum number of errors\n")) << o;
    EXPECT_TRUE(has(o, "      --codeoffset=value             Specify ROM address\n")) << o;
    EXPECT_TRUE(has(o, " !    --help<=argument>              Help\n")) << o;
    EXPECT_FALSE(has(o, "--ccmode")) << o;  // hidden
    EXPECT_FALSE(has(o, "--qvdebug")) << o;
    // Upper-case names sort before lower-case ones.
    EXPECT_LT(o.find("-V "), o.find("--addrqual"));
    EXPECT_TRUE(has(o, "\n ! Compilation stops after processing this option\n\nHelp for a specific option can "
                       "be obtained by specifying an argument to --help.\n\n"))
        << o;
    // The reported name lacks the leading 9 of the argument but keeps the plus sign and what
    // follows it, so the digit is dropped before the lookup and the rest is taken whole.
    ChildRun bad = run_options({{"--help=9zzz+x"}, {}, "", false});
    EXPECT_TRUE(has(bad.out, "Bad option: zzz+x\n")) << bad.out;
}

TEST(Handlers, MemoryOptions) {
    struct Case {
        std::vector<std::string> args;
        int status;
        std::vector<std::string> expect;
        const char* why;
    } cases[] = {
        {{"--rom=default"}, 0, {"class CODE@code: 0-3FFF used\n"}, "default changes nothing"},
        {{"--rom=default-7F0"}, 1, {"(906) bad \"--rom\" memory option specification"}, "default then junk"},
        {{"--ram=+0-FF"}, 0, {"hook add 67 0-FF\n", "class RAM@data: 0-2FF used\n"}, "adds to the defaults"},
        {{"--ram=none"}, 0, {"class RAM@data: used\n"}, "none leaves no ranges"},
        {{"--ram=+"}, 0, {"class RAM@data: 0-2FF used\n"}, "a bare sign changes nothing"},
        {{"--rom=0-FFF,-800-8FF"}, 0, {"hook add 66 0-FFF\n", "hook remove 66 800-8FF\n", "class CODE@code: used\n"},
         "a list replaces the defaults"},
        {{"--rom=default,+1000-10FF"}, 0, {"hook add 66 1000-10FF\n", "class CODE@code: 0-3FFF used\n"},
         "default, then edits"},
        {{"--rom=0-FFF,zz"}, 1, {"(906) bad \"--rom\" memory option specification"}, "malformed list"},
        {{"--ram=nosuch"}, 1, {"(907) unknown memory space tag \"nosuch\" in \"--ram\" option specification"}, "tag"},
        {{"--ram=data"}, 1, {"(906) bad \"--ram\" memory option specification"}, "its own space"},
        {{"--ram=EEDATA"}, 0,
         {"class EEDATA@eedata: F00000-F000FF used\nclass RAM@eedata: F00000-F000FF used\n", "ram_space=eedata\n"},
         "classes move to the named space"},
        {{"--ram=+eedata"}, 0, {"class RAM@data: 0-2FF F00000-F000FF used\n"}, "plus adds the space's ranges"},
    };
    for (const Case& c : cases) {
        ChildRun r = with_chip(c.args);
        EXPECT_EQ(r.status, c.status) << c.why << "\n" << r.out;
        for (const std::string& e : c.expect) EXPECT_TRUE(has(r.out, e)) << c.why << ": " << e << "\n" << r.out;
    }
}

// The reserved range shows how many bytes the result takes. A checksum at 800 takes two by default
// (800-801), width=-4 takes four (800-803), and algorithm=10 takes 32 (800-81F). A code adds
// bytes: FF.2 turns two into three, and FF with width=-4 turns four into eight. With width=0
// nothing is reserved, yet the fill is still set over the summed range, unless --fill was given.
// For --serial, 1234 is two bytes at 1000-1001, and without an address nothing is removed.
TEST(Handlers, ChecksumAndSerialReserveProgramMemory) {
    struct Case {
        std::vector<std::string> args;
        std::vector<std::string> expect;
        std::vector<std::string> absent;
    } cases[] = {
        {{"--serial=1234@1000"}, {"hook remove 69 1000-1001\n", "serial_size=2\n"}, {}},
        {{"--serial=12345"}, {"serial_size=2\n"}, {"hook remove"}},
        {{"--checksum=0-7FF@800"}, {"hook remove 70 800-801\n", "fill=0xFFFF@0x0:0x7FF\n"}, {}},
        {{"--checksum=0-7FF@800,algorithm=10"}, {"hook remove 70 800-81F\n"}, {}},
        {{"--checksum=0-7FF@800,width=0"}, {"fill=0xFFFF@0x0:0x7FF\n"}, {"hook remove"}},
        {{"--checksum=0-7FF@800,width=-4"}, {"hook remove 70 800-803\n"}, {}},
        {{"--checksum=0-7FF@800,algorithm=8"}, {"hook remove 70 800-803\n"}, {}},
        {{"--fill=0", "--checksum=0 - 7FF @ 800"}, {"fill=0\n", "hook remove 70 800-801\n"}, {}},
        {{"--checksum=0-7FF@800,code=FF.2"}, {"hook remove 70 800-802\n"}, {}},
        {{"--checksum=0-7FF@800,bogus=1,skip=2.3"}, {"(1236) invalid argument to --checksum: bogus=1"}, {"skip=2"}},
        {{"--checksum=0-7FF@800,WIDTH=-4,Code=FF"}, {"hook remove 70 800-807\n"}, {"(1236)"}},
        {{"--checksum=0-7FF@800,offset=10,polynomial=1021,revword=2,skip=2,algorithm=0x8"},
         {"hook remove 70 800-803\n"},
         {"(1236)"}},
        {{"--checksum=0-7FF@800,offset=1g,polynomial=,revword=1x,skip=2.x,code=123456789,code=FF.x,width=2,width"},
         {"--checksum: offset=1g\n", "--checksum: polynomial=\n", "--checksum: revword=1x\n", "--checksum: skip=2.x\n",
          "--checksum: code=123456789\n", "--checksum: code=FF.x\n", "--checksum: width\n"},
         {"--checksum: width=2"}},
        {{"--checksum=x-7FF@800"}, {"(1241) bad start address in --checksum"}, {"hook remove"}},
        {{"--checksum=0@800"}, {"(1242) bad end address in --checksum"}, {}},
        {{"--checksum=0-7FF"}, {"(1243) bad destination address in --checksum"}, {}},
    };
    for (const Case& c : cases) {
        ChildRun r = with_chip(c.args);
        // In the row of malformed arguments the newline after "--checksum: width" matters: it ties
        // the match to the bare keyword, while the absent text makes sure that the valid width=2
        // is not reported.
        for (const std::string& e : c.expect) EXPECT_TRUE(has(r.out, e)) << c.args.back() << ": " << e << "\n" << r.out;
        for (const std::string& e : c.absent) EXPECT_FALSE(has(r.out, e)) << c.args.back() << ": " << e << "\n" << r.out;
    }
}

TEST(Handlers, HookRowsRunInPriorityOrder) {
    ChildRun r = with_chip({"--errors=1", "--warn=-9"});
    EXPECT_TRUE(has(r.out, "hook build_memory_model\n")) << r.out;
    // The error limit (1) is in force once its hook has run.
    ChildRun limit = with_chip({"--errors=1", "--bogus1", "--bogus2"});
    EXPECT_TRUE(has(limit.out, "unknown option \"--bogus1\"")) << limit.out;
    // With a limit of one, the first unknown option already uses it up, so the run must stop
    // before the second is reported. That works only if the limit is set before unknown options
    // are counted.
    EXPECT_FALSE(has(limit.out, "unknown option \"--bogus2\"")) << limit.out;
    EXPECT_EQ(limit.status, 1);
}

TEST(Handlers, DeviceListings) {
    ChildRun r = run_options({{"--chipinfo"}, {}, "", false});
    EXPECT_EQ(r.status, 0) << r.out;
    EXPECT_TRUE(has(r.out, ";name:romsize:ramsize\n")) << r.out;
    // The family hook prints these fields in hexadecimal and adds one to romtop, so a top address
    // of 3FFF appears as a size of 4000.
    EXPECT_TRUE(has(r.out, "18W2410:4000:300\n")) << r.out;
    ChildRun raw = run_options({{"--chipinforaw"}, {}, "", false});
    EXPECT_TRUE(has(raw.out, "18W2410:\n")) << raw.out;
    const std::string dump = scratch_dir() + "/devices.txt";
    ChildRun d = run_options({{"--chipinfodump=" + dump}, {}, "", false});
    EXPECT_EQ(d.status, 0) << d.out;
    EXPECT_FALSE(has(d.out, "parse=")) << d.out;  // the run exits at once
    std::ifstream f(dump);
    std::string first;
    std::getline(f, first);
    // The layout of the dump is left open; the check is that the file was created and starts with
    // a line that is not empty.
    EXPECT_FALSE(first.empty());
}

TEST(Handlers, DevicePagesAreValidHtml) {
    const std::string dir = scratch_dir() + "/pages";
    ::mkdir(dir.c_str(), 0700);
    // The pages are written relative to the current directory, so the run changes into the scratch
    // directory first. Doing this inside the child leaves the test's own directory as it was, and
    // the paths used below are built from the scratch directory.
    ChildRun r = isolated([&] {
        if (::chdir(dir.c_str()) != 0) std::abort();
        drv().banner_done = 1;
        parse_for_test({"--chipinfohtml"});
    });
    EXPECT_EQ(r.status, 0) << r.out;
    std::vector<std::string> pages = {dir + "/chipinfo.html"};
    // If the chips directory was not made, the list holds the index page alone and the size check
    // below fails, so a missing directory cannot pass unnoticed.
    if (DIR* d = ::opendir((dir + "/chips").c_str())) {
        while (dirent* e = ::readdir(d))
            if (e->d_name[0] != '.') pages.push_back(dir + "/chips/" + e->d_name);
        ::closedir(d);
    }
    EXPECT_GT(pages.size(), 5u);
    for (const std::string& p : pages) {
        ChildRun x = run_program("/usr/bin/xmllint", {"--html", "--noout", p}, merged_output());
        EXPECT_EQ(x.status, 0) << p << "\n" << x.out;
        // The output has to be empty as well as the status zero, so that a complaint xmllint
        // prints without failing still counts. Merging the output streams brings its error
        // messages into this text.
        EXPECT_EQ(x.out, "") << p;
    }
    std::ifstream index(dir + "/chipinfo.html");
    std::stringstream s;
    s << index.rdbuf();
    EXPECT_TRUE(has(s.str(), "Korvel RAVIK QVT C Compiler supported devices"));
    EXPECT_TRUE(has(s.str(), "href=\"chips/18w2410.html\"")) << s.str();
}

TEST(Handlers, DevicePagesEscapeDeviceTexts) {
    const std::string dir = scratch_dir() + "/markup";
    ::mkdir(dir.c_str(), 0700);
    ChildRun r = isolated([&] {
        if (::chdir(dir.c_str()) != 0) std::abort();
        // Switches to the fixture's device data before the options are parsed, because parsing is
        // what writes the pages. Its texts contain tags, quotes and ampersands.
        use_data_of(std::string(QV_SOURCE_DIR) + "/tests/fixtures/driver/zor");
        drv().banner_done = 1;
        parse_for_test({"--chipinfohtml"});
    });
    EXPECT_EQ(r.status, 0) << r.out;
    std::ifstream f(dir + "/chips/18w9901.html");
    std::stringstream s;
    s << f.rdbuf();
    const std::string page = s.str();
    // Looking for the escaped form proves that the text reached the page; without it, the checks
    // for absent raw tags would also pass if the text had been dropped.
    EXPECT_TRUE(has(page, "Low-power &lt;script&gt;alert(1)&lt;/script&gt;")) << page;
    EXPECT_TRUE(has(page, "Oscillator &lt;b&gt;selection&lt;/b&gt; &amp; &quot;mode&quot;")) << page;
    EXPECT_FALSE(has(page, "<script>")) << page;
    EXPECT_FALSE(has(page, "<monitor>")) << page;
    ChildRun x = run_program("/usr/bin/xmllint", {"--html", "--noout", dir + "/chips/18w9901.html"}, merged_output());
    EXPECT_EQ(x.status, 0) << x.out;
}
