// The pass command builders on their own: the image and debug formats that
// no option row reaches, the fill value burnix gets, the qualifier rows the
// front ends get, the startup module's header and the prototype file.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "arglist.h"
#include "config.h"
#include "drvstate.h"
#include "llist.h"
#include "memclass.h"
#include "passes.h"
#include "strcache.h"
#include "support.h"

namespace {
// The words of a list, the linker's output (a temporary) shown as OUT.
std::string words(arglist* a) {
    // The linker's output has a temporary name, so it is replaced by OUT to make the expected
    // strings fixed. The comparison is by content, and a word is replaced only when it matches as
    // a whole.
    std::string s;
    for (llist_node* n = llist_head(a->entries); n; n = llist_next(n)) {
        std::string w = static_cast<arglist_entry*>(llist_value(n))->text;
        if (w == link_outputFile()) w = "OUT";
        s += (s.empty() ? "" : " ") + w;
    }
    return s;
}

// The spaces of the driver set-up and the 18 family's config space.
void make_spaces() {
    // Fills the driver state of the whole process, so tests call it inside isolated, where the
    // changes end with the child. Spaces left at zero matter too: code gets number 0, and config
    // gets number 4 with the same zero flags as code, which is why the debug test expects both
    // under --code-spaces=0,4.
    DriverState& d = drv();
    drv_makeLists();
    MemorySpace code{}, data{}, config{};
    code.ms_name = cache_string("code");
    code.ms_unit = MEM_UNIT_BYTE;
    d.code_space = add_memory_space(&d.spaces, &code);
    data.ms_name = cache_string("data");
    data.ms_number = 1;
    data.ms_flags = 1;
    d.data_space = add_memory_space(&d.spaces, &data);
    config.ms_name = cache_string("config");
    config.ms_number = 4;
    add_memory_space(&d.spaces, &config);
    d.output_name = cache_string("t.hex");
    d.output_dir = cache_string(".");
}

// A file that cannot be opened gives an empty string, so the searches on the text fail and the
// test reports it.
std::string slurp(const std::string& path) {
    std::ifstream in(path);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}
}  // namespace

TEST(Builders, ImageFormats) {
    ChildRun r = isolated([] {
        make_spaces();
        // The list mixes bits with a format of their own and two, 0x40 and 0x800000, without one.
        for (uint64_t bit : std::initializer_list<uint64_t>{OUT_HEX, OUT_TEK, OUT_AAHEX, OUT_S19, OUT_UBR, OUT_BIN,
                                                            0x40, OUT_INHX032}) {
            // burnix_args takes the format by pointer and may change it, so each pass hands over a
            // copy and prints the value before and after. 0x40 comes back as 0x41: the Intel HEX
            // bit is added and the original bit stays.
            uint64_t b = bit;
            arglist* a = burnix_args("f", &b);
            std::printf("%llX: %s -> %llX\n", (unsigned long long)bit, words(a).c_str(), (unsigned long long)b);
        }
    });
    // Every bit that is not a format of its own is Intel HEX, and becomes one.
    EXPECT_EQ(r.out,
              "1: -i -16,1 OUT f -> 1\n"
              "2: -t OUT f -> 2\n"
              "4: -ma -16,1 OUT f -> 4\n"
              "8: -m -16,1 OUT f -> 8\n"
              "10: -ub OUT f -> 10\n"
              "20: -b OUT f -> 20\n"
              "40: -i -16,1 OUT f -> 41\n"
              "800000: -i -16,1 OUT f -> 800001\n");
}

TEST(Builders, DebugFormats) {
    ChildRun r = isolated([] {
        make_spaces();
        // Set explicitly so that the ELF row shows the plain option, with no suboptions added.
        drv().elf_suboptions = 0;
        for (uint64_t bit :
             std::initializer_list<uint64_t>{OUT_COD, OUT_COF, OUT_KCOF, OUT_ELF, OUT_OMF, OUT_EOMF, OUT_BIN}) {
            arglist* a = travon_args("t.hex", "t.cmf", bit);
            std::printf("%s\n", a ? words(a).c_str() : "none");
        }
    });
    // The COFF-like formats share one pattern, with a second comma after -P for KCOF. ELF drops
    // -a, the two OMF formats use -e and name their own output file, and a format without debug
    // output yields no command at all, printed as "none".
    EXPECT_EQ(r.out,
              "-a -m -P, --code-spaces=0,4 --data-spaces=1 --code-delta=1 t.hex t.cmf -ocod\n"
              "-a -m -P, --code-spaces=0,4 --data-spaces=1 --code-delta=1 t.hex t.cmf -ocof\n"
              "-a -m -P,, --code-spaces=0,4 --data-spaces=1 --code-delta=1 t.hex t.cmf -okcof\n"
              "-m -P, --code-spaces=0,4 --data-spaces=1 --code-delta=1 t.hex t.cmf -oelf\n"
              "-e --code-spaces=0,4 --data-spaces=1 --code-delta=1 t.hex t.cmf -oomf t.omf\n"
              "-e --code-spaces=0,4 --data-spaces=1 --code-delta=1 t.hex t.cmf -oeomf t.omf\n"
              "none\n");
}

// A plain number is rewritten in hexadecimal with a leading 0 and a trailing h, so decimal 255
// becomes 0FFh. Anything from the @ on is cut off first.
TEST(Builders, FillValueReachesBurnixAsMeant) {
    struct Case {
        const char* fill;
        const char* option;
    } cases[] = {
        {"0x1234@0x100:0x1FF", "-F01234h"},  // the address part is the HEX merger's
        {"0xFFFF", "-F0FFFFh"},
        {"255", "-F0FFh"},
        {"0x12345678", "-F012345678h"},      // no cut after eight characters
        {"w2:0x12", "-Fw2:0x12"},            // not a plain number: burnix judges it
    };
    for (const Case& c : cases) EXPECT_STREQ(burnix_fill_option(c.fill), c.option) << c.fill;
}

TEST(Builders, QualifierRows) {
    ChildRun r = isolated([] {
        drv_makeLists();
        drv().ccmode = 0x80;  // iar
        drv().addrqual = 8;   // reject
        arglist* a = arglist_new(PASS_PARQ);
        add_builtin_qualifiers(a, false);
        std::printf("%s\n", words(a).c_str());
        // The same child goes on with other settings. The second list is new, so its count holds
        // nothing from the first; 27 rows of two words each give the 54.
        drv().ccmode = 0x1;
        drv().addrqual = 1;
        arglist* c = arglist_new(PASS_CLANG);
        add_builtin_qualifiers(c, true);
        std::printf("%u\n", arglist_count(c));
    });
    EXPECT_EQ(r.out,
              "-Q0,1440,__big_endian -QCu,0,const -QI_,0,interrupt -QI,0,__irq -QK,0,__fiq -QS_,0,persistent "
              "-QS,0,__no_init -QT_,0,inline -QR_,0,reentrant -QR_,0,software -QJ_,0,nonreentrant -QJ_,0,compiled "
              "-QU,0,__discrete -QAx,0,__minkvg -QE_0,1479,eeprom -QE_,0,eeprom -QL_,0,low_priority "
              "-QH_,0,high_priority -Q0,1512,__invariant -Q0,1512,__stable -QFu_,0,far\n"
              // obc: every row but volatile and the iar and tovan ones (27), each after -Xclang
              "54\n");
}

TEST(Builders, StartupHeaderWrapsItsOptions) {
    ChildRun r = isolated([] {
        drv_makeLists();
        // The driver's argument vector is created here because the header writer takes the options
        // from it.
        drv().args = vec_new();
        const std::string forty(40, 'a'), twenty(20, 'b');
        // The vector holds bare pointers and these strings vanish after the loop, so the cached
        // copies are stored. Each option counts with its following blank: 41 + 21 = 62 still fits
        // on the first line and 71 does not, so the test places the limit between those two.
        for (const std::string& a :
             {forty, twenty, std::string(8, 'c'), std::string("--chip=18w2410"), std::string(50, 'a')})
            vec_add(drv().args, cache_string(a.c_str()));
        write_startup_header(stdout, true);
    });
    // 41 + 21 + 9 = 71 reaches the width: "cccccccc" starts the next line;
    // there 9 + 15 + 51 passes it again.
    EXPECT_EQ(r.out,
              "\n\t; QVT V2.32\n\t; Copyright (C) 2021 Korvel Ravik Inc. All rights reserved.\n"
              "\n\t; Auto-generated runtime startup code for prelink stage.\n\n\t;\n\t; Compiler options:\n\t;\n\t;"
              " " +
                  std::string(40, 'a') + " " + std::string(20, 'b') + " \\\n\t; cccccccc --chip=18w2410 \\\n\t; " +
                  std::string(50, 'a') + "\n\t;\n\n\n");
}

TEST(Builders, PrototypeFileHasNoCap) {
    ScratchDir dir;
    const std::string stem = dir.path() + "/obj/main.";
    // The directory has to exist before the file is opened, as an output stream creates files but
    // not directories.
    ASSERT_EQ(::mkdir((dir.path() + "/obj").c_str(), 0700), 0);
    {
        // The stem ends in a dot, so adding "pro" names the prototype file, and the expected
        // headings show the same stem with "c" added.
        std::ofstream out(stem + "pro");
        // The functions are written from f1199 down to f1000, while the result is expected in
        // rising order, so the test also covers sorting. Starting at 1000 keeps every number at
        // four digits, which makes text order and number order agree.
        for (int i = 199; i >= 0; i--) out << "extern int f" << 1000 + i << "(int (*)(char), long);\n";
        out << "static void z(void);\nextern int plain;\n";
    }
    rewrite_prototypes(stem.c_str());
    const std::string text = slurp(stem + "pro");
    // Searching backwards from position 0 can match only at the very start, so nothing may stand
    // before this heading.
    EXPECT_EQ(text.rfind("/* Prototypes from " + dir.path() + "/obj/main.c */\n\n", 0), 0u);
    EXPECT_NE(text.find("#if        PROTOTYPES\nextern int f1000(int (*)(char), long);\n"), std::string::npos);
    EXPECT_NE(text.find("extern int f1199(int (*)(char), long);\nextern int plain;\n#else"), std::string::npos);
    // The old-style form drops the whole parameter list; a line without one stays.
    EXPECT_NE(text.find("#else /* PROTOTYPES */\nextern int f1000();\n"), std::string::npos);
    // Checks the end of the old-style half: the last function has lost its parameters, and plain,
    // which never had any, follows unchanged.
    EXPECT_NE(text.find("extern int f1199();\nextern int plain;\n#endif"), std::string::npos);
    // Static functions get a separate section with both forms; z must not turn up among the extern
    // declarations above.
    EXPECT_NE(text.find("/* static functions - include these in " + dir.path() +
                        "/obj/main.c only */\n\n#if        PROTOTYPES\nstatic void z(void);\n#else /* PROTOTYPES */\n"
                        "static void z();\n#endif /* PROTOTYPES */\n\n"),
              std::string::npos);
}

// Names are decoded after the @@: an underscore becomes a blank, and a $ keeps the next character
// as it is. So bit$_fields reads "bit_fields", and use_bitfield$$_macros reads "use bitfield$
// macros".
TEST(Builders, NoSupportSymbolsPairByKey) {
    // Key 0 means no key. With a key, a symbol waits for its partner whichever of the two comes
    // first, as keys 7 and 9 show in opposite orders.
    ChildRun r = isolated([] {
        const std::vector<LinkSymbol> symbols = {
            {"nosup@@far_pointers", 0},               // no key: reported at once
            {"nosup@@bit$_fields", 7},                // waits for key 7
            {"alt@@use_bitfield$$_macros", 7},       // pairs with it
            {"alt@@use_long", 9},                     // pairs with the next
            {"nosup@@long_long", 9},
            {"nosup@@lonely", 5},                     // no alternative comes
            {"alt@@orphan", 6}, {"alt@@nokey", 0},
            {"other", 1},
        };
        process_nosup_symbols(symbols);
    });
    // Pairs are reported as soon as they are complete, and what is left over is counted at the
    // end: key 5 has no alternative and key 6 no feature. The symbol "other" has neither prefix
    // and leaves no trace.
    EXPECT_EQ(r.out,
              "(1374) the compiler feature \"far pointers\" is no longer supported; consult the documentation for "
              "more details (warning)\n"
              "(1374) the compiler feature \"bit_fields\" is no longer supported; use bitfield$ macros (warning)\n"
              "(1374) the compiler feature \"long long\" is no longer supported; use long (warning)\n"
              "(process_nosup_syms) alternate support sym without key\n"
              "(process_nosup_syms) keyed no support syms (1) without alternatives\n"
              "(process_nosup_syms) orphaned alternative support syms (1)\n");
}
