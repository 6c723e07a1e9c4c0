// The 10/12/14/16-family module: predefined macros and pass options from the
// option words, the stack-size split, the linker classes of staged devices,
// and the startup text of every staged device assembled by our assembler.
#include <gtest/gtest.h>

#include <dirent.h>
#include <functional>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "arglist.h"
#include "chipinfo.h"
#include "drvstate.h"
#include "llist.h"
#include "memclass.h"
#include "qvt/pro/chip.h"
#include "reg.h"
#include "strcache.h"
#include "support.h"
#include "util.h"
#include "zor_memory.h"
#include "zor_passes.h"
#include "zor_startup.h"

namespace {
// List order is kept, which matters below where some expectations cover the complete option line
// and others the sequence of macros.
std::string words(arglist* a) {
    std::string s;
    for (llist_node* n = llist_head(a->entries); n; n = llist_next(n))
        s += std::string(s.empty() ? "" : " ") + static_cast<arglist_entry*>(llist_value(n))->text;
    return s;
}

// The name stays 16W724 whatever the kind, which is why the -mcpu option is the same in every
// assembler row. Both bank counts get the same number; a test sets further fields itself.
ZorDeviceFacts facts(uint32_t arch, uint32_t banks) {
    ZorDeviceFacts f;
    f.name = "16W724";
    f.arch = arch;
    f.banks = banks;
    f.gprbanks = banks;
    return f;
}

// Runs `body` in a child with the driver's lists made, printing its output.
ChildRun in_driver(const std::function<void()>& body) {
    return isolated([&] {
        drv_makeLists();
        body();
    });
}

// The staged devices of these families, by their file names.
std::vector<std::string> staged_devices() {
    // The names come in the order in which the directory yields them, which is not sorted. If the
    // directory cannot be opened the result is empty, and the caller must treat that as a failure.
    std::vector<std::string> v;
    const std::string dir = std::string(QV_STAGE) + "/zor/dat/ini";
    if (DIR* d = opendir(dir.c_str())) {
        while (dirent* e = readdir(d)) {
            std::string n = e->d_name;
            // A name must be longer than the suffix itself, and names beginning with "18" are left
            // out because they do not belong to these families.
            if (n.size() > 4 && n.compare(n.size() - 4, 4, ".ini") == 0 && n.compare(0, 2, "18") != 0)
                v.push_back(n.substr(0, n.size() - 4));
        }
        closedir(d);
    }
    return v;
}

// The staged paths must be in place first, since reg_instdir is asked for the data directory in
// the next step.
ChipInfo* read_chip(const std::string& name) {
    use_staged_data();
    return chipinfo_readChip(cache_pathJoin(reg_instdir(REG_DAT), "ini"), name.c_str());
}

// Runs a program with fork and execv; returns its status and output.
ChildRun run_program(const std::vector<std::string>& argv, const std::string& out_file) {
    // The output goes through a file, so the parent need not read while the program runs and a
    // long output cannot block it.
    pid_t pid = fork();
    if (pid == 0) {
        std::FILE* f = std::freopen(out_file.c_str(), "w", stdout);
        // Standard error is joined to standard output, so messages on either end up in the file. A
        // failure leaves with _exit, which does not flush buffers copied from the parent or run
        // its exit handlers.
        if (!f || dup2(fileno(stdout), 2) < 0) _exit(127);
        // execv wants an array of char pointers closed by a null pointer. The pointers refer to
        // the strings in argv, which stay alive until the call replaces the process.
        std::vector<char*> a;
        for (const std::string& s : argv) a.push_back(const_cast<char*>(s.c_str()));
        a.push_back(nullptr);
        execv(a[0], a.data());
        // Reached when execv could not start the program, for instance when the file is missing;
        // 127 is the shell's usual status for that.
        _exit(127);
    }
    int st = 0;
    waitpid(pid, &st, 0);
    // Opened after the wait, so the file is complete.
    std::ifstream in(out_file);
    std::stringstream ss;
    ss << in.rdbuf();
    // A program killed by a signal is reported as 128 plus the signal number, as shells do, and so
    // never looks like a success.
    return {WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st), ss.str(), {}};
}
}  // namespace

// No bank and a single bank need no bits. The powers of two are the edges to watch: 8 banks are
// numbered 0 to 7 and fit three bits, while 9 banks need a fourth.
TEST(ZorPasses, BankBits) {
    // Enough bits to number every bank: 5 to 7 banks need three.
    const uint32_t cases[][2] = {{0, 0}, {1, 0}, {2, 1}, {3, 2}, {4, 2}, {5, 3}, {7, 3}, {8, 3}, {9, 4}, {16, 4}, {32, 5}};
    for (auto& c : cases) EXPECT_EQ(zor_bank_bits(c[0]), c[1]) << c[0];
}

// Each row runs with five banks and prints one labelled line, so the checks below can pick the
// line they need.
TEST(ZorPasses, FamilyMacros) {
    ChildRun r = in_driver([] {
        struct Case {
            const char* label;
            uint32_t arch;
            const char* alias;
            uint64_t std_, float_, double_, runtime;
            ZorMacroMode mode;
        } cases[] = {
            {"12e-alias", ARCH_ZOR12E, "X", 1, 1, 1, 0, ZOR_MACROS_C},
            {"asm-sizes", ARCH_ZOR14, nullptr, 1, 2, 1, 0, ZOR_MACROS_ASM},
            {"c99-cmacros", ARCH_ZOR14E, nullptr, 2, 2, 2, 0x1000, ZOR_MACROS_C},
        };
        for (const Case& c : cases) {
            // A new state per row leaves the fields not set here at their initial values, so a row
            // cannot inherit options from the one before.
            DriverState d;
            d.std_ = c.std_, d.float_ = c.float_, d.double_ = c.double_, d.runtime = c.runtime, d.debugger = 1;
            ZorDeviceFacts f = facts(c.arch, 5);
            f.alias = c.alias;
            arglist* a = arglist_new(PASS_MACROX);
            zor_define_family_macros(d, f, c.mode, a);
            std::printf("%s: %s\n", c.label, words(a).c_str());
        }
    });
    ASSERT_EQ(r.status, 0) << r.out;
    // The alias X is defined in three spellings, and the kind 12E also defines the two related
    // names. The other rows have no alias and go straight to the family macros.
    EXPECT_NE(r.out.find("12e-alias: -D_X -D__X -D__X__ -D_ZOR12E -D_ZOR12IE -D_ZOR12 -D_COMMON_=0"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("-D_BANKCOUNT_=5 -D_BANKBITS_=3 -D_GPRCOUNT_=5 -D_GPRBITS_=3"), std::string::npos) << r.out;
    // The last two sizes, 4 and 3, follow from the row's float_ of 2 and double_ of 1.
    EXPECT_NE(r.out.find("asm-sizes: -D_ZOR14 -SP2,2,2,2,2,2,2,2 -S1,2,2,3,4,4,3 -D_COMMON_=0"), std::string::npos) << r.out;
    // Under c99 the size macros are first undefined, all eleven, then defined.
    const size_t undef = r.out.find("c99-cmacros:");
    // Must hold before the substring is taken, because substr with npos as its start would throw.
    ASSERT_NE(undef, std::string::npos);
    // Cuts out the one line, so a macro printed for another row cannot satisfy the checks on it.
    const std::string line = r.out.substr(undef, r.out.find('\n', undef) - undef);
    // One unbroken string proves that the first definition comes right after the last
    // undefinition.
    EXPECT_NE(line.find("-U__SIZEOF_CHAR__ -U__SIZEOF_SHORT__ -U__SIZEOF_INT__ -U__SIZEOF_SHORT_LONG__ -U__SIZEOF__INT24__ "
                        "-U__SIZEOF___INT24__ -U__SIZEOF_LONG__ -U__SIZEOF_LONG_LONG__ -U__SIZEOF_FLOAT__ "
                        "-U__SIZEOF_DOUBLE__ -U__SIZEOF_LONG_DOUBLE__ -D__SIZEOF_CHAR__=1"),
              std::string::npos)
        << line;
    EXPECT_NE(line.find("-D__SIZEOF_FLOAT__=4 -D__SIZEOF_DOUBLE__=4"), std::string::npos) << line;
    // If the first macro were missing, find would return npos, the largest value, and the
    // comparison would fail as it should.
    EXPECT_LT(line.find("-D__ZORC__"), line.find("-U__SIZEOF_CHAR__"));
}

// Parser and clang options depend on no input. The assembler rows change several inputs at once,
// so they pin whole combinations and not the effect of a single bit.
TEST(ZorPasses, FrontEndAndAssemblerOptions) {
    ChildRun r = in_driver([] {
        arglist* p = arglist_new(PASS_PARQ);
        zor_parser_options(p);
        std::printf("parser: %s\n", words(p).c_str());
        arglist* c = arglist_new(PASS_CLANG);
        zor_clang_options(c);
        std::printf("clang: %s\n", words(c).c_str());
        struct Case {
            uint64_t opt, debugger, stack;
            uint32_t arch;
            int a, b;
        } cases[] = {{0, 1, 1, ARCH_ZOR14, 0, 0}, {0x30001, 4, 4, ARCH_ZOR14E, 0, 0}, {0x10201, 1, 1, ARCH_ZOR14, 1, 0}};
        for (const Case& k : cases) {
            DriverState d;
            d.opt = k.opt, d.debugger = k.debugger, d.stack = k.stack;
            ZorDeviceFacts f = facts(k.arch, 4);
            // Appears as -R1000: the size is written in hex without a prefix.
            f.romsize = 0x1000;
            arglist* as = arglist_new(PASS_ASSEMBLER);
            // The range text is handed through unchanged and closes the line, after the options
            // derived from the state.
            zor_assembler_options(d, f, d.opt, k.a, k.b, "--prog=0h-07FFh", as);
            std::printf("as: %s\n", words(as).c_str());
        }
    });
    ASSERT_EQ(r.status, 0) << r.out;
    EXPECT_EQ(r.out,
              "parser: -Gstrings,const -M -B -J -Y -r -RI --constauto\n"
              "clang: -Xclang --constauto\n"
              "as: -mcpu=16W724 -R1000 -I -no_split -no_bankop --prog=0h-07FFh\n"
              "as: -mcpu=16W724 -R1000 -indel -I -no_bankop -no_pa -InfiniStack --prog=0h-07FFh\n"
              "as: -mcpu=16W724 -R1000 -I -no_bankop -no_gotobits --prog=0h-07FFh\n");
}

// With an interrupt "auto" halves the total, and an odd byte goes to main: 0x21 gives 17 and 16.
// Sizes that do not fit, such as 10 + 40 = 50 in 32 bytes, and text that is no number fall back to
// the halves with a message. A third value brings a message too, but the first two are kept.
TEST(ZorStartup, StackSizes) {
    struct Case {
        const char* text;
        int total;
        bool interrupt;
        int main_size, int_size;
        const char* message;  // a number the run must print, or ""
    } cases[] = {
        {"auto:8", 0x20, true, 24, 8, ""},
        {"auto", 0x20, true, 16, 16, ""},
        {"", 0x20, false, 0x20, 0, ""},
        {"auto:auto", 0x21, true, 17, 16, ""},
        {"10:40", 32, true, 16, 16, "1454"},
        {"ten", 32, true, 16, 16, "1455"},
        {"8:8:8", 32, true, 8, 8, "1456"},
    };
    for (const Case& c : cases) {
        // The child captures the messages along with the printed sizes, and both are searched for
        // in the same output.
        ChildRun r = isolated([&] {
            int out[2];
            zor_parse_stack_sizes(c.text, c.total, c.interrupt, out);
            std::printf("sizes %d %d\n", out[0], out[1]);
        });
        EXPECT_NE(r.out.find(cache_sprintf("sizes %d %d", c.main_size, c.int_size)), std::string::npos) << c.text << r.out;
        if (*c.message) {
            EXPECT_NE(r.out.find(c.message), std::string::npos) << c.text << r.out;
        }
    }
}

// Uses the memory module directly, without the option code, and prints the ranges of the named
// classes for a mid-range and a baseline device.
TEST(ZorMemory, ClassesOfStagedDevices) {
    ChildRun r = in_driver([] {
        for (const char* name : {"16w724", "10w102"}) {
            DriverState& d = drv();
            // The second device would otherwise be added to the spaces of the first, and the class
            // lookup could find the wrong one.
            d.spaces = nullptr;
            // The values are positional, so they must follow the order of the fields in
            // MemorySpace.
            d.code_space = add_memory_space(&d.spaces, new MemorySpace{cache_string("code"), 0, cache_string("Program space"), nullptr, MEM_UNIT_BYTE, nullptr, 0, 0, 0});
            d.data_space = add_memory_space(&d.spaces, new MemorySpace{cache_string("data"), 1, cache_string("Data space"), nullptr, MEM_UNIT_BYTE, nullptr, 0, 0, 0});
            d.chip = read_chip(name);
            zor_memoryReset();
            zor_classesFromChip(d);
            zor_carveCommon(d);
            // Comes after the classes are built, because it narrows STRING to the lower half of
            // the pages: 10w102 keeps 00h-0FFh of its 0x200 words.
            zor_baselineStringPages(d);
            zor_configAndIdloc(d);
            for (const char* c : {"CODE", "STRING", "RAM", "BANK0", "BANK1", "COMMON", "CONFIG", "IDLOC"})
                std::printf("%s %s\n", name, class_range_text(find_class_any(d.spaces, c), "-A", nullptr));
        }
    });
    ASSERT_EQ(r.status, 0) << r.out;
    // A mid-range device: pages of 0x800 words, banks of 0x80 with common RAM at 70-7F.
    EXPECT_NE(r.out.find("16w724 -ACODE=00h-07FFhx2\n"), std::string::npos) << r.out;
    // Both ends of a range are inclusive, so a single word shows the same address twice.
    EXPECT_NE(r.out.find("16w724 -ACONFIG=02007h-02007h\n"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("16w724 -AIDLOC=02000h-02003h\n"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("16w724 -ACOMMON=070h-07Fh\n"), std::string::npos) << r.out;
    // A baseline device: the upper half of every 512-word page is no place for strings.
    EXPECT_NE(r.out.find("10w102 -ASTRING=00h-0FFh\n"), std::string::npos) << r.out;
    // Without common RAM the top four bytes of bank 0 are carved out (baseline).
    EXPECT_NE(r.out.find("10w102 -ACOMMON=01Ch-01Fh\n"), std::string::npos) << r.out;
    // RAM stops at 1Bh, just below the four bytes 1Ch-1Fh that were moved to COMMON. The two
    // classes must not overlap.
    EXPECT_NE(r.out.find("10w102 -ARAM=08h-01Bh\n"), std::string::npos) << r.out;
}

// The startup text of every staged device of these families assembles
// without a single message, in each of its main variants.
TEST(ZorStartup, AssemblesForEveryStagedDevice) {
    const std::vector<std::string> devices = staged_devices();
    // Guards against an empty or unreadable directory, with which the loops below would do nothing
    // and the test would pass.
    ASSERT_GE(devices.size(), 8u);
    const std::string dir = scratch_dir();
    const std::string aszor = std::string(QV_STAGE) + "/zor/bin/aszor";
    for (const std::string& dev : devices) {
        // Variant 0 is the plain text; 1 adds an interrupt, a debugger, reentrant functions and a
        // stack range; 2 adds the powerup routine and the saved reset bits.
        for (int variant = 0; variant < 3; variant++) {
            const std::string src = dir + "/" + dev + "_" + std::to_string(variant) + ".as";
            ChildRun w = isolated([&] {
                ChipInfo* chip = read_chip(dev);
                ZorStartupFacts f;
                f.chip_name = chip->c_name;
                f.arch = zor_arch(chip);
                f.osccal = chip->c_chip.zor1x.osccal;
                f.osccon = chip->c_chip.zor1x.osccon;
                // A chip without a bank size gets 0x80 here.
                f.banksize = chip->c_chip.zor1x.banksize ? chip->c_chip.zor1x.banksize : 0x80;
                f.pragmaconfig = 1;
                f.interrupt = variant == 1;
                f.powerup = variant == 2;
                f.debugger = variant == 1 ? 4 : 1;
                f.runtime = variant == 2 ? 0x20000 : 0;  // resetbits
                f.resetbits_addr = 0x10;  // inside bank 0 of every device, baseline too
                f.reentrant = variant == 1;
                f.has_stack_range = variant == 1;
                // Filled in for every variant, but it takes effect in variant 1 alone, where
                // has_stack_range is set.
                f.stack_lo = 0x2000, f.stack_hi = 0x201F;
                char* text = nullptr;
                size_t size = 0;
                std::FILE* m = open_memstream(&text, &size);
                zor_write_startup_text(m, f);
                // The memory stream sets text and size reliably on a flush or a close, so it must
                // be closed before they are read. The buffer then belongs to the caller and is
                // released with free.
                std::fclose(m);
                // The temporary stream is destroyed at the end of the statement, which writes the
                // file out before the child ends.
                std::ofstream(src) << std::string(text, size);
                std::free(text);
            });
            // Without the source file the assembler's result would say nothing about the startup
            // text, so the test stops here.
            ASSERT_EQ(w.status, 0) << w.out;
            // The object and output files are overwritten on each run; the source names differ by
            // device and variant, so a failing text can be told apart.
            ChildRun r = run_program({aszor, "-mcpu=" + dev, "-o" + dir + "/s.obj", src}, dir + "/as.out");
            EXPECT_EQ(r.status, 0) << dev << " variant " << variant << ": " << r.out;
            // A warning may leave the status at 0, so the output must be empty as well.
            EXPECT_EQ(r.out, "") << dev << " variant " << variant;
        }
    }
}
