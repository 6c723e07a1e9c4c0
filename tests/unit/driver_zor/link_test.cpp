// The 10/12/14/16-family link-side options: linker class and placement
// options per device kind, the software-stack range taken from the
// prelink's unused ranges, absolute psects, the HEX fill and merge options,
// configuration words, library names, metadata flags, runtime sources, the
// psect catalogue and the code generator's device words.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>

#include "arglist.h"
#include "chipinfo.h"
#include "config.h"
#include "drvstate.h"
#include "family.h"
#include "llist.h"
#include "memclass.h"
#include "metadata.h"
#include "qvt/pro/chip.h"
#include "reg.h"
#include "strcache.h"
#include "support.h"
#include "util.h"
#include "zor_link.h"
#include "zor_memory.h"
#include "zor_passes.h"
#include "zor_startup.h"

namespace {
// Joins the entries' text in list order with single spaces. An empty list gives an empty string,
// so the tests can compare whole option lines, order included.
std::string words(arglist* a) {
    std::string s;
    for (llist_node* n = llist_head(a->entries); n; n = llist_next(n))
        s += std::string(s.empty() ? "" : " ") + static_cast<arglist_entry*>(llist_value(n))->text;
    return s;
}

// The record is a local that ends with this function, so callers must keep the returned pointer
// and not the record's address. The name also serves as the description.
MemorySpace* space(DriverState& d, const char* name, uint32_t number, uint32_t flags) {
    MemorySpace rec{};
    rec.ms_name = cache_string(name);
    rec.ms_number = number;
    rec.ms_description = cache_string(name);
    rec.ms_unit = MEM_UNIT_BYTE;
    rec.ms_flags = flags;
    return add_memory_space(&d.spaces, &rec);
}

// The driver's state for `device` after the set-up steps on memory: the
// shared option defaults that matter here, the family's classes, common
// RAM, configuration words and ID locations, SFR classes.
DriverState& set_up(const char* device) {
    // Starts from an empty space list, so a second call in the same child does not see the
    // previous device's spaces. The pointers to the code and data spaces are stored because the
    // later steps look up and change classes through them.
    drv_makeLists();
    use_staged_data();
    DriverState& d = drv();
    d.spaces = nullptr;
    d.code_space = space(d, "code", 0, 0);
    d.data_space = space(d, "data", 1, 1);
    space(d, "eedata", 3, 0);
    d.chip = chipinfo_readChip(cache_pathJoin(reg_instdir(REG_DAT), "ini"), device);
    // The negative number is sign-extended to 64 bits; its low half is FF09FA1F. Bit 0x800 is
    // therefore set, while 0x20000, 0x40000, 0x100000 and 0x200000 are clear. Tests that depend on
    // one of these bits switch it themselves.
    d.runtime = uint64_t(int64_t(-16123361));
    d.pragmaconfig = 2;
    d.debugger = 1;
    d.double_ = 1;
    d.float_ = 1;
    d.std_ = 1;
    // Both resets come before the device's classes are built, so that ranges or a chosen stack
    // from an earlier device in this process cannot carry over.
    zor_memoryReset();
    zor_linkReset();
    // The classes are built from the chip first, because carving common RAM out takes bytes away
    // from ranges that must already exist.
    zor_classesFromChip(d);
    zor_carveCommon(d);
    zor_configAndIdloc(d);
    zor_sfrClasses(d);
    return d;
}

// Runs `body` in a child; its output is what it printed.
ChildRun child(const std::function<void()>& body) { return isolated(body); }

// Returns the text from the first match to the end. A missing match gives an empty string and no
// exception from substr, so the caller's comparison fails in the normal way.
std::string after(const std::string& text, const std::string& from) {
    const size_t at = text.find(from);
    return at == std::string::npos ? std::string() : text.substr(at);
}
}  // namespace

// The wanted text is searched for inside the full option line, so the class definitions printed
// before it are left open. Within the text itself, order and spacing count, and a row that ends in
// "-k" pins the tail of the psect placements.
TEST(ZorLink, ClassOptionsPerDeviceKind) {
    struct Case {
        const char* device;
        bool interrupt;
        const char* wanted;  // the options from the configuration class on
    } cases[] = {
        // mid-range with EEPROM: no OSCCAL address, so no calibration word
        {"16w724", false,
         "-ACONFIG=02007h-02007h -DCONFIG=2 -AIDLOC=02000h-02003h -DIDLOC=2 -AEEDATA=00h-0FFh/02100h "
         "-peeprom_data=EEDATA -DEEDATA=2 -DCODE=2 -DSTRCODE=2 -DSTRING=2 -DCONST=2 -DENTRY=2 "
         "-preset_vec=00h,intentry,init,end_init -ppowerup=CODE -pcinit=CODE -pfunctab=ENTRY -k"},
        // an interrupt places intentry four words after the reset vector
        {"16w724", true, "-preset_vec=00h,intentry=04h,init,end_init -ppowerup=CODE"},
        // mid-range with an OSCCAL address read by RETLW: the top word of the last 256
        {"12w640", false, "-pfunctab=ENTRY -posccal=07FFh -k"},
        // baseline: the reset vector at the top of program memory, strings out of STRING
        {"12w310", false,
         "-preset_vec=03ffh,reset_wrap=0h,init,end_init,cinit,clrtext -ppowerup=CODE -pfunctab=ENTRY "
         "-pstrings=-STRING -k"},
        {"12w621", true, "-preset_vec=07ffh,reset_wrap=0h,intentry=04h,init,end_init,cinit,clrtext"},
        {"12w621", false, "-preset_vec=07ffh,reset_wrap=0h,intentry,init,end_init,cinit,clrtext"},
        {"16w1330", false, "-preset_vec=00h,intentry,init,end_init -ppowerup=CODE -pcinit=CODE"},
    };
    // Columns are the device, whether the program has an interrupt function, and the expected run
    // of options. The two 12w621 rows differ just in that flag: with it intentry gets the fixed
    // address 04h, without it intentry simply follows reset_wrap.
    for (const Case& c : cases) {
        // One child per row keeps the process-wide driver state of one device away from the next.
        // The lambda may capture by reference because the child has finished when the call
        // returns.
        ChildRun r = child([&] {
            DriverState& d = set_up(c.device);
            arglist* a = arglist_new(PASS_LINKER);
            zor_linkerClassOptions(d, a, c.interrupt);
            std::printf("%s\n", words(a).c_str());
            // the baseline reset word is reserved in program memory
            std::printf("code %s\n", class_range_text(find_class(d.code_space, "CODE"), "", nullptr));
        });
        // ASSERT ends the whole test when a child fails, since its output would then mean nothing.
        // The EXPECT below it lets the remaining rows run after a mismatch.
        ASSERT_EQ(r.status, 0) << r.out;
        EXPECT_NE(r.out.find(c.wanted), std::string::npos) << c.device << ":\n" << r.out;
    }
    // Runs the baseline device twice in one child, with and without bit 0x800 of the runtime word,
    // and prints the CODE ranges in between.
    ChildRun r = child([] {
        DriverState& d = set_up("12w310");
        arglist* a = arglist_new(PASS_LINKER);
        zor_linkerClassOptions(d, a, false);
        std::printf("code %s\n", class_range_text(find_class(d.code_space, "CODE"), "", nullptr));
        // without clink nothing after the class definitions
        d.runtime &= ~uint64_t(0x800);
        // A new list is needed here: the first one already holds the options of the earlier call,
        // and appending would hide what this call leaves out.
        arglist* b = arglist_new(PASS_LINKER);
        zor_linkerClassOptions(d, b, false);
        std::printf("%s\n", words(b).c_str());
    });
    ASSERT_EQ(r.status, 0) << r.out;
    // Two pages of 0x200 words would end at 03FFh. The last word holds the reset vector, as
    // -preset_vec=03ffh shows, so the second range stops at 03FEh.
    EXPECT_NE(r.out.find("code CODE=00h-01FFh,0200h-03FEh\n"), std::string::npos) << r.out;
    // The newline directly after -DENTRY=2 is the point: no -p placement and no -k may follow it.
    // The first option list is never printed, so this can match the second one alone.
    EXPECT_NE(r.out.find("-DENTRY=2\n"), std::string::npos) << r.out;
}

// Plays through both links. The call without a symbol vector stands for the prelink and must add
// nothing; the call with one stands for the final link and writes the stack class, the stack psect
// and the absolute psects.
TEST(ZorLink, StackRangeFromThePrelink) {
    ChildRun r = child([] {
        DriverState& d = set_up("16w1330");
        arglist* first = arglist_new(PASS_LINKER);
        // In linear addresses (80 bytes of each bank from 0x2000 on):
        util_addUnusedRange("BANK0", 0x20, 0x6F, 1);    // 2000-204F, 80 bytes: the first of the largest
        // Bank 1, offset 30h: 0x2000 + 1 * 0x50 + (0x30 - 0x20) = 0x2060. With 16 bytes it is too
        // small to be chosen.
        util_addUnusedRange("BANK1", 0xB0, 0xBF, 1);    // 2060-206F
        // Equal in size to the BANK0 range, so it checks that a tie goes to the range reported
        // first and not to the last one seen.
        util_addUnusedRange("BANK2", 0x120, 0x16F, 1);  // 20A0-20EF, 80 bytes as well
        util_addUnusedRange("RAM", 0x1A0, 0x1EF, 1);    // not a bank class
        // Offsets 70h-7Fh lie above 6Fh, the last offset of a bank that the linear view covers, so
        // this range has no linear address to offer.
        util_addUnusedRange("BANK0", 0x70, 0x7F, 1);    // common RAM: skipped
        zor_absolutePsectOptions(d, first, nullptr);
        std::printf("prelink [%s]\n", words(first).c_str());
        Vector* symbols = vec_new();
        // The first symbol should yield a psect placement at its value; the second lacks the
        // suffix and should yield nothing. The vector receives the addresses of these locals, so
        // they must outlive the final call.
        LinkSymbol s1{"_foo_absaddr", 0x1A0}, s2{"_bar", 0x10};
        vec_add(symbols, &s1);
        vec_add(symbols, &s2);
        arglist* final_link = arglist_new(PASS_LINKER);
        zor_absolutePsectOptions(d, final_link, symbols);
        std::printf("final [%s]\n", words(final_link).c_str());
        // The chosen range also stays in the link state, where it can be read after the options
        // are written. Both ends are inclusive: 0x2000 + 80 - 1 = 0x204F.
        std::printf("range %d %X-%X\n", int(zor_link().has_stack_range), zor_link().stack_lo, zor_link().stack_hi);
    });
    ASSERT_EQ(r.status, 0) << r.out;
    EXPECT_NE(r.out.find("prelink []\n"), std::string::npos) << r.out;
    // The brackets close the list on both sides, so an extra option, for instance one for _bar,
    // would break the match.
    EXPECT_NE(r.out.find("final [-ASTACK=02000h-0204Fh -pstack=STACK -p_foo_text=1A0h]\n"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("range 1 2000-204F\n"), std::string::npos) << r.out;
}

// No unused range is reported here at all. The list must stay empty and the flag must stay 0, also
// after a repeated call, so nothing may be made up from the device's RAM size.
TEST(ZorLink, NoStackRangeWhenNothingIsFree) {
    ChildRun r = child([] {
        DriverState& d = set_up("16w1330");
        arglist* a = arglist_new(PASS_LINKER);
        zor_absolutePsectOptions(d, a, nullptr);
        zor_absolutePsectOptions(d, a, nullptr);
        std::printf("[%s] %d\n", words(a).c_str(), int(zor_link().has_stack_range));
    });
    ASSERT_EQ(r.status, 0) << r.out;
    EXPECT_EQ(r.out, "[] 0\n");
}

// A name qualifies when the part from its last "_" on is exactly "_absaddr" and something stands
// before it. That front part gets "_text" appended, so "_foo" becomes the psect "_foo_text". The
// address is written in hex without padding, followed by "h".
TEST(ZorLink, AbsaddrSymbols) {
    struct Case {
        const char* name;
        const char* wanted;  // null: not an absolute-address symbol
    } cases[] = {
        {"_foo_absaddr", "-p_foo_text=1A0h"},
        {"a_absaddr", "-pa_text=1A0h"},
        {"_absaddr", nullptr},  // no psect name before it
        {"_foo_absaddrx", nullptr},
        {"_foo_absaddr_x", nullptr},  // from the last "_" on it is "_x"
        {"_fooabsaddr", nullptr},
    };
    // The function takes just a name and a value and needs no driver state, so the rows run in the
    // test process itself.
    for (const Case& c : cases) {
        const char* got = zor_absaddrOption(c.name, 0x1A0);
        if (!c.wanted) {
            EXPECT_EQ(got, nullptr) << c.name;
        } else {
            ASSERT_NE(got, nullptr) << c.name;
            EXPECT_STREQ(got, c.wanted);
        }
    }
}

// Checks two option lists that share one fill value. Flag 0x20 asks for the burnix fill; the
// mergula fill additionally needs runtime bit 0x40000 and appears just for the default value, not
// when the user gave a text of his own. The burnix number has five hex digits, so 0xFFF becomes
// 00FFF.
TEST(ZorLink, HexFillAndMergeOptions) {
    struct Case {
        const char* device;
        const char* fill;
        uint32_t flags;
        uint64_t runtime_extra;
        const char* burnix;
        const char* mergula;
    } cases[] = {
        {"16w724", nullptr, 0x20, 0, "-F03FFFh", ""},
        {"12w310", nullptr, 0x20, 0, "-F00FFFh", ""},
        {"16w724", nullptr, 0x01, 0, "", ""},  // not asked for
        {"16w724", "OFF", 0x20, 0, "", ""},
        // the text before "@", written as the number burnix reads
        {"16w724", "0x1234@0x100:0x1FF", 0x20, 0, "-F01234h", ""},
        {"16w724", "3FFF", 0x20, 0, "-F03FFFh", ""},
        // baseline, OSCCAL read by RETLW, download: fill up to below the calibration word
        {"12w310", nullptr, 0x20, 0x40000, "-F00FFFh", "-FILL=0x0FFF@0:0x3FE,data"},
        {"16w724", nullptr, 0x20, 0x40000, "-F03FFFh", "-FILL=0x3FFF@0:0xFFF,data"},
        {"16w724", "0x1234", 0x20, 0x40000, "-F01234h", ""},
    };
    for (const Case& c : cases) {
        ChildRun r = child([&] {
            DriverState& d = set_up(c.device);
            d.fill_text = c.fill;
            // OR keeps the defaults of set_up; bit 0x40000 is clear there, so a row with 0 really
            // runs without it.
            d.runtime |= c.runtime_extra;
            arglist* b = arglist_new(PASS_BURNIX);
            zor_hexFillOption(d, b, c.flags);
            arglist* m = arglist_new(PASS_MERGULA);
            zor_hexFinishOptions(d, m);
            // The bar keeps the two lists apart. "-F03FFFh|" then says that burnix got a fill and
            // mergula got nothing, and a lone "|" says that both are empty.
            std::printf("%s|%s", words(b).c_str(), words(m).c_str());
        });
        ASSERT_EQ(r.status, 0) << r.out;
        // The whole output is compared, so an unexpected option fails too. The row with 12w310 and
        // bit 0x40000 stops its range at 0x3FE, one below the top word 0x3FF, while 16w724 fills
        // both pages up to 0xFFF.
        EXPECT_EQ(r.out, std::string(c.burnix) + "|" + c.mergula) << c.device << " " << (c.fill ? c.fill : "-");
    }
    // A mid-range device without CONFIG and IDLOC keys: both break addresses.
    ChildRun r = child([] {
        DriverState& d = set_up("16w724");
        // set_up has already processed the chip with these ranges present. They are cleared
        // afterwards, and the reset and the second zor_configAndIdloc below are needed so that the
        // module sees a device without them.
        d.chip->c_chip.zor1x.config = AddrRange{};
        d.chip->c_chip.zor1x.idloc = AddrRange{};
        zor_memoryReset();
        zor_configAndIdloc(d);
        arglist* m = arglist_new(PASS_MERGULA);
        zor_hexFinishOptions(d, m);
        std::printf("%s", words(m).c_str());
    });
    ASSERT_EQ(r.status, 0) << r.out;
    // The addresses are the same ones that 16w724 normally takes from its keys: 2000h for the ID
    // locations and 2007h for the configuration word. They are printed in hex without prefix, ID
    // locations first.
    EXPECT_EQ(r.out, "-break=2000 -break=2007");
}

// The fill value is a program word with all bits set: 12 bits give 0x0FFF, 14 bits give 0x3FFF.
// The checksum number is shared by the three 12-bit kinds, but differs between ARCH_ZOR14 and the
// two kinds derived from it.
TEST(ZorLink, FamilyWordsByKind) {
    struct Case {
        uint32_t arch;
        uint32_t checksum;
        const char* fill;
    } cases[] = {
        {ARCH_ZOR12, 8, "0x0FFF"},    {ARCH_ZOR12E, 8, "0x0FFF"}, {ARCH_ZOR12IE, 8, "0x0FFF"},
        {ARCH_ZOR14, 0x34, "0x3FFF"}, {ARCH_ZOR14E, 0, "0x3FFF"}, {ARCH_ZOR14EX, 0, "0x3FFF"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(zor_checksumAlgorithm(c.arch), c.checksum) << c.arch;
        EXPECT_STREQ(zor_defaultFillValue(c.arch), c.fill) << c.arch;
    }
    struct Debug {
        uint64_t bit;
        const char* wanted;
    } debug[] = {
        {0x4000, "--dwarf-addr-size=2 --eeprom-spaces=3"},
        {0x1000, "-k --eeprom-spaces=3"},
        {0x400, "--eeprom-spaces=3"},
    };
    // No device is set up, because the options follow from the format bit alone. Bit 0x4000 adds
    // the address size and 0x1000 adds -k, while the eeprom option comes last in every row.
    ChildRun r = child([&] {
        for (const Debug& g : debug) {
            arglist* a = arglist_new(PASS_TRAVON);
            zor_debugFormatOptions(a, g.bit);
            std::printf("%s\n", words(a).c_str());
        }
    });
    ASSERT_EQ(r.status, 0) << r.out;
    EXPECT_EQ(r.out, std::string(debug[0].wanted) + "\n" + debug[1].wanted + "\n" + debug[2].wanted + "\n");
}

// The function finds the section from the address and writes an offset within it: 0x2007 is the
// start of config, giving org 0x0, and 0x2002 lies two words into idloc, giving org 0x2. Address
// 0x100 belongs to neither, so it returns 0 and writes nothing.
TEST(ZorLink, ConfigurationWords) {
    ChildRun r = child([] {
        DriverState& d = set_up("16w724");
        // The call is an argument of printf and so runs first. That is why the psect text stands
        // before its result "1" in the expected output, although both go to stdout.
        std::printf("%d\n", int(zor_writeConfigWord(stdout, d, 0x2007, 0x3F72)));
        std::printf("%d\n", int(zor_writeConfigWord(stdout, d, 0x2002, 0x7F)));
        std::printf("%d\n", int(zor_writeConfigWord(stdout, d, 0x100, 0x1)));
    });
    ASSERT_EQ(r.status, 0) << r.out;
    EXPECT_EQ(r.out, "\tpsect\tconfig\n\t\torg 0x0\n\t\tdw 0x3F72\n1\n"
                     "\tpsect\tidloc\n\t\torg 0x2\n\t\tdw 0x7F\n1\n"
                     "0\n");
}

// A double_ of 2 selects the "d" prefix and the d32 suffix, and 1 selects "-" and d24. Bit 0x20000
// of opt turns the ending sz into sp. For a library that is not one of the driver's own, such as
// "mine", both functions give the same name.
TEST(ZorLink, LibraryNames) {
    struct Case {
        uint64_t double_, opt, std_;
        uint32_t local;
        const char* name;
        const char* link;     // link_library_name
        const char* library;  // library_name
    } cases[] = {
        {2, 0x20000, 1, 0, "zor-stdlib", "obzor-dzor-stdlib", "zor-stdlib-d32-sp"},
        {1, 0, 1, 0, "zor-intlib", "obzor--zor-intlib", "zor-intlib-d24-sz"},
        {2, 0, 1, 0, "mine", "obzor-dmine", "obzor-dmine"},
        {1, 0, 1, 0, "mine", "obzor--mine", "obzor--mine"},
        // local optimisation under C90 makes doubles 32 bits first
        {1, 0x200000, 1, 0, "zor-stdlib", "obzor-dzor-stdlib", "zor-stdlib-d32-sz"},
        {1, 0, 1, 1, "mine", "obzor-dmine", "obzor-dmine"},
        {1, 0x200000, 2, 0, "mine", "obzor--mine", "obzor--mine"},
    };
    for (const Case& c : cases) {
        ChildRun r = child([&] {
            DriverState& d = set_up("16w724");
            d.double_ = c.double_;
            d.opt = c.opt;
            d.std_ = c.std_;
            d.local_opt = c.local;
            std::printf("%s ", zor_linkLibraryName(d, c.name));
            // The first call can raise d.double_ from 1 to 2 under the C90 rule. Restoring it
            // makes the second call apply the rule by itself, as the row with 0x200000 and
            // zor-stdlib requires.
            d.double_ = c.double_;
            std::printf("%s", zor_libraryName(d, c.name));
        });
        ASSERT_EQ(r.status, 0) << r.out;
        EXPECT_EQ(r.out, std::string(c.link) + " " + c.library) << c.name;
    }
}

// One child covers the chain from metadata to sources: attributes set or clear runtime bits, the
// bits reserve a byte of RAM, and bits and attributes together choose the runtime files.
TEST(ZorLink, MetadataFlagsAndRuntimeSources) {
    ChildRun r = child([] {
        DriverState& d = set_up("16w1330");
        d.metadata = md_new();
        md_setGenAttr(d.metadata, "any_resetbits___", 1);
        md_setGenAttr(d.metadata, "any_stackcall___", 0);
        md_setGenAttr(d.metadata, "any_eeprom_read___", 1);
        // Bit 0x100000 is clear by default, so it is set here first. Otherwise the attribute value
        // 0 could not be seen to clear it.
        d.runtime |= 0x100000;
        zor_readMetadataFlags(d);
        std::printf("resetbits %d at %lX\n", int((d.runtime & 0x20000) != 0),
                    static_cast<unsigned long>(zor_mem().resetbits_addr));
        std::printf("stackcall %d\n", int((d.runtime & 0x100000) != 0));
        std::printf("RAM %s\n", class_range_text(find_class(d.data_space, "RAM"), "", nullptr));
        zor_readMetadataFlags(d);  // the byte is taken once
        std::printf("RAM %s\n", class_range_text(find_class(d.data_space, "RAM"), "", nullptr));
        // The source directory must be set before zor_runtimeSources runs, since the expected
        // paths start with it. zor_runtimeSourceNames further down returns names without that
        // directory.
        reg_set_path(REG_SRC, (std::string(QV_STAGE) + "/zor").c_str());
        // The two phases give separate lists. The EEPROM read routine belongs to phase 1, apart
        // from the two files of phase 0, and the phase number printed in front shows which list a
        // file came from.
        for (int phase : {0, 1}) {
            Vector* v = zor_runtimeSources(d, phase);
            for (uint32_t i = 0; i < vec_size(v); i++)
                std::printf("%d %s\n", phase, static_cast<RuntimeSource*>(vec_elementAt(v, i))->path);
        }
        // Selects another debugger, which adds the two files under zor/fulvor to the phase 0
        // names, sorted in between the existing ones.
        d.debugger = 64;
        Vector* v = zor_runtimeSourceNames(d, 0);
        for (uint32_t i = 0; i < vec_size(v); i++)
            std::printf("fulvor %s\n", static_cast<RuntimeSource*>(vec_elementAt(v, i))->path);
    });
    ASSERT_EQ(r.status, 0) << r.out;
    EXPECT_NE(r.out.find("resetbits 1 at 20\n"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("stackcall 0\n"), std::string::npos) << r.out;
    // the lowest free byte of bank 0 leaves RAM, and only once
    const std::string ram = after(r.out, "RAM ");
    // Keeps the newline, so that the length of this string is exactly where the second RAM line
    // starts. If no RAM line was printed, npos + 1 wraps to 0 and the string is empty.
    const std::string first = ram.substr(0, ram.find('\n') + 1);
    // The 22 characters end after the start of the second range: bank 0 now begins at 21h because
    // 20h was taken, and bank 1 still begins at 0A0h.
    EXPECT_EQ(first.substr(0, 22), "RAM RAM=021h-06Fh,0A0h") << r.out;
    // Compares the second line with the first. Had the repeated call reserved another byte, it
    // would begin at 022h.
    EXPECT_EQ(ram.substr(first.size(), first.size()), first) << r.out;
    const std::string src = std::string(QV_STAGE) + "/zor/sources/";
    // Searching for one joined string also fixes the order and shows that no other file stands
    // between these three.
    EXPECT_NE(
        r.out.find("0 " + src + "zor/__eeprom.c\n0 " + src + "zor/compiler_support.c\n1 " + src + "zor/__eeread.c\n"),
        std::string::npos)
        << r.out;
    EXPECT_NE(r.out.find("fulvor zor/__eeprom.c\nfulvor zor/fulvor/__dc16.c\nfulvor zor/fulvor/__spi16.c\n"
                         "fulvor zor/compiler_support.c\n"),
              std::string::npos)
        << r.out;
}

// An 'E' row with a non-zero mask applies on the device with EEPROM, and one with 0 applies on the
// device without, so the two results swap between the devices. The 'C' row applies on 16w724 with
// a mask of 0.
TEST(ZorLink, BuiltinRowsAndObjectRanges) {
    ChildRun r = child([] {
        DriverState& d = set_up("16w724");
        std::printf("%d%d%d ", int(zor_builtinApplies(d, 'E', 0x4000002)), int(zor_builtinApplies(d, 'E', 0)),
                    int(zor_builtinApplies(d, 'C', 0)));
        // Both references come from drv(), so everything about the first device must be printed
        // before this call refills the state.
        DriverState& b = set_up("12w310");  // no EEPROM
        std::printf("%d%d ", int(zor_builtinApplies(b, 'E', 0x4000002)), int(zor_builtinApplies(b, 'E', 0)));
        // The arguments are a start and a length: 0x10 and 2 take out 10h-11h, which splits RAM
        // into 07h-0Fh and 012h-01Bh. The result is 1 for the data class and 0 for CODE and for
        // the unknown class name.
        std::printf("%d%d%d ", zor_reserveObjectRange(b, "CODE", 0, 4), zor_reserveObjectRange(b, "NONE", 0, 4),
                    zor_reserveObjectRange(b, "BANK0", 0x10, 2));
        std::printf("%s", class_range_text(find_class(b.data_space, "RAM"), "", nullptr));
    });
    ASSERT_EQ(r.status, 0) << r.out;
    // an absolute object range in data memory is taken from every class of the space
    EXPECT_EQ(r.out, "101 01 001 RAM=07h-0Fh,012h-01Bh,030h-03Bh") << r.out;
}

TEST(ZorLink, PsectCatalogueAndMemorySummary) {
    ChildRun r = child([] {
        // Both devices run in one child; this works because set_up clears the spaces and resets
        // the module before building the next set of classes.
        for (const char* device : {"16w724", "12w310"}) {
            DriverState& d = set_up(device);
            zor_declarePsects(d);
            for (const char* c : {"BANK0", "COMMON", "ENTRY", "STRING", "STACK", "EEDATA", "IDLOC"}) {
                // A class that is absent and one without psects print the same empty list, which
                // is what the baseline line "EEDATA:" expects.
                MemClass* k = find_class_any(d.spaces, c);
                std::printf("%s %s:", device, c);
                for (Psect* p = k ? k->mc_psects : nullptr; p; p = p->ps_next) std::printf(" %s", p->ps_name);
                std::printf("\n");
            }
            // This step removes classes from the data space, so the psects above are listed before
            // it. What is printed afterwards is what remains for the summary.
            zor_prepareMemorySummary(d);
            std::printf("%s left:", device);
            for (MemClass* k = d.data_space->ms_classes; k; k = k->mc_next) std::printf(" %s", k->mc_name);
            std::printf("\n");
        }
    });
    ASSERT_EQ(r.status, 0) << r.out;
    // The newline at the end closes the list, so a further psect would fail as well as a changed
    // order.
    EXPECT_NE(r.out.find("16w724 BANK0: cstackBANK0 bssBANK0 dataBANK0 dataBANK0l dataBANK0h nvBANK0 bitbssBANK0 "
                         "bitnvBANK0\n"),
              std::string::npos)
        << r.out;
    EXPECT_NE(r.out.find("16w724 ENTRY: functab\n16w724 STRING: strings\n16w724 STACK: stack\n"
                         "16w724 EEDATA: eeprom_data\n16w724 IDLOC: idloc\n"),
              std::string::npos)
        << r.out;
    EXPECT_NE(r.out.find("12w310 ENTRY: functab init end_init strings12\n"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("12w310 EEDATA:\n"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("16w724 left: COMMON BANK0 BANK1 BANK2 BANK3 RAM ABS1\n"), std::string::npos) << r.out;
}

// A depth of 0 is replaced by the default of the kind, and a debugger then takes one level. The
// metadata keeps the full hardware size: 16w1330 with debugger 8 gets 16, stores 16 and leaves 15.
TEST(ZorLink, CodegenDeviceWords) {
    struct Case {
        const char* device;
        uint32_t depth;  // STACKDEPTH set before (0: the kind's default)
        uint64_t debugger;
        uint32_t after;   // STACKDEPTH afterwards
        uint32_t stored;  // hardware-stack size in the metadata
    } cases[] = {
        {"16w724", 8, 4, 7, 8},                             // a debugger takes one level
        {"16w724", 8, 1, 8, 8},    {"16w724", 0, 1, 8, 8},  // mid-range default
        {"10w102", 0, 1, 2, 2},                             // ZOR12
        {"12w416", 0, 1, 4, 4},                             // ZOR12E
        {"16w1330", 0, 8, 15, 16},
    };
    for (const Case& c : cases) {
        ChildRun r = child([&] {
            DriverState& d = set_up(c.device);
            d.metadata = md_new();
            // Overwrites the depth read from the chip, so the row alone decides whether a given
            // value or the default is used.
            d.chip->c_chip.stackdepth = c.depth;
            d.debugger = c.debugger;
            zor_codegen_device_words(d, zor_arch(d.chip));
            // Without protection against a repeat, the first row would drop from 8 to 7 and then
            // to 6.
            zor_codegen_device_words(d, zor_arch(d.chip));  // a second run changes nothing
            std::printf("%u %u %u", d.chip->c_chip.stackdepth, md_getHwstkSize(d.metadata),
                        md_getDebuggerHwstk(d.metadata));
        });
        ASSERT_EQ(r.status, 0) << r.out;
        // The third number is the count of levels kept for the debugger. A debugger value of 1
        // takes none, the others in the table take one.
        EXPECT_EQ(r.out, std::to_string(c.after) + " " + std::to_string(c.stored) + " " + (c.debugger == 1 ? "0" : "1"))
            << c.device;
    }
    ChildRun r = child([] {
        DriverState& d = set_up("16w724");
        // This bit is clear by default and is needed for the text below to be read. The text is
        // taken as hex without a prefix, so "3c" becomes 0x3C.
        d.runtime |= 0x200000;
        d.oscval_text = "3c";
        zor_codegen_device_words(d, zor_arch(d.chip));
        std::printf("%X", zor_link().oscval);
    });
    ASSERT_EQ(r.status, 0) << r.out;
    EXPECT_EQ(r.out, "3C");
}

// The ranges are recorded before set_up and still count for the first device, but are gone after
// the second set_up. They therefore serve one device.
TEST(ZorMemory, DebuggerRangesKeptOutOfTheLink) {
    ChildRun r = child([] {
        zor_keepDebuggerRange(4, 0x6E, 0x6F);    // INDEL2RAM
        zor_keepDebuggerRange(5, 0xF00, 0xFFF);  // INDEL2ROM
        zor_keepDebuggerRange(6, 0x20, 0x21);    // INDEL3RAM: another debugger
        zor_keepDebuggerRange(0, 0x20, 0x6F);    // RAMBANK: not kept
        DriverState& d = set_up("16w724");
        // Debugger 4 takes the kinds 4 and 5. BANK0 loses 6Eh-6Fh and CODE loses 0F00h-0FFFh; had
        // kind 6 counted too, BANK0 would begin at 022h.
        d.debugger = 4;
        zor_reserveDebuggerMemory(d);
        std::printf("%s\n%s\n", class_range_text(find_class(d.data_space, "BANK0"), "", nullptr),
                    class_range_text(find_class(d.code_space, "CODE"), "", nullptr));
        // a device read afterwards has none of them
        DriverState& e = set_up("16w724");
        e.debugger = 4;
        zor_reserveDebuggerMemory(e);
        std::printf("%s\n", class_range_text(find_class(e.data_space, "BANK0"), "", nullptr));
    });
    ASSERT_EQ(r.status, 0) << r.out;
    EXPECT_EQ(r.out, "BANK0=020h-06Dh\nCODE=00h-07FFh,0800h-0EFFh\nBANK0=020h-06Fh\n");
}

// What the startup text allocates for the software stack is what the
// metadata records per interrupt level.
TEST(ZorStartup, StackSplitOfTheText) {
    // The range 0x2000 to 0x201F has 32 bytes. "auto" halves them with an interrupt and gives them
    // all to main without one, while "auto:8" leaves 32 - 8 = 24 for main. The last two rows show
    // that reentrant functions and a range are both required.
    struct Case {
        bool reentrant, interrupt, range;
        const char* sizes;
        bool allocated;
        int main, interrupt_bytes;
    } cases[] = {
        {true, true, true, "auto", true, 16, 16},
        {true, false, true, "auto", true, 32, 0},
        {true, true, true, "auto:8", true, 24, 8},
        {false, true, true, "auto", false, 0, 0},  // no reentrant functions: nothing allocated
        {true, true, false, "auto", false, 0, 0},  // no stack range chosen
    };
    for (const Case& c : cases) {
        ZorStartupFacts f;
        f.chip_name = "16W1330";
        f.arch = ARCH_ZOR14E;
        f.reentrant = c.reentrant;
        f.interrupt = c.interrupt;
        f.has_stack_range = c.range;
        f.stack_lo = 0x2000;
        f.stack_hi = 0x201F;
        f.stack_sizes = c.sizes;
        // The text itself goes to the null device, as the split returned by the same call is all
        // that is compared.
        std::FILE* sink = std::fopen("/dev/null", "w");
        ASSERT_NE(sink, nullptr);
        const ZorStackSplit s = zor_write_startup_text(sink, f);
        std::fclose(sink);
        EXPECT_EQ(s.allocated, c.allocated) << c.sizes;
        EXPECT_EQ(s.main, c.main) << c.sizes;
        EXPECT_EQ(s.interrupt, c.interrupt_bytes) << c.sizes;
    }
}
