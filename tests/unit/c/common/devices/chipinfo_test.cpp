// Device INI reader: section selection and suffix matches, preamble versus
// section tokenising, key conversion and callbacks, ARCH handling, the count
// checks of each family, all-devices reading and the reader's messages.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "chipinfo.h"
#include "reg.h"
#include "support.h"
#include "vector.h"

namespace {

const char* const MID_KEYS =
    "ARCH=ZOR14\nROMSIZE=800\nBANKS=2\nBANKSIZE=80\nPAGESIZE=800\nSTACKDEPTH=8\nPCBITS=b\nBANKSELBITS=1\n"
    "RAMBANK=20-6f,a0-bf\n";
const char* const K18_KEYS =
    "ARCH=ZOR18\nRAMSIZE=200\nROMSIZE=4000\nCOMMON=0-5f\nSFRCOMMON=f60-fff\nGPRBANKS=60-ff,100-1ff\n"
    "SFRBANKS=f60-fff\nCFGMEM=300000-30000d\nPCBITS=d\nBSRBITS=4\n";

// MID_KEYS ends with a line end, so extra can start directly with a key. It needs a line end of
// its own when another section is appended.
std::string mid(const std::string& name, const std::string& extra = "") {
    return "[" + name + "]\n" + MID_KEYS + extra;
}
std::string k18(const std::string& name, const std::string& extra = "") {
    return "[" + name + "]\n" + K18_KEYS + extra;
}

// Runs a read in a child process and prints the name of the device found.
ChildRun read_one(const std::string& file, const std::string& name, bool quiet = true) {
    // The two readers fail differently: chipinfo_loadChip returns null, shown as (none) with
    // status 0, while chipinfo_readChip prints its message and ends the child with status 1 before
    // the printf.
    return isolated([=] {
        ChipInfo* c = quiet ? chipinfo_loadChip(file.c_str(), name.c_str()) : chipinfo_readChip(file.c_str(), name.c_str());
        std::printf("%s\n", c ? c->c_name : "(none)");
    });
}

// A section matches by suffix when its name ends with the name asked for: 9901 finds 18W9901, but
// W9901 does not find the shorter 9901. File order matters. With 18W9901 then 9901 the exact match
// wins, but with 18W9901, 16W9901, 9901 the second suffix match settles the search as ambiguous
// before the exact header counts.
TEST(ChipInfoSections, ExactAndSuffixMatches) {
    const struct {
        const char* what;
        std::string ini;
        const char* ask;
        const char* found;
    } cases[] = {
        {"names compare without regard to case", k18("18W9901"), "18w9901", "18W9901\n"},
        {"a longer section ending with the name", k18("18W9901"), "9901", "18W9901\n"},
        {"two suffix matches are ambiguous", k18("18W9901") + mid("16W9901"), "9901", "(none)\n"},
        {"an exact match after a suffix match wins", k18("18W9901") + mid("9901"), "9901", "9901\n"},
        {"a second suffix match before the exact one", k18("18W9901") + mid("16W9901") + mid("9901"), "9901", "(none)\n"},
        {"a shorter section name does not match", mid("9901"), "W9901", "(none)\n"},
        {"the suffix section is read from its own header on", mid("16W77") + k18("18W9901") + mid("16W78"), "9901", "18W9901\n"},
    };
    for (const auto& c : cases) {
        std::string f = write_temp("sections.ini", c.ini);
        ChildRun run = read_one(f, c.ask);
        EXPECT_EQ(run.out, c.found) << c.what;
        // Finding no device is an ordinary result for the quiet read, so the status is 0 in the
        // (none) cases as well.
        EXPECT_EQ(run.status, 0) << c.what;
    }
}

// Asking for 16W9902 in a file that holds just 16W9901 is fatal for chipinfo_readChip, and the
// message repeats the name as it was asked for.
TEST(ChipInfoSections, UnknownDeviceAndPathLikeNames) {
    std::string f = write_temp("one.ini", mid("16W9901"));
    ChildRun run = read_one(f, "16W9902", false);
    EXPECT_EQ(run.out, "(922) chip \"16W9902\" not present in chipinfo file \"" + f + "\"\n");
    EXPECT_EQ(run.status, 1);
    // A name holding a path separator never becomes part of a path.
    for (const char* name : {"../ini/16w9901", "sub/16W9901", "a\\b"}) {
        // Here the reader gets a directory instead of a file, so the name would take part in
        // choosing the file. Names with either kind of slash must end in the plain "not present"
        // message.
        run = read_one(scratch_dir(), name, false);
        EXPECT_EQ(run.status, 1) << name;
        // Only the start of the message is compared, since the file it goes on to name is not what
        // this case is about.
        EXPECT_NE(run.out.find("(922) chip \"" + std::string(name) + "\" not present"), std::string::npos) << run.out;
        EXPECT_EQ(read_one(scratch_dir(), name).out, "(none)\n") << name;
    }
}

struct Seen {
    std::string log;
};
// The hooks receive no user pointer, so they reach the log through this global. It must point to a
// live Seen for as long as a read can call them.
Seen* g_seen;
// Values are logged in upper-case hex behind the key's index, so a line ROMSIZE=4000 shows up as
// "value 1 4000".
void value_hook(ChipInfo*, int index, uint64_t value) {
    char b[64];
    std::snprintf(b, sizeof b, "value %d %llX\n", index, static_cast<unsigned long long>(value));
    g_seen->log += b;
}
// Called once for each range, not once for each line: RAMBANK=20-6f,a0-bf gives two entries, both
// with index 0.
void range_hook(ChipInfo*, int index, uint32_t lo, uint32_t hi) {
    char b[64];
    std::snprintf(b, sizeof b, "range %d %X-%X\n", index, lo, hi);
    g_seen->log += b;
}

TEST(ChipInfoKeys, ConversionAndCallbacks) {
    // This must repeat a stretch of MID_KEYS exactly; otherwise find returns npos and replace
    // throws. The replacement writes romsize in lower case with another value and leaves
    // STACKDEPTH out, so that the later "stackdepth = 1g" line is the one that sets it.
    const std::string old = "ROMSIZE=800\nBANKS=2\nBANKSIZE=80\nPAGESIZE=800\nSTACKDEPTH=8\n";
    std::string keys = std::string(MID_KEYS).replace(std::string(MID_KEYS).find(old), old.size(),
                                                     "romsize=4000\nBANKS=2\nBANKSIZE=80\nPAGESIZE=800\n");
    std::string f = write_temp("keys.ini", "[16W9901]\n" + keys +
                                               "COMMON=70-7f,f0-ff\nstackdepth = 1g\nDATABANK:5\n");
    ChildRun run = isolated([&] {
        Seen s;
        g_seen = &s;
        // The hooks have to be in place before the read, because the reader calls them while it
        // converts each key.
        chipinfo_setCallbacks(value_hook, range_hook);
        ChipInfo* c = chipinfo_readChip(f.c_str(), "16W9901");
        // The log is printed after the read, so the warning about DATABANK:5 comes first in the
        // output although that key stands last in the file. Within the log the entries keep the
        // order of the file's lines.
        std::printf("%s", s.log.c_str());
        std::printf("romsize %llX stack %u commons %u\n", static_cast<unsigned long long>(c->c_chip.zor1x.romsize),
                    c->c_chip.stackdepth, vec_size(c->c_chip.zor1x.commons));
        // Lookups by key name ignore case: the file says romsize, and both ROMSIZE and rOmSiZe
        // find it. The value comes back as the text of the file, not as a number.
        std::printf("ROMSIZE values %u, first %s\n", vec_size(chipinfo_values(c, "ROMSIZE")), chipinfo_value(c, "rOmSiZe"));
        chipinfo_free(c);
    });
    EXPECT_EQ(run.status, 0);
    // ROMSIZE is read twice (its two lines); "DATABANK:5" in a section is a
    // key of its own that nobody knows.
    EXPECT_EQ(run.out,
              "(1020) unknown attribute \"DATABANK:5\" in chipinfo file \"" + f + "\" at line 12 (warning)\n"
              "value 1 4000\nvalue 2 2\nvalue 12 80\nvalue 11 800\nvalue 14 B\nvalue 16 1\n"
              "range 0 20-6F\nrange 0 A0-BF\nrange 1 70-7F\nrange 1 F0-FF\nvalue 10 1\n"
              "romsize 4000 stack 1 commons 2\nROMSIZE values 1, first 4000\n");
}

// A value needs at least one hex digit, and a range needs two ends in ascending order that fit 32
// bits: 7f-70 is reversed, 70 has no upper end and 100000000 is one too large.
TEST(ChipInfoKeys, ValueErrors) {
    const struct {
        const char* line;
        const char* message;
    } cases[] = {
        {"STACKDEPTH=x", "(1021) syntax error reading \"STACKDEPTH\" value in chipinfo file \"F\" at line 3"},
        {"COMMON=7f-70", "(1022) syntax error reading \"COMMON\" range in chipinfo file \"F\" at line 3"},
        {"COMMON=70", "(1022) syntax error reading \"COMMON\" range in chipinfo file \"F\" at line 3"},
        {"COMMON=70-100000000", "(1022) syntax error reading \"COMMON\" range in chipinfo file \"F\" at line 3"},
        {"ARCH", "(1024) syntax error in chipinfo file \"F\" at line 3"},
        {"ARCH=ZOR99", "(1025) unknown architecture in chipinfo file \"F\" at line 3"},
    };
    for (const auto& c : cases) {
        std::string arch = std::string(c.line).rfind("ARCH", 0) == 0 ? "[16W9901]\n#\n" : "[16W9901]\nARCH=ZOR14\n";
        std::string f = write_temp("bad.ini", arch + std::string(c.line) + "\n");
        ChildRun run = read_one(f, "16W9901", false);
        std::string expected = c.message;
        // The tables write "F" for the path, which is known only at run time; the 3 characters
        // replaced are the letter and its quotes.
        expected.replace(expected.find("\"F\""), 3, "\"" + f + "\"");
        EXPECT_EQ(run.out, expected + "\n") << c.line;
        EXPECT_EQ(run.status, 1) << c.line;
    }
}

TEST(ChipInfoKeys, UnknownKeyIsReportedOncePerKeyAndLine) {
    std::string a = write_temp("a.ini", "[16W9901]\n" + std::string(MID_KEYS) + "\nFOO=1\n");
    std::string b = write_temp("b.ini", "#\n#\n#\n#\n#\n#\n#\n#\n#\n#\n#\nFOO=2\n" + mid("16W9902"));
    // All reads share one child, because what was already reported is kept in the process and
    // would be lost between two runs.
    ChildRun run = isolated([&] {
        for (int i = 0; i < 2; ++i) chipinfo_free(chipinfo_readChip(a.c_str(), "16W9901"));
        chipinfo_free(chipinfo_readChip(b.c_str(), "16W9902"));
        std::printf("read\n");
    });
    EXPECT_EQ(run.out, "(1020) unknown attribute \"FOO\" in chipinfo file \"" + a + "\" at line 12 (warning)\nread\n");
}

TEST(ChipInfoTokens, PreambleAndSectionDiffer) {
    // In the preamble a key also ends at ':' and a bare key keeps its line
    // end; in a section ':' belongs to the key.
    std::string f = write_temp("tok.ini",
                               "ARCH:ZOR14\nBANKSIZE:80\nFLASHTYPE\n[16W9901]\nROMSIZE=800\nBANKS 2\nPAGESIZE\t=\t800\n"
                               "STACKDEPTH=8  trailing words\nPCBITS=b\nBANKSELBITS=1\nRAMBANK=20-6f\nMAKE:x\n");
    // BANKSIZE stands in the preamble only. That satisfies the check for required keys and
    // chipinfo_value finds it, but the device's own banksize field stays 0. ARCH from the preamble
    // does take effect.
    ChildRun run = isolated([&] {
        ChipInfo* c = chipinfo_readChip(f.c_str(), "16W9901");
        std::printf("arch %s banks %u pagesize %X stack %u banksize own %u file-wide %s\n", c->c_arch->name,
                    c->c_chip.zor1x.banks, c->c_chip.zor1x.pagesize, c->c_chip.stackdepth, c->c_chip.zor1x.banksize,
                    chipinfo_value(c, "BANKSIZE"));
        chipinfo_free(c);
    });
    EXPECT_EQ(run.status, 0);
    // The line end inside the FLASHTYPE message is part of the key, as the bare preamble key keeps
    // it. Text after a value is ignored, so "8  trailing words" still gives a stack of 8.
    EXPECT_EQ(run.out,
              "(1020) unknown attribute \"FLASHTYPE\n\" in chipinfo file \"" + f + "\" at line 3 (warning)\n"
              "(1020) unknown attribute \"MAKE:x\" in chipinfo file \"" + f + "\" at line 12 (warning)\n"
              "arch ZOR14 banks 2 pagesize 800 stack 8 banksize own 0 file-wide 80\n");
}

// Two ARCH lines in one section are reported but not fatal, and the later one counts. An ARCH in
// the section replaces the preamble's without a message, and the preamble's serves when the
// section has none. The last case ends right after the header, without a line end, and still
// reaches the check for required keys.
TEST(ChipInfoArch, DuplicatesPreambleAndMissing) {
    const struct {
        std::string ini;
        const char* out;
        int status;
    } cases[] = {
        {"[16W9901]\nARCH=ZOR18\n" + std::string(MID_KEYS), "(816) duplicate ARCH specification in chipinfo file \"F\" at line 3\nZOR14\n", 0},
        {"ARCH=ZOR18\n" + mid("16W9901"), "ZOR14\n", 0},
        {"ARCH=ZOR14\n[16W9901]\n" + std::string(MID_KEYS).substr(11), "ZOR14\n", 0},
        {"[16W9901]\nROMSIZE=800\n", "(1026) missing architecture in chipinfo file \"F\" at line 2\n", 1},
        {"[]\n", "(1024) syntax error in chipinfo file \"F\" at line 1\n", 1},
        {"ARCH=ZOR14\n[16W9901]", "(1015) missing \"ROMSIZE\" specification in chipinfo file \"F\" at line 2\n", 1},
    };
    for (const auto& c : cases) {
        std::string f = write_temp("arch.ini", c.ini);
        ChildRun run = isolated([&] {
            // The result is used without a null check because in the failing cases the read ends
            // the child, which is why their expected output stops at the message.
            ChipInfo* chip = chipinfo_readChip(f.c_str(), "16W9901");
            std::printf("%s\n", chip->c_arch->name);
        });
        std::string expected = c.out;
        // Successful cases without a message hold no "F", so the path is put in only where the
        // marker exists.
        if (auto p = expected.find("\"F\""); p != std::string::npos) expected.replace(p, 3, "\"" + f + "\"");
        EXPECT_EQ(run.out, expected) << c.ini;
        EXPECT_EQ(run.status, c.status) << c.ini;
    }
}

// An empty file, a path that cannot be opened and a null path have messages of their own. For the
// path that cannot be opened only the beginning is compared, as the text after the colon comes
// with the failure.
TEST(ChipInfoFiles, EmptyMissingAndUnlocatable) {
    std::string empty = write_temp("empty.ini", "");
    EXPECT_EQ(read_one(empty, "X", false).out, "(920) empty chipinfo file\n");
    std::string missing = scratch_dir() + "/nothere/none.ini";
    ChildRun run = isolated([&] { chipinfo_readIni(missing.c_str(), "X", nullptr, nullptr); });
    EXPECT_EQ(run.out.rfind("(141) can't open chip info file \"" + missing + "\": ", 0), 0u) << run.out;
    run = isolated([] { chipinfo_readIni(nullptr, "X", nullptr, nullptr); });
    EXPECT_EQ(run.out, "(2043) target device was not recognized\n");
}

struct Listing {
    std::vector<std::string> devices;
    // Only the sign matters: a negative value lets the listing go on, and 0 or more makes
    // list_device return 1 after its first device.
    int stop_after = -1;
};

// The device is turned into text at once, so no pointer into chip is kept after the callback
// returns.
int list_device(void* user, ChipInfo* chip) {
    auto* l = static_cast<Listing*>(user);
    char b[200];
    std::snprintf(b, sizeof b, "%s %s stack=%u alias=%s make=%s", chip->c_name, chip->c_arch->name, chip->c_chip.stackdepth,
                  chip->c_alias ? chip->c_alias : "-", chip->c_make ? chip->c_make : "-");
    l->devices.push_back(b);
    return l->stop_after >= 0;
}

// Files are taken in byte order, so B.INI comes before a.ini, and the extension matches in either
// case while notes.txt is skipped. In this listing the preamble's STACKDEPTH=8 reaches 18W3, which
// has none of its own, and 16W2 replaces it with 4.
TEST(ChipInfoAll, DirectoryInByteOrderFileWideKeysAndStops) {
    std::string dir = scratch_dir() + "/all";
    // The preamble's keys serve every device; each device's own keys follow.
    write_temp("all/b.ini", "ARCH=ZOR14\nSTACKDEPTH=8\n[16W1]\n" + std::string(MID_KEYS).substr(11) +
                                "ALIAS=16W0\nMAKE=test\n[16W2]\nSTACKDEPTH=4\n" + std::string(MID_KEYS).substr(11).replace(std::string(MID_KEYS).substr(11).find("STACKDEPTH=8\n"), 13, "") + "[18W3]\n" +
                                K18_KEYS);
    // This name differs from b.ini only in case, so the test needs a file system that keeps the
    // two apart.
    write_temp("all/B.INI", mid("16W5"));
    write_temp("all/a.ini", mid("16W4"));
    write_temp("all/notes.txt", "not a device file");
    // All keys are in the preamble and the file ends on the header without a line end; 16W6 must
    // still be listed with them.
    write_temp("all/last.ini", "ARCH=ZOR14\n" + std::string(MID_KEYS).substr(11) + "[16W6]");
    ChildRun run = isolated([&] {
        Listing l;
        chipinfo_loadAll(dir.c_str(), &l, list_device);
        for (auto& d : l.devices) std::printf("%s\n", d.c_str());
        Listing stop;
        stop.stop_after = 0;  // stops each file (not the listing) after its first device
        chipinfo_loadAll(dir.c_str(), &stop, list_device);
        // Four files yield one device each: 16W5, 16W4, 16W1 and 16W6. Index 2 is therefore the
        // first device of b.ini.
        std::printf("stopped: %zu, %s\n", stop.devices.size(), stop.devices[2].c_str());
    });
    EXPECT_EQ(run.status, 0) << run.out;
    EXPECT_EQ(run.out,
              "16W5 ZOR14 stack=8 alias=- make=-\n"
              "16W4 ZOR14 stack=8 alias=- make=-\n"
              "16W1 ZOR14 stack=8 alias=16W0 make=test\n"
              "16W2 ZOR14 stack=4 alias=- make=-\n"
              "18W3 ZOR18 stack=8 alias=- make=-\n"
              "16W6 ZOR14 stack=8 alias=- make=-\n"
              "stopped: 4, 16W1 ZOR14 stack=8 alias=16W0 make=test\n");
}

TEST(ChipInfoCounts, RequiredKeysAndCountsPerFamily) {
    const struct {
        std::string ini;
        const char* message;
    } cases[] = {
        {"[16W9901]\nARCH=ZOR14\nROMSIZE=800\nBANKS=2\nPAGESIZE=800\nSTACKDEPTH=8\nPCBITS=b\nBANKSELBITS=1\nRAMBANK=20-6f\n",
         "(1015) missing \"BANKSIZE\" specification in chipinfo file \"F\" at line 9"},
        {k18("16W9901").replace(k18("16W9901").find("CFGMEM"), 21, ""),
         "(1015) missing \"CFGMEM\" specification in chipinfo file \"F\" at line 10"},
        {"[16W9901]\n" + std::string(MID_KEYS).replace(std::string(MID_KEYS).find("PCBITS=b"), 8, "PCBITS"),
         "(1016) missing argument to \"PCBITS\" specification in chipinfo file \"F\" at line 10"},
        {mid("16W9901", "LINEARBASE=2000\n"),
         "(1017) extraneous argument to \"LINEARBASE\" specification in chipinfo file \"F\" at line 11"},
        {mid("16W9901", "EEPROM=2100-21ff\nEEPROM=2100-21ff\nEEPROM=2100-21ff\n"),
         "(1018) illegal number of \"EEPROM\" specifications (3 found; 1 expected) in chipinfo file \"F\" at line 13"},
        {"[16W9901]\n" + std::string(MID_KEYS).replace(0, 10, "ARCH=ZOR14E"),
         "(1015) missing \"LINEARBASE\" specification in chipinfo file \"F\" at line 10"},
        {k18("16W9901", "EEPROM=f00000-f000ff\n"),
         "(1015) missing \"EEADRBITS\" specification in chipinfo file \"F\" at line 12"},
        {k18("16W9901", "EEADRBITS=8\n"),
         "(1017) extraneous argument to \"EEADRBITS\" specification in chipinfo file \"F\" at line 12"},
        {k18("16W9901", "FLASH_EW=40\n"), "(1016) missing argument to \"FLASH_EW\" specification in chipinfo file \"F\" at line 12"},
        {mid("16W9901", "FLASHTYPE=FAST\n"), "(919) Unknown FLASHTYPE for chip 16W9901 in chipinfo file \"F\" at line 11"},
        {mid("16W9901", "CONFIG=2007-2007,2008-2008\n"),
         "(919) Too many CONFIG ranges defined for chip 16W9901 in chipinfo file \"F\" at line 11"},
        {k18("16W9901", "COMMON=0-5f\n"), "(919) Too many COMMON RAM ranges defined for chip 16W9901 in chipinfo file \"F\" at line 12"},
        // Data the bank arithmetic would divide by or shift with.
        {"[16W9901]\n" + std::string(MID_KEYS).replace(std::string(MID_KEYS).find("BANKSIZE=80"), 11, "BANKSIZE=0"),
         "(919) BANKSIZE of 0 for chip 16W9901 in chipinfo file \"F\" at line 10"},
        {"[16W9901]\n" + std::string(MID_KEYS).replace(std::string(MID_KEYS).find("PCBITS=b"), 8, "PCBITS=40"),
         "(919) PCBITS value too large for chip 16W9901 in chipinfo file \"F\" at line 10"},
        {k18("16W9901").replace(k18("16W9901").find("BSRBITS=4"), 9, "BSRBITS=20"),
         "(919) BSRBITS value too large for chip 16W9901 in chipinfo file \"F\" at line 11"},
        {mid("16W9901", "INTSRC=TMR0,2000\n"),
         "(919) Invalid INTSRC vector number \"2000\" for chip 16W9901 in chipinfo file \"F\" at line 11"},
    };
    for (const auto& c : cases) {
        std::string f = write_temp("count.ini", c.ini);
        ChildRun run = read_one(f, "16W9901", false);
        std::string expected = c.message;
        expected.replace(expected.find("\"F\""), 3, "\"" + f + "\"");
        // Comparing the whole output shows that the first failed check ends the read, with no
        // second message and no device name after it.
        EXPECT_EQ(run.out, expected + "\n") << c.ini;
        EXPECT_EQ(run.status, 1);
    }
}

}  // namespace

namespace {

// A file in dat/ini is preferred to a loose one in dat, and the family files come last. File names
// are in lower case whatever the case of the name asked for, and a leading zor is dropped, so
// ZOR16w3 ends at the same file as 16W3.
TEST(ChipIniPath, CandidatesInOrder) {
    // An installation of its own: base/dat with the per-device directory, a
    // loose device file and the two legacy family files.
    std::string base = scratch_dir() + "/inst";
    write_temp("inst/dat/ini/16w1.ini", mid("16W1"));
    write_temp("inst/dat/16w1.ini", mid("16W1"));
    write_temp("inst/dat/16w2.ini", mid("16W2"));
    write_temp("inst/dat/zorc.ini", mid("16W3"));
    ChildRun run = isolated([&] {
        reg_set_path(REG_DAT, base.c_str());
        for (const char* n : {"16W1", "16w2", "16W3", "18W9", "zor18W9", "ZOR16w3", "a/b"}) {
            const char* p = chip_iniPath(n);
            // The scratch directory differs from run to run, so its length is skipped and only the
            // part below base is printed.
            std::printf("%s: %s\n", n, p ? p + base.size() : "(none)");
        }
        // The file is created after 18W9 was looked up in vain. The second lookup finds it, so a
        // failed search must not be remembered.
        write_temp("inst/dat/zorc-18.ini", k18("18W9"));
        std::printf("18W9: %s\n", chip_iniPath("18W9") + base.size());
        // The drivers hand the INI directory: a device without a file of its
        // own is found through the family file.
        ChipInfo* c = chipinfo_readChip((base + "/dat/ini").c_str(), "16W3");
        // c_file names the file that was actually read, here the family file, although the caller
        // passed the dat/ini directory.
        std::printf("read %s from %s\n", c->c_name, c->c_file + base.size());
    });
    EXPECT_EQ(run.out,
              "16W1: /dat/ini/16w1.ini\n16w2: /dat/16w2.ini\n16W3: /dat/zorc.ini\n18W9: (none)\n"
              "zor18W9: (none)\nZOR16w3: /dat/zorc.ini\na/b: (none)\n18W9: /dat/zorc-18.ini\n"
              "read 16W3 from /dat/zorc.ini\n");
}

}  // namespace
