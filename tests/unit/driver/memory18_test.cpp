// Classification of address ranges by the device region they lie in, on a
// staged 18-family device.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "chipinfo.h"
#include "family.h"
#include "memclass.h"
#include "memory_model.h"
#include "reg.h"
#include "strcache.h"
#include "support.h"
#include "arglist.h"
#include "drvstate.h"
#include "llist.h"
#include "util.h"
#include "zor18_memory.h"

namespace {
// Writes each piece as kind:first-last with a decimal kind and hexadecimal bounds. In the data
// space kind 1 is COMRAM, 2 the SFRs, and 10 plus n is bank n, so "11:100-17F " lies in bank 1.
std::string pieces(const std::vector<RangePiece>& v) {
    std::string s;
    for (const RangePiece& p : v) s += cache_sprintf("%u:%X-%X ", p.kind, p.first, p.last);
    return s;
}

// The range is inclusive at both ends. The saved flag decides whether the extent of program memory
// is made known before the range is classified.
ChildRun classify(int side, uint32_t first, uint32_t last, bool saved = false) {
    return isolated([=] {
        use_staged_data();
        ChipInfo* chip = chipinfo_readChip(cache_pathJoin(reg_instdir(REG_DAT), "ini"), "18w2410");
        // Has to come before the classification, which reads the saved range. Its end is the
        // chip's romtop, 3FFFh on this device.
        if (saved) zor18_saveProgramRange(0, chip->c_chip.romtop);
        // Set when part of the range lies in no region. That part has no piece of its own, so
        // without this flag its loss would go unseen.
        bool dropped = false;
        std::printf("%s", pieces(classify_range(chip, side, first, last, &dropped)).c_str());
        std::printf("dropped=%d\n", dropped ? 1 : 0);
    });
}
}  // namespace

TEST(Memory18, RangesByRegion) {
    struct Case {
        int side;
        // A range that crosses regions is cut at their borders: 40h-17Fh gives 40-7F in COMRAM,
        // 80-FF in bank 0 and 100-17F in bank 1. With a saved range, 3F00h-5FFFh keeps 3F00-3FFF
        // and drops the rest.
        uint32_t first, last;
        bool saved;
        const char* expected;
    } cases[] = {
        {SIDE_DATA, 0x0, 0x7F, false, "1:0-7F dropped=0\n"},
        {SIDE_DATA, 0x40, 0x17F, false, "1:40-7F 10:80-FF 11:100-17F dropped=0\n"},
        {SIDE_DATA, 0x280, 0x3FF, false, "12:280-2FF dropped=1\n"},  // the rest lies in no region
        {SIDE_DATA, 0xF80, 0xFFF, false, "2:F80-FFF dropped=0\n"},
        {SIDE_PROGRAM, 0x300000, 0x30000D, false, "5:300000-30000D dropped=0\n"},
        {SIDE_PROGRAM, 0x200000, 0x200007, false, "6:200000-200007 dropped=0\n"},
        {SIDE_PROGRAM, 0xF00000, 0xF000FF, false, "4:F00000-F000FF dropped=0\n"},
        {SIDE_PROGRAM, 0x3FFFFE, 0x3FFFFF, false, "9:3FFFFE-3FFFFF dropped=0\n"},
        // Without a saved program range all the rest counts as program memory.
        {SIDE_PROGRAM, 0x3F00, 0x5FFF, false, "3:3F00-5FFF dropped=0\n"},
        {SIDE_PROGRAM, 0x3F00, 0x5FFF, true, "3:3F00-3FFF dropped=1\n"},
        {SIDE_PROGRAM, 0x1FFFFF, 0x200001, false, "3:1FFFFF-1FFFFF 6:200000-200001 dropped=0\n"},
    };
    for (const Case& c : cases) {
        ChildRun r = classify(c.side, c.first, c.last, c.saved);
        EXPECT_EQ(r.out, c.expected) << std::hex << c.first << "-" << c.last;
    }
}

TEST(Memory18, OutOfBounds) {
    // The two sides differ in severity. An impossible RAM range ends the run with status 1, while
    // a ROM range gives a message and the run goes on to status 0.
    ChildRun data = classify(SIDE_DATA, 0xF000, 0xF0FF);
    EXPECT_EQ(data.status, 1);
    EXPECT_NE(data.out.find("(1054) additional RAM range out of bounds"), std::string::npos) << data.out;
    // The saved range is needed here: without it the address would count as program memory and
    // raise no message.
    ChildRun rom = classify(SIDE_PROGRAM, 0x500000, 0x500010, true);
    EXPECT_EQ(rom.status, 0);
    EXPECT_NE(rom.out.find("(1411) additional ROM range out of bounds"), std::string::npos) << rom.out;
}

namespace {
// Lists the addresses taken out of use, in the order of the class's own list. A class with none
// gives an empty string.
std::string used(const MemClass* k) {
    std::string s;
    for (const AddrRange* r = k->mc_used; r; r = r->next) s += cache_sprintf("%X-%X ", r->lo, r->hi);
    return s;
}
}  // namespace

// Psect bounds of an input object take their addresses out of use in every
// class of the space that holds the named class.
TEST(Memory18, ObjectRangesAreReserved) {
    // The head of the list starts out null and is updated through its address as spaces are added
    // and removed. The space numbers differ, 0 for code from the zero initialisation and 1 for
    // data.
    MemorySpace* spaces = nullptr;
    MemorySpace code_rec{}, data_rec{};
    code_rec.ms_name = cache_string("code");
    code_rec.ms_unit = MEM_UNIT_BYTE;
    data_rec.ms_name = cache_string("data");
    data_rec.ms_number = 1;
    data_rec.ms_unit = MEM_UNIT_BYTE;
    MemorySpace* code = add_memory_space(&spaces, &code_rec);
    MemorySpace* data = add_memory_space(&spaces, &data_rec);
    // CODE and CONST share a space so that the test can see a reservation reach both. RAM is in
    // the other space and must stay untouched by it.
    MemClass* k_code = add_class(code, "CODE", MEM_UNIT_BYTE, 0, 0, 0);
    MemClass* k_const = add_class(code, "CONST", MEM_UNIT_BYTE, 0, 0, 0);
    MemClass* k_ram = add_class(data, "RAM", MEM_UNIT_BYTE, 0, 0, 0);
    const struct {
        // The last two numbers are the start address and the length, so 0x100 with 0x10 reserves
        // 100h to 10Fh.
        ObjectRange range;
        // The result is 1 when the class was found, even if there was nothing to reserve, and 0
        // when the class is unknown or null.
        int result;
    } cases[] = {
        {{"text", "CONST", 0, 0x100, 0x10}, 1},
        {{"empty", "RAM", 0, 0x20, 0}, 1},       // nothing to reserve
        {{"lost", "NOSUCH", 0, 0x20, 4}, 0},
        {{"reloc", nullptr, 0, 0x20, 4}, 0},     // bounds without a class
        {{"huge", "RAM", 0, 0x1FFFFFFFFULL, 4}, 1},  // beyond any address: nothing
    };
    // All cases work on the same spaces, so the checks below see their combined effect.
    for (const auto& c : cases) EXPECT_EQ(zor18_reserve_object_range(spaces, &c.range), c.result) << c.range.name;
    EXPECT_EQ(used(k_code), "100-10F ");
    EXPECT_EQ(used(k_const), "100-10F ");
    // Two accepted cases name RAM, one with length 0 and one with an address wider than 32 bits.
    // Neither may leave a range behind.
    EXPECT_EQ(used(k_ram), "");
    // The classes are freed while their space still exists, and the space is unlinked afterwards.
    for (MemorySpace* s : {code, data}) {
        free_space_classes(s);
        remove_memory_space(&spaces, s);
    }
}

namespace {
// The classes of a staged device as the linker's -A options, space by space.
std::string class_options(const char* chip_name) {
    return isolated([=] {
        use_staged_data();
        drv_makeLists();
        ChipInfo* chip = chipinfo_readChip(cache_pathJoin(reg_instdir(REG_DAT), "ini"), chip_name);
        // The model hands back the list head with the code and data spaces. The loop follows the
        // list, so spaces such as config and idloc are printed as well.
        auto [spaces, code, data] = model_zor18(chip);
        for (MemorySpace* s = spaces; s; s = s->ms_next) {
            // A new list for each space keeps its classes on a line of their own.
            arglist* a = arglist_new(PASS_LINKER);
            add_class_options(s, a);
            std::printf("%s:", s->ms_name);
            for (llist_node* n = llist_head(a->entries); n; n = llist_next(n))
                std::printf(" %s", static_cast<arglist_entry*>(llist_value(n))->text);
            std::printf("\n");
        }
    }).out;
}
}  // namespace

TEST(Memory18, ClassesOfAStagedDevice) {
    // SMALLCONST is cut at every 256 bytes and RAM at every bank; the banks
    // of the device feed RAM, ABS1, BIGRAM and their own BANKn class.
    EXPECT_EQ(class_options("18w2410"),
              "code: -ACODE=00h-03FFFh -ACONST=00h-03FFFh -ASMALLCONST=00h-0FFhx64 -AMEDIUMCONST=00h-03FFFh\n"
              "data: -ACOMRAM=00h-07Fh -AABS1=00h-02FFh -ABIGRAM=00h-02FFh -ARAM=080h-0FFh,0100h-01FFhx2 "
              "-ABANK0=080h-0FFh -ABANK1=0100h-01FFh -ABANK2=0200h-02FFh -ASFR=0F80h-0FFFh\n"
              "config: -ACONFIG=0300000h-030000Dh\n"
              "idloc: -AIDLOC=0200000h-0200007h\n"
              "eedata: -AEEDATA=0F00000h-0F000FFh\n");
}

TEST(Memory18, EveryStagedDeviceHasItsClasses) {
    for (const char* chip : {"18w2410", "18w4622", "18w5640", "18w5680", "18w87j5"}) {
        const std::string out = class_options(chip);
        // These texts stop before the parts that vary with the device, such as the end of program
        // memory. They show that a class exists and, for some, that it starts at 0.
        for (const char* cls : {"code: -ACODE=00h-", " -ACOMRAM=00h-", " -ABANK0=", " -ASFR=", "config: -ACONFIG=0"})
            EXPECT_NE(out.find(cls), std::string::npos) << chip << ": " << cls << "\n" << out;
    }
}

namespace {
// Builds the model of `chip`, runs `edit`, and prints "CLASS avail | used" for `names`.
std::string after(const char* chip_name, const std::function<void(const ChipInfo*)>& edit,
                  const std::vector<const char*>& names) {
    // Anything the edit prints comes before the class lines, as the debugger test expects.
    return isolated([&] {
        use_staged_data();
        ChipInfo* chip = chipinfo_readChip(cache_pathJoin(reg_instdir(REG_DAT), "ini"), chip_name);
        model_zor18(chip);  // builds the classes zor18_class reads
        // Changes the classes just built; they are read back below by name, so the listing shows
        // the result of the edit.
        edit(chip);
        for (const char* n : names) {
            // A class the device lacks gives null and prints as a name with two empty lists.
            const MemClass* k = zor18_class(n);
            std::string avail;
            for (const AddrRange* r = k ? k->mc_ranges : nullptr; r; r = r->next) avail += cache_sprintf("%X-%X ", r->lo, r->hi);
            std::printf("%s %s| %s\n", n, avail.c_str(), k ? used(k).c_str() : "");
        }
    }).out;
}
}  // namespace

TEST(Memory18, ProgramReservationsSpareConfigurationMemory) {
    // The range 3000h-300005h runs across the ID locations and into the configuration bits. The
    // used list leaves a gap at 200000h-200007h and stops at 2FFFFFh. It isn't clipped to the end
    // of CODE at 3FFFh.
    const std::string out = after("18w2410", [](const ChipInfo* c) { zor18_reserve_program(c, 0x3000, 0x300005); },
                                  {"CODE", "CONFIG"});
    EXPECT_EQ(out, "CODE 0-3FFF | 3000-1FFFFF 200008-2FFFFF \nCONFIG 300000-30000D | \n") << out;
}

TEST(Memory18, FinishingEdits) {
    // Extended instruction set with COMMON 0-5F: all of COMRAM is used and
    // the bank below the access area joins RAM and BANK0.
    EXPECT_EQ(after("18w4622", [](const ChipInfo* c) { zor18_finish_classes(c, false, true); }, {"COMRAM", "BANK0"}),
              "COMRAM 0-5F | 0-5F \nBANK0 0-5F 60-FF | \n");
    // Constants stay clear of RAM addresses; the C runtime takes the first COMMON byte.
    EXPECT_EQ(after("18w2410", [](const ChipInfo* c) { zor18_finish_classes(c, true, false); },
                    {"SMALLCONST", "COMRAM", "BIGRAM"}),
              "SMALLCONST " + std::string() +
                  "0-FF 100-1FF 200-2FF 300-3FF 400-4FF 500-5FF 600-6FF 700-7FF 800-8FF 900-9FF A00-AFF B00-BFF "
                  "C00-CFF D00-DFF E00-EFF F00-FFF 1000-10FF 1100-11FF 1200-12FF 1300-13FF 1400-14FF 1500-15FF "
                  "1600-16FF 1700-17FF 1800-18FF 1900-19FF 1A00-1AFF 1B00-1BFF 1C00-1CFF 1D00-1DFF 1E00-1EFF "
                  "1F00-1FFF 2000-20FF 2100-21FF 2200-22FF 2300-23FF 2400-24FF 2500-25FF 2600-26FF 2700-27FF "
                  "2800-28FF 2900-29FF 2A00-2AFF 2B00-2BFF 2C00-2CFF 2D00-2DFF 2E00-2EFF 2F00-2FFF 3000-30FF "
                  "3100-31FF 3200-32FF 3300-33FF 3400-34FF 3500-35FF 3600-36FF 3700-37FF 3800-38FF 3900-39FF "
                  "3A00-3AFF 3B00-3BFF 3C00-3CFF 3D00-3DFF 3E00-3EFF 3F00-3FFF | 0-2FF \n"
                  "COMRAM 0-7F | 0-0 \nBIGRAM 0-2FF | 0-0 \n");
}

TEST(Memory18, DebuggerReservations) {
    // The argument is a mask with one bit per debugger. All four ranges are noted each time, so
    // the differences between the results come from the mask alone.
    auto with = [](uint64_t debugger) {
        return after("18w2410",
                     [debugger](const ChipInfo*) {
                         // The first argument says what the range is for. Noting a range reserves
                         // nothing yet; zor18_reserveDebugger() applies those that belong to the
                         // selected debugger.
                         zor18_noteDebugRange(8, 0x3F00, 0x3FFF);  // FULVORROM
                         zor18_noteDebugRange(9, 0x2F0, 0x2FF);    // FULVORRAM
                         zor18_noteDebugRange(5, 0x3E00, 0x3EFF);  // INDEL2ROM
                         // If this one were applied, 10h-20h would show up among the used
                         // addresses of CODE.
                         zor18_noteDebugRange(1, 0x10, 0x20);      // not a reservation
                         std::printf("reserved=%d\n", zor18_reserveDebugger(debugger));
                     },
                     {"CODE", "BANK2"});
    };
    EXPECT_EQ(with(0x8), "reserved=1\nCODE 0-3FFF | 3F00-3FFF \nBANK2 200-2FF | 2F0-2FF \n");   // indel3
    // The one range noted for this debugger is in program memory, so BANK2 stays free although the
    // call reports a reservation.
    EXPECT_EQ(with(0x10), "reserved=1\nCODE 0-3FFF | 3E00-3EFF \nBANK2 200-2FF | \n");          // promla2
    EXPECT_EQ(with(0x1), "reserved=0\nCODE 0-3FFF | \nBANK2 200-2FF | \n");                      // none
}

TEST(Memory18, CodeOffset) {
    const std::string out = after("18w2410",
                                  [](const ChipInfo* c) {
                                      // Declared outside the loop, so a call that returns false
                                      // leaves the bounds of the earlier call to be printed.
                                      uint32_t lo = 0, hi = 0;
                                      // The highest offset comes first and yields the range 0 to
                                      // 1FFh. The smaller ones return false, yet the reset vector
                                      // still follows each of them, down to 0.
                                      for (uint64_t offset : {0x200, 0x100, 0x0}) {
                                          const bool r = zor18_codeOffset(c, offset, &lo, &hi);
                                          std::printf("%d %X-%X reset=%X\n", r, lo, hi, zor18_resetVector());
                                      }
                                  },
                                  {});
    EXPECT_EQ(out, "1 0-1FF reset=200\n0 0-1FF reset=100\n0 0-1FF reset=0\n");
}

TEST(Memory18, PsectCatalogue) {
    auto psects = [](const char* chip, bool vectored, bool eeprom) {
        return after(chip,
                     [=](const ChipInfo*) {
                         // The vectored flag leaves out the intcode psects, and the eeprom flag
                         // decides whether EEDATA gets its psect.
                         zor18_declare_psects(nullptr, vectored, eeprom);
                         for (const char* n : {"CODE", "COMRAM", "EEDATA", "BIGRAM"}) {
                             std::printf("%s:", n);
                             // The class isn't checked for null, so a name added to this list must
                             // exist on both devices used here.
                             for (const Psect* p = zor18_class(n)->mc_psects; p; p = p->ps_next)
                                 std::printf(" %s/%u", p->ps_name, p->ps_unit);
                             std::printf("\n");
                         }
                     },
                     {});
    };
    const std::string plain = psects("18w2410", false, true);
    // The neighbouring names are searched for as one string, so their order in the class is
    // checked too.
    EXPECT_NE(plain.find(" intentry/2 intcode/2 intcode_body/2 intret/2 "), std::string::npos) << plain;
    // The number after the slash is the psect's unit: 1 for the bit psects such as rbit and nvbit,
    // 2 for the others in this class.
    EXPECT_NE(plain.find("COMRAM: rdata/2 rbss/2 rbit/1 struct/2 temp/2 nvbit/1 bitnvCOMRAM/1 bitbssCOMRAM/1 nvrram/2\n"),
              std::string::npos) << plain;
    EXPECT_NE(plain.find("EEDATA: eeprom_da/2\n"), std::string::npos) << plain;
    EXPECT_NE(plain.find("BIGRAM: intsave_r/2 bigbss/2 bigdata/2\n"), std::string::npos) << plain;
    const std::string vectored = psects("18w5640", true, false);
    EXPECT_EQ(vectored.find("intcode"), std::string::npos) << vectored;
    // The class is still there without the eeprom flag; it just has no psects, so the newline
    // follows the colon directly.
    EXPECT_NE(vectored.find("EEDATA:\n"), std::string::npos) << vectored;
}
