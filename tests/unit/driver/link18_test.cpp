// 18-family link options on staged devices: the class definitions and the
// runtime's placements of the prelink and the final link, the data stack's
// range taken from the banks the prelink left unused, absolute psects, and
// the startup text that follows from what the previous link placed.
#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <map>
#include <string>

#include "arglist.h"
#include "chipinfo.h"
#include "config.h"
#include "drvstate.h"
#include "family_defaults.h"
#include "llist.h"
#include "memclass.h"
#include "reg.h"
#include "strcache.h"
#include "support.h"
#include "util.h"
#include "zor18_link.h"
#include "zor18_memory.h"
#include "zor18_setup.h"
#include "zor18_startup.h"

namespace {
// The symbols of a made-up previous link.
std::map<std::string, uint64_t>& symbols() {
    // Built on the first call and shared by the helpers below, because the two lookup functions
    // take nothing but a name and need file-level state. A test assigns the whole map before it
    // calls fake_link().
    static std::map<std::string, uint64_t> s;
    return s;
}
// Tells a symbol that is present with value 0 from one that is absent, which symbol_value() alone
// can't do.
int has_symbol(const char* name) { return symbols().count(name) ? 1 : 0; }
// A missing name reads as 0. The lookup uses find() rather than operator[], so asking for a symbol
// never adds it to the map and has_symbol() keeps its answer.
uint64_t symbol_value(const char* name) {
    auto it = symbols().find(name);
    return it == symbols().end() ? 0 : it->second;
}
// The two function pointers read the map at the time they are called, while the vector is a
// snapshot taken here. Symbols changed after this call would therefore make the two views
// disagree.
PreviousLink fake_link() {
    Vector* all = vec_new();
    // The map iterates in name order, so the vector is sorted by name whatever order a test wrote
    // its symbols in. Expected option strings with several symbols rely on that order.
    for (const auto& [name, value] : symbols()) {
        // Allocated on the heap because the vector holds pointers that must outlive this loop.
        // Nothing here frees them.
        auto* s = new LinkSymbol{cache_string(name.c_str()), value};
        vec_add(all, s);
    }
    return PreviousLink{has_symbol, symbol_value, all};
}

// Joins the option texts with single spaces and puts none at either end; an empty list gives an
// empty string. A search for " -pX " with both spaces thus matches a whole option that is neither
// first nor last.
std::string words(arglist* a) {
    std::string s;
    for (llist_node* n = llist_head(a->entries); n; n = llist_next(n))
        s += std::string(s.empty() ? "" : " ") + static_cast<arglist_entry*>(llist_value(n))->text;
    return s;
}

// The driver state of a run on `chip` after set-up, as main leaves it.
void device(const char* chip, const std::function<void(DriverState&)>& words_given = nullptr) {
    // The order below matters: staged data must be in place before the chip is read, the memory
    // model needs the chip and the spaces, and family set-up runs last on the finished state.
    use_staged_data();
    drv_makeLists();
    DriverState& d = drv();
    d.std_ = 1, d.double_ = 1, d.float_ = 1, d.debugger = 1, d.stack = 1, d.cp = 4, d.pragmaconfig = 2;
    // Runs after the defaults, so a test can override them, and before the model and the family
    // set-up, so both see its words. The errata word in particular is handed to the model below.
    if (words_given) words_given(d);
    d.chip = chipinfo_readChip(cache_pathJoin(reg_instdir(REG_DAT), "ini"), chip);
    // The numbers 0, 1 and 4 identify the spaces. The code and data spaces are kept in the state
    // because the model builder takes them as separate arguments.
    d.code_space = family_add_space(&d.spaces, "code", 0, "Program space");
    d.data_space = family_add_space(&d.spaces, "data", 1, "Data space");
    family_add_space(&d.spaces, "config", 4, "Configuration bits");
    zor18_build_memory_model(d.chip, &d.spaces, d.code_space, d.data_space, d.errata);
    zor18_family_setup(d);
}

// Works on the global driver state, so device() must have run first. Each call starts an empty
// list, and the string holds the options of this one call.
std::string prelink_options() {
    arglist* a = arglist_new(PASS_LINKER);
    zor18_linker_class_options(drv(), fake_link(), a);
    return words(a);
}
bool has(const std::string& out, const std::string& t) { return out.find(t) != std::string::npos; }
}  // namespace

TEST(Link18, ClassOptionsOfEachKindOfDevice) {
    // A runtime word of 0x800 turns on the clink placements and 0 leaves them out. The 18w2410 has
    // 768 bytes of RAM ending at 2FFh, so its ramtop is one past that, 0300h.
    struct Case {
        const char* chip;
        uint64_t runtime, pragmaconfig;
        const char* expected;
    } cases[] = {
        // Without clink only the configuration, ID and EEPROM classes.
        {"18w2410", 0, 2, "-ACONFIG=0300000h-030000Dh -AIDLOC=0200000h-0200007h -AEEDATA=0F00000h-0F000FFh"},
        {"18w2410", 0, 1,
         "-ACONFIG=0300000h-030000Dh -pconfig=CONFIG -AIDLOC=0200000h-0200007h -pidloc=IDLOC "
         "-AEEDATA=0F00000h-0F000FFh"},
        // With clink, on a device without interrupt code yet: the reset vector
        // and the runtime's placements; no FARRAM class without external memory.
        {"18w2410", 0x800, 2,
         "-ACONFIG=0300000h-030000Dh -AIDLOC=0200000h-0200007h -AEEDATA=0F00000h-0F000FFh "
         "-peeprom_data=EEDATA -preset_vec=00h,intcode,intcodelo,powerup,init -pramtop=0300h "
         "-psmallconst=SMALLCONST -pmediumconst=MEDIUMCONST -pconst=CONST -AFARRAM=00h-00h "
         "-prdata=COMRAM,nvrram=COMRAM,nvbit=COMRAM,rbss=COMRAM,rbit=COMRAM "
         "-pfarbss=FARRAM,fardata=FARRAM,nvFARRAM=FARRAM -pintsave_regs=BIGRAM,bigbss=BIGRAM,bigdata=BIGRAM "
         "-pbss=RAM -pidata=CODE,irdata=CODE,ibigdata=CODE,ifardata=CODE"},
        // The J-series device keeps its flash buffer below the top of program memory.
        {"18w87j5", 0x800, 2, "-pjflash_buffer=01F808h"},
    };
    for (const Case& c : cases) {
        ChildRun r = isolated([&] {
            // The case's words go in through the callback so that they are set before the model
            // and the family set-up read them.
            device(c.chip, [&](DriverState& d) { d.runtime = c.runtime, d.pragmaconfig = c.pragmaconfig; });
            std::printf("%s\n", prelink_options().c_str());
        });
        // The text of the case picks the kind of check. The J-series row names a single option and
        // is searched for; the other rows spell out the complete output and must match exactly,
        // order included.
        if (has(c.expected, "jflash"))
            EXPECT_TRUE(has(r.out, c.expected)) << r.out;
        else
            EXPECT_EQ(r.out, std::string(c.expected) + "\n") << c.chip;
    }
}

TEST(Link18, ResetVectorFollowsTheInterruptLevels) {
    // The startup written before the link decides where interrupt code goes:
    // the previous link's intcode and intcodelo sizes, or the vectored table.
    struct Case {
        // The codeoffset field is 0 for no offset. With 0x200 each address moves up by that much:
        // the vector to 0200h, intcode from 08h to 0208h and intcodelo from 018h to 0218h.
        const char* chip;
        // Bounds come in pairs, __L for the low end and __H for the high end. With 0x18 and 0x40
        // intcodelo has 0x28 bytes, so it gets its own address; without a size the psect just
        // follows the one before it.
        std::map<std::string, uint64_t> link;
        uint64_t codeoffset;
        const char* expected;
    } cases[] = {
        {"18w2410", {}, 0, "-preset_vec=00h,intcode,intcodelo,powerup,init"},
        {"18w2410",
         {{"__Lintcodelo", 0x18}, {"__Hintcodelo", 0x40}},
         0,
         "-preset_vec=00h,intcode,intcodelo=018h,powerup,init"},
        {"18w2410",
         {{"__Lintcode", 0x8}, {"__Hintcode", 0x10}},
         0,
         "-preset_vec=00h,intcode=08h,intcodelo,powerup,init"},
        {"18w2410",
         {{"__Hintcode", 0x10}, {"__Lintcode", 0x8}, {"__Lintcodelo", 0x18}, {"__Hintcodelo", 0x20}},
         0x200,
         "-preset_vec=0200h,intcode=0208h,intcodelo=0218h,powerup,init"},
        {"18w5640", {{"__Lintcode", 0x8}, {"__Hintcode", 0x10}}, 0, "-preset_vec=00h -ppowerup=CODE,init"},
        // A psect whose high bound lies below its low bound has no size.
        {"18w2410", {{"__Lintcode", 0x10}, {"__Hintcode", 0x8}}, 0, "-preset_vec=00h,intcode,intcodelo,powerup,init"},
    };
    for (const Case& c : cases) {
        ChildRun r = isolated([&] {
            // Replaces the whole map, so no symbol from another case remains when fake_link()
            // takes its snapshot.
            symbols() = c.link;
            device(c.chip, [](DriverState& d) { d.runtime = 0x800; });
            // An offset of 0 skips this step. For 0x200 the call yields the range 0 to 1FFh below
            // the offset, which is then reserved so that no code is placed there.
            if (c.codeoffset) {
                uint32_t lo = 0, hi = 0;
                if (zor18_codeOffset(drv().chip, c.codeoffset, &lo, &hi)) zor18_reserve_program(drv().chip, lo, hi);
            }
            // The startup is written for its effect on the run state, which the prelink options
            // read next, so it must come first. The text goes to /dev/null to keep the child's
            // output down to the option line.
            FILE* sink = std::fopen("/dev/null", "w");
            write_startup_text(sink, zor18_startup_facts(drv(), fake_link()));
            std::fclose(sink);
            std::printf("%s\n", prelink_options().c_str());
        });
        // The added spaces demand a complete option. Without the trailing one, "-preset_vec=00h"
        // would also match the longer form with intcode after it.
        EXPECT_TRUE(has(r.out, std::string(" ") + c.expected + " ")) << c.expected << "\n" << r.out;
    }
}

TEST(Link18, PlacementsTakenFromThePreviousLink) {
    struct Case {
        // A label that appears in failure messages and has no effect on the run.
        const char* what;
        // An address picks a bank by containment: 0x230 lies in 200h-2FFh, hence BANK2, while
        // 0x1230 lies in no bank and gives no -pdata. For parameters, ___rparam_used takes
        // precedence over ___param_bank.
        std::map<std::string, uint64_t> link;
        // A ccmode of 0x2 selects the former dialect, in which tovanabssec_ symbols count. An
        // errata word of 0x2000 is the resetram errata, which brings the warning about persistent
        // data.
        uint64_t ccmode, errata;
        // Substrings of the output that must or must not occur. An empty list checks nothing on
        // its side.
        std::vector<std::string> present, absent;
    } cases[] = {
        {"data in bank 2", {{"__Odata", 0x230}}, 0, 0, {"-pdata=BANK2 -pbss=RAM"}, {}},
        {"data outside the banks", {{"__Odata", 0x1230}}, 0, 0, {" -pbss=RAM"}, {"-pdata="}},
        {"parameters in a bank", {{"___param_bank", 3}}, 0, 0, {"-pparam3=BANK3"}, {"rparam"}},
        {"parameters in access RAM",
         {{"___rparam_used", 1}, {"___param_bank", 3}},
         0,
         0,
         {"-prparam=COMRAM"},
         {"-pparam3"}},
        {"absolute sections of the former dialect",
         {{"tovanabssec_mysec", 0x1200}, {"__Lmysec", 0x1200}, {"__Hmysec", 0x1210}, {"tovanabssec_gone", 0x80}},
         0x2,
         0,
         {"-pmysec=01200h"},
         {"-pgone"}},
        {"absolute sections only under the former dialect",
         {{"tovanabssec_mysec", 0x1200}, {"__Bmysec", 0}},
         0,
         0,
         {},
         {"-pmysec"}},
        {"persistent data with the resetram errata",
         {{"__Lnvram", 0x60}, {"__Hnvram", 0x64}, {"__Lnvbit", 0}, {"__Hnvbit", 1}},
         0,
         0x2000,
         {"persistent data may be corrupted during asynchronous reset (see errata)"},
         {}},
        {"no warning without persistent bits",
         {{"__Lnvram", 0x60}, {"__Hnvram", 0x64}},
         0,
         0x2000,
         {},
         {"persistent data"}},
    };
    for (const Case& c : cases) {
        ChildRun r = isolated([&] {
            // A tovanabssec_ symbol alone isn't enough. The section mysec also has bounds 1200h to
            // 1210h and is placed at 01200h; gone has no bounds and gets no option.
            symbols() = c.link;
            device("18w2410", [&](DriverState& d) { d.runtime = 0x800, d.ccmode = c.ccmode, d.errata = c.errata; });
            arglist* a = arglist_new(PASS_LINKER);
            // Unlike the prelink tests, this asks for the options of the final link. The warning
            // is searched for in the same captured output as the options printed below.
            zor18_final_link_options(drv(), fake_link(), a);
            std::printf("final: %s\n", words(a).c_str());
        });
        // The warning needs persistent bits as well as bytes. The bounds 0 and 1 of nvbit count as
        // present although the low one is 0; the last case leaves them out and expects silence.
        for (const std::string& p : c.present) EXPECT_TRUE(has(r.out, p)) << c.what << ": " << p << "\n" << r.out;
        for (const std::string& p : c.absent) EXPECT_FALSE(has(r.out, p)) << c.what << ": " << p << "\n" << r.out;
    }
}

TEST(Link18, ScriptSectionsArePlacedWhenThePrelinkHasThem) {
    ChildRun r = isolated([] {
        // Only mydata gets bounds, 300h to 310h. The section other has none in this link, so its
        // script entry must yield no option.
        symbols() = {{"__Lmydata", 0x300}, {"__Hmydata", 0x310}};
        device("18w2410", [](DriverState& d) { d.runtime = 0x800, d.ccmode = 0x2; });
        // Sections are registered after set-up and before the final link options are asked for,
        // since that call turns them into placements.
        zor18_add_script_section("mydata", "gpr3");
        zor18_add_script_section("other", "gpr4");
        zor18_add_script_section("mydata", "gpr5");  // the first region named stays
        arglist* a = arglist_new(PASS_LINKER);
        zor18_final_link_options(drv(), fake_link(), a);
        std::printf("%s\n", words(a).c_str());
    });
    // The spaces on both sides show that gpr3 is the complete region and that no second region was
    // appended to it.
    EXPECT_TRUE(has(r.out, " -pmydata=gpr3 ")) << r.out;
    EXPECT_FALSE(has(r.out, "-pother")) << r.out;
    EXPECT_FALSE(has(r.out, "gpr5")) << r.out;
}

TEST(Link18, StackRangeFromWhatThePrelinkLeftInTheBanks) {
    struct Case {
        const char* what;
        // Each entry is a class name with the first and last unused address, both inclusive. Only
        // BANKn classes count: in the first case RAM offers 512 bytes, yet the 256 bytes of BANK2
        // are chosen.
        std::vector<std::tuple<const char*, uint32_t, uint32_t>> unused;
        // On equal size the lower range wins whatever the order of entry: both hold 64 bytes and
        // 180h is taken although BANK2 is added first. Joined ranges count as one, so 1C0h-1FFh
        // and 200h-20Fh make 80 bytes.
        const char* options;  // after the second call; "" for none
        const char* stack_lines;
    } cases[] = {
        {"largest bank range",
         {{"BANK1", 0x100, 0x17F}, {"COMRAM", 0x0, 0x7F}, {"BANK2", 0x200, 0x2FF}, {"RAM", 0x100, 0x2FF}},
         "-ASTACK=0200h-02FFh -pstack=STACK",
         "\tstacklo\tequ\t0200h\n\tstackhi\tequ\t02FFh\n"},
        {"the first of equal size",
         {{"BANK2", 0x240, 0x27F}, {"BANK1", 0x180, 0x1BF}},
         "-ASTACK=0180h-01BFh -pstack=STACK",
         "\tstacklo\tequ\t0180h\n\tstackhi\tequ\t01BFh\n"},
        {"adjacent bank ranges join",
         {{"BANK1", 0x1C0, 0x1FF}, {"BANK2", 0x200, 0x20F}},
         "-ASTACK=01C0h-020Fh -pstack=STACK",
         "\tstacklo\tequ\t01C0h\n"},
        {"nothing left in the banks", {{"COMRAM", 0x10, 0x7F}}, "", "\tstacklo\tequ\t0\n\tstackhi\tequ\t0\n"},
    };
    for (const Case& c : cases) {
        ChildRun r = isolated([&] {
            // With no symbols there are no absolute psects, so the second list holds the stack
            // options alone or nothing.
            symbols() = {};
            device("18w2410");
            // Stands in for what the prelink's map would report. The ranges must be recorded
            // before the second call below, which chooses from them.
            for (const auto& [cls, lo, hi] : c.unused) util_addUnusedRange(cls, lo, hi, 1);
            // Two separate lists show which call added what. The same function serves both links,
            // and it is the second call that yields the stack options.
            arglist* first = arglist_new(PASS_LINKER);
            zor18_absolute_psect_options(drv(), fake_link(), first);
            arglist* second = arglist_new(PASS_LINKER);
            zor18_absolute_psect_options(drv(), fake_link(), second);
            std::printf("first:%s\nsecond:%s\n", words(first).c_str(), words(second).c_str());
            // Written after both calls because stacklo and stackhi come from the range the second
            // call chose. With no range both are 0.
            write_startup_text(stdout, zor18_startup_facts(drv(), fake_link()));
        });
        EXPECT_TRUE(has(r.out, "first:\n")) << c.what << "\n" << r.out;  // the first link only notes itself
        // The closing newline makes this an exact check of the line, so the case with nothing left
        // fails if any option appears.
        EXPECT_TRUE(has(r.out, std::string("second:") + c.options + "\n")) << c.what << "\n" << r.out;
        EXPECT_TRUE(has(r.out, c.stack_lines)) << c.what << "\n" << r.out;
    }
}

TEST(Link18, SoftwareStackIsLoadedFromTheChosenRange) {
    ChildRun r = isolated([] {
        symbols() = {};
        // The reentrant word is what differs from the test above: it makes the startup reserve the
        // software stack and load its pointer.
        device("18w2410", [](DriverState& d) { d.reentrant = 1; });
        util_addUnusedRange("BANK2", 0x200, 0x2FF, 1);
        arglist* a = arglist_new(PASS_LINKER);
        // Both calls may share one list because the options aren't examined here. The second call
        // is still needed, since it is the one that picks the range.
        zor18_absolute_psect_options(drv(), fake_link(), a);
        zor18_absolute_psect_options(drv(), fake_link(), a);
        write_startup_text(stdout, zor18_startup_facts(drv(), fake_link()));
    });
    // The size is the length of the chosen range, 2FFh - 200h + 1 = 256, and the pointer is loaded
    // with its low end, 200h, written in decimal as 512.
    EXPECT_TRUE(has(r.out, "___sp:\n\nds 256\n\n___inthi_sp:\n")) << r.out;
    EXPECT_TRUE(has(r.out, "start:\n\tlfsr\t1,512\n")) << r.out;
}

TEST(Link18, AbsolutePsectsFromTheirSymbols) {
    ChildRun r = isolated([] {
        // The suffix decides the psect: _isr_absaddr loses _absaddr and becomes _isr_text, and
        // _table_absconstaddr becomes _table_const. A bare _absaddr has no name left, and
        // _absaddrs isn't the suffix, so neither gives an option.
        symbols() = {{"_isr_absaddr", 0x800},
                     {"_table_absconstaddr", 0x1F00},
                     {"_absaddr", 0x10},
                     {"_x_absaddrs", 0x20},
                     {"plain", 0x30}};
        device("18w2410");
        arglist* a = arglist_new(PASS_LINKER);
        zor18_absolute_psect_options(drv(), fake_link(), a);
        // The list is shared by both calls, and the exact comparison below expects one option per
        // psect. The two calls together must therefore not add a psect twice.
        zor18_absolute_psect_options(drv(), fake_link(), a);
        std::printf("%s\n", words(a).c_str());
    });
    // No unused range was recorded, so no stack option may appear either. The order is that of the
    // sorted symbol names.
    EXPECT_EQ(r.out, "-p_isr_text=800h -p_table_const=1F00h\n");
}

TEST(Link18, StartupTextFromTheRunState) {
    struct Case {
        const char* chip;
        // Bounds 20h and 30h give powerup a size, so the startup jumps to it. In the last case
        // intcode has a size, and the startup jumps to start instead of reporting that there is no
        // interrupt routine.
        std::map<std::string, uint64_t> link;
        // The __accesstop value is one past the access RAM: 128 on the 18w2410, whose COMRAM ends
        // at 7Fh, and 96 on the J-series device. That device also gets a flash buffer psect and no
        // eeprom_data.
        std::vector<std::string> present, absent;
    } cases[] = {
        {"18w87j5",
         {},
         {"\tpsect\tjflash_buffer,class=CODE,space=0,noexec\n", "\tpsect\tsmallconst\n\tGLOBAL\t__smallconst\n",
          "\tpsect\tmediumconst\n", "__accesstop EQU 96\n"},
         {"eeprom_data"}},
        {"18w2410",
         {{"__Lpowerup", 0x20}, {"__Hpowerup", 0x30}},
         {"; Power-up routine detected", "\tgoto\tpowerup\n", "\tpsect\teeprom_data,class=EEDATA",
          "__accesstop EQU 128\n"},
         {"jflash_buffer", "No powerup routine"}},
        {"18w2410",
         {{"__Lintcode", 0x8}, {"__Hintcode", 0x18}},
         {"\tglobal start\n\n; jump to start\n\tgoto start\n"},
         {"No interrupt routine"}},
    };
    for (const Case& c : cases) {
        ChildRun r = isolated([&] {
            symbols() = c.link;
            // No words are passed, so the defaults of device() hold and the differences come from
            // the chip and the symbols alone.
            device(c.chip);
            write_startup_text(stdout, zor18_startup_facts(drv(), fake_link()));
        });
        for (const std::string& p : c.present) EXPECT_TRUE(has(r.out, p)) << c.chip << ": " << p << "\n" << r.out;
        for (const std::string& p : c.absent) EXPECT_FALSE(has(r.out, p)) << c.chip << ": " << p << "\n" << r.out;
    }
}
