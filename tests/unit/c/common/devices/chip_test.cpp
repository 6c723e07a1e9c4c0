// The chip model: how keys fill the device part, the maximised memory
// description of both families, bank and common-RAM queries, the enhanced
// mid-range banked/linear mapping and the interrupt tables.
#include <gtest/gtest.h>

#include <string>

#include "chipinfo.h"
#include "support.h"
#include "vector.h"

namespace {

// Chips are built from key text written to a small chip file, examined in a child process and
// judged by the numbers and ranges printed there. Tests put ARCH and further keys around the
// shared blocks, load adds the section header, and ranges turns a range vector into text.
// chip_setupMemory changes the chip in place, replacing sizes and bank lists from the file with
// ones derived from the bit-width keys. Tests that also need the values as read therefore print
// them before that call.
const char* const MID =
    "ROMSIZE=800\nBANKS=2\nBANKSIZE=80\nPAGESIZE=800\nSTACKDEPTH=8\nPCBITS=b\nBANKSELBITS=1\nRAMBANK=20-6f\n";
const char* const K18 =
    "RAMSIZE=200\nROMSIZE=4000\nCOMMON=0-5f\nSFRCOMMON=f60-fff\nGPRBANKS=60-ff,100-1ff\nSFRBANKS=f60-fff\n"
    "CFGMEM=300000-30000d\nBSRBITS=4\n";

// Every call rewrites the same file name, so only the latest text is on disk. The caller owns the
// returned chip and releases it with chipinfo_free.
ChipInfo* load(const std::string& body) {
    std::string f = write_temp("chip.ini", "[16W9901]\n" + body);
    return chipinfo_readChip(f.c_str(), "16W9901");
}

std::string ranges(const Vector* v) {
    std::string s;
    char b[40];
    // A null vector yields an empty string, so a list that the chip lacks can be printed like an
    // empty one. Both ends of a range are inclusive and shown in hex.
    for (uint32_t i = 0; v && i < vec_size(v); ++i) {
        auto* r = static_cast<const ChipRange*>(vec_elementAt(v, i));
        std::snprintf(b, sizeof b, "%s%X-%X", s.empty() ? "" : ",", r->lo, r->hi);
        s += b;
    }
    return s;
}

TEST(ChipSetup, EighteenFamily) {
    // PCBITS e is 14, and the expected top 7FFF is 2^15-1, unless EXTMEM reaches higher. BSRBITS 4
    // gives 16 banks of 100 hex, so RAM is 1000 hex; the general banks stop at F5F because the
    // special registers start at F60. EEADRBITS a is 10 bits, which moves the EEPROM end to
    // F00000+3FF.
    const struct {
        const char* extra;
        uint32_t romtop, eeprom_hi, ramsize;
        const char* gpr;
    } cases[] = {
        {"PCBITS=e\n", 0x7FFF, 0, 0x1000,
         "60-FF,100-1FF,200-2FF,300-3FF,400-4FF,500-5FF,600-6FF,700-7FF,800-8FF,900-9FF,A00-AFF,B00-BFF,C00-CFF,"
         "D00-DFF,E00-EFF,F00-F5F"},
        {"PCBITS=e\nEXTMEM=0-1fffff\n", 0x1FFFFF, 0, 0x1000, nullptr},
        {"PCBITS=e\nEEPROM=f00000-f000ff\nEEADRBITS=8\n", 0x7FFF, 0xF000FF, 0x1000, nullptr},
        {"PCBITS=e\nEEPROM=f00000-f000ff\nEEADRBITS=a\n", 0x7FFF, 0xF003FF, 0x1000, nullptr},
    };
    for (const auto& c : cases) {
        ChildRun run = isolated([&] {
            ChipInfo* chip = load("ARCH=ZOR18\n" + std::string(K18) + c.extra);
            std::printf("before %X %X\n", chip->c_chip.romtop, chip->c_chip.ramsize);
            // The line printed just before shows the values as read: ROMSIZE 4000 gives top 3FFF,
            // and RAMSIZE is still 200. Both are overwritten by this call.
            chip_setupMemory(chip);
            std::printf("%X %X %X %s\n", chip->c_chip.romtop, chip->c_chip.eeprom.hi, chip->c_chip.ramsize,
                        ranges(chip->c_chip.gprbanks).c_str());
            chipinfo_free(chip);
        });
        std::string out = run.out.substr(run.out.find('\n') + 1);
        EXPECT_EQ(run.out.substr(0, run.out.find('\n')), "before 3FFF 200") << c.extra;
        char b[64];
        std::snprintf(b, sizeof b, "%X %X %X ", c.romtop, c.eeprom_hi, c.ramsize);
        // The nested finds locate the third space, so just the three numbers are compared. This
        // works for rows with a null gpr too, where the bank list is not checked.
        EXPECT_EQ(out.substr(0, out.find(' ', out.find(' ', out.find(' ') + 1) + 1) + 1), b) << c.extra;
        if (c.gpr) {
            EXPECT_EQ(out, std::string(b) + c.gpr + "\n");
        }
    }
}

TEST(ChipSetup, MidRangeCommonsBanksAndRomsize) {
    ChildRun run = isolated([] {
        // The file claims one bank, but BANKSELBITS 2 allows four. Setup copies the common range
        // 70-7F at steps of 80, up to 1F0-1FF, and continues the RAM ranges in the same way. ROM
        // grows to 2^12, or 1000 hex, while EEADRBITS 7 shortens the EEPROM to 2100+7F, or 217F.
        ChipInfo* chip = load("ARCH=ZOR14\nROMSIZE=800\nBANKS=1\nBANKSIZE=80\nPAGESIZE=800\nSTACKDEPTH=8\nPCBITS=c\n"
                              "BANKSELBITS=2\nRAMBANK=20-6f,a0-ef\nCOMMON=70-7f\nEEPROM=2100-21ff\nEEADRBITS=7\n");
        std::printf("%u %s | %s\n", chip->c_chip.zor1x.banks, ranges(chip->c_chip.zor1x.commons).c_str(),
                    ranges(chip->c_chip.zor1x.rambanks).c_str());
        chip_setupMemory(chip);
        std::printf("%u %s | %s | %llX %X\n", chip->c_chip.zor1x.banks, ranges(chip->c_chip.zor1x.commons).c_str(),
                    ranges(chip->c_chip.zor1x.rambanks).c_str(),
                    static_cast<unsigned long long>(chip->c_chip.zor1x.romsize), chip->c_chip.eeprom.hi);
        // After setup the common top is the end of the last copy, 1FF, which lies in bank 3.
        // Address 1A5 divided by the bank size 80 also gives bank 3, and its base is 3 times 80,
        // or 180.
        std::printf("commonTop %X bank %u addrBank %u %u base %X\n", chip_commonTop(chip), chip_commonTopBank(chip),
                    chip_addrBank(chip, 0), chip_addrBank(chip, 0x1A5), chip_bankBase(chip, 0x1A5));
        chipinfo_free(chip);
    });
    EXPECT_EQ(run.out,
              "1 70-7F | 20-6F,A0-EF\n"
              "4 70-7F,F0-FF,170-17F,1F0-1FF | 20-6F,A0-EF,120-16F,1A0-1EF | 1000 217F\n"
              "commonTop 1FF bank 3 addrBank 0 3 base 180\n");
}

TEST(ChipSetup, BaselineRomsizeAndEnhancedBaselineCommons) {
    // ROM size follows PCBITS: 9 bits give 200, and 12 bits give 1000 on ZOR14 but FFE on both
    // baseline kinds. The RAM ranges are the same in all rows, since BANKSELBITS 2 gives four
    // banks of 20 hex.
    const struct {
        const char* arch;
        const char* pcbits;
        unsigned long long romsize;
        const char* commons;
    } cases[] = {
        {"ZOR12", "c", 0xFFE, "C-F,2C-2F,4C-4F,6C-6F"},
        {"ZOR12", "9", 0x200, "C-F,2C-2F,4C-4F,6C-6F"},
        {"ZOR12E", "c", 0xFFE, "C-F"},  // enhanced baseline commons are listed, not extended
        {"ZOR14", "c", 0x1000, "C-F,2C-2F,4C-4F,6C-6F"},
    };
    for (const auto& c : cases) {
        ChildRun run = isolated([&] {
            ChipInfo* chip = load(std::string("ARCH=") + c.arch +
                                  "\nROMSIZE=400\nBANKS=1\nBANKSIZE=20\nPAGESIZE=200\nSTACKDEPTH=2\nPCBITS=" + c.pcbits +
                                  "\nBANKSELBITS=2\nRAMBANK=10-1f\nCOMMON=c-f\nCONFIG=fff-fff\n");
            chip_setupMemory(chip);
            std::printf("%llX %s %s\n", static_cast<unsigned long long>(chip->c_chip.zor1x.romsize),
                        ranges(chip->c_chip.zor1x.commons).c_str(), ranges(chip->c_chip.zor1x.rambanks).c_str());
        });
        char b[128];
        std::snprintf(b, sizeof b, "%llX %s 10-1F,30-3F,50-5F,70-7F\n", c.romsize, c.commons);
        EXPECT_EQ(run.out, b) << c.arch << " " << c.pcbits;
    }
}

TEST(ChipMapping, EnhancedMidRangeBankedAndLinear) {
    ChildRun run = isolated([] {
        ChipInfo* chip = load("ARCH=ZOR14E\nROMSIZE=2000\nBANKS=4\nBANKSIZE=80\nPAGESIZE=800\nSTACKDEPTH=10\nPCBITS=d\n"
                              "BANKSELBITS=2\nRAMBANK=20-6f,a0-ef,120-16f,1a0-1ef\nCOMMON=70-7f\nLINEARBASE=2000\n");
        std::printf("start %X per bank %X\n", chip_gprStart(chip), chip_gprPerBank(chip));
        // Each bank adds 50 hex bytes, the length of 20-6F, and common RAM is not counted. EF is
        // therefore 2000+50+4F, or 209F, and 120, the first byte of bank 2, is 20A0.
        for (uint64_t a : {0x20ull, 0xA0ull, 0xEFull, 0x120ull, 0x1A0ull})
            std::printf("%llX->%llX ", static_cast<unsigned long long>(a),
                        static_cast<unsigned long long>(chip_bankedToLinear(chip, a)));
        std::printf("\n");
        // Blocks may start at a linear or a banked address. 2040+20 covers offsets 40 to 5F: the
        // last 10 hex bytes of bank 0 and the first 10 of bank 1, hence two ranges. 140 is exactly
        // four banks of 50, and size 0 gives an empty list.
        const struct {
            uint64_t start;
            int64_t size;
        } blocks[] = {{0x2050, 16}, {0x2040, 0x20}, {0x20, 0xA0}, {0x2000, 0x140}, {0x2000, 0x200}, {0x2000, 0}};
        for (auto& b : blocks) {
            Vector* v = chip_linearRanges(chip, b.start, b.size);
            std::printf("%llX+%llX: %s\n", static_cast<unsigned long long>(b.start), static_cast<long long>(b.size),
                        ranges(v).c_str());
            // The caller owns the result: first the ranges, which are released with free, and then
            // the vector that holds them.
            for (uint32_t i = 0; i < vec_size(v); ++i) std::free(vec_elementAt(v, i));
            vec_destroy(v);
        }
        chip_setupMemory(chip);
        // Setup rebuilds the bank lists that the mapping relies on, so the earlier answer for A0
        // is checked once more and must still be 2050.
        std::printf("after setup %llX\n", static_cast<unsigned long long>(chip_bankedToLinear(chip, 0xA0)));
        chipinfo_free(chip);
    });
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.out,
              "start 20 per bank 50\n"
              "20->2000 A0->2050 EF->209F 120->20A0 1A0->20F0 \n"
              "2050+10: A0-AF\n"
              "2040+20: 60-6F,A0-AF\n"
              "20+A0: 20-6F,A0-EF\n"
              "2000+140: 20-6F,A0-EF,120-16F,1A0-1EF\n"
              "2000+200: 20-6F,A0-EF,120-16F,1A0-1EF\n"  // runs past the last bank: what exists
              "2000+0: \n"
              "after setup 2050\n");
}

TEST(ChipInterrupts, TablesAndRequiredKeys) {
    // IVTBASE holds three pairs of register address and byte, lowest byte first. The bytes 8, 0
    // and 1 combine to 1*10000+0*100+8, the base 10008 expected in the first row.
    const std::string ivt = "IVTBASE=3e5d,8,3e5e,0,3e5f,1\nINTSTAT=3e60,2,7\nIVTENABLE=MVECEN,1\n";
    const struct {
        const char* what;
        std::string body;
        const char* out;
        int status;
    } cases[] = {
        {"a table of sources", "ARCH=ZOR18V\n" + std::string(K18) + "PCBITS=f\n" + ivt +
                                   "INTSRC=TMR0,3,Timer*0*overflow\nINTSRC=AD,1\nINTSRC=OLD,3,Replaced\nINTSRC=TMR0,3,Timer*0*overflow\n",
         "highest 3; 1 AD -; 3 TMR0 'Timer 0 overflow'; base 10008 stat 3E60,2,7 enable MVECEN=1\n", 0},
        {"ZOR18V needs IVTBASE", "ARCH=ZOR18V\n" + std::string(K18) + "PCBITS=f\nINTSRC=TMR0,3\nINTSTAT=3e60,2,7\nIVTENABLE=MVECEN,1\n",
         "(1015) missing \"IVTBASE\" specification in chipinfo file \"F\" at line 14\n", 1},
        {"ZOR18 does not", "ARCH=ZOR18\n" + std::string(K18) + "PCBITS=f\n", "highest 0; base 0\n", 0},
        {"ZOR18XV needs INTSRC", "ARCH=ZOR18XV\n" + std::string(K18) + "PCBITS=f\n" + ivt,
         "(1015) missing \"INTSRC\" specification in chipinfo file \"F\" at line 14\n", 1},
        {"a source needs its vector", "ARCH=ZOR18\n" + std::string(K18) + "PCBITS=f\nINTSRC=TMR0\n",
         "(1016) missing argument(s) to \"INTSRC\" specification in chipinfo file \"F\" at line 12\n", 1},
        {"INTSTAT has three fields", "ARCH=ZOR18\n" + std::string(K18) + "PCBITS=f\nINTSTAT=3e60,2\n",
         "(1016) missing argument(s) to \"INTSTAT\" specification in chipinfo file \"F\" at line 12\n", 1},
        {"IVTBASE has six", "ARCH=ZOR18\n" + std::string(K18) + "PCBITS=f\nIVTBASE=1,2,3,4,5\n",
         "(1016) missing argument(s) to \"IVTBASE\" specification in chipinfo file \"F\" at line 12\n", 1},
        {"IVTENABLE without a number", "ARCH=ZOR18\n" + std::string(K18) + "PCBITS=f\nIVTENABLE=MVECEN,\n",
         "(1016) missing argument to \"IVTENABLE\" specification in chipinfo file \"F\" at line 12\n", 1},
        {"IVTENABLE without a comma", "ARCH=ZOR18\n" + std::string(K18) + "PCBITS=f\nIVTENABLE=MVECEN\n",
         "(1016) missing argument(s) to \"IVTENABLE\" specification in chipinfo file \"F\" at line 12\n", 1},
        {"LINEARBASE is ignored on the 18 family", "ARCH=ZOR18\n" + std::string(K18) + "PCBITS=f\nLINEARBASE=2000\n",
         "highest 0; base 0\n", 0},
        {"a LINEARBASE value on ZOR14", "ARCH=ZOR14\n" + std::string(MID) + "LINEARBASE=2000\n",
         "(1017) extraneous argument to \"LINEARBASE\" specification in chipinfo file \"F\" at line 11\n", 1},
    };
    for (const auto& c : cases) {
        std::string f = scratch_dir() + "/chip.ini";
        ChildRun run = isolated([&] {
            ChipInfo* chip = load(c.body);
            // The interrupt tables are reached through the zor1x member even for the ZOR18 parts
            // in this table. Without any INTSRC key the pointer is null, which is printed as
            // highest 0.
            const ChipIntSrcTable* t = chip->c_chip.zor1x.intsrcs;
            std::printf("highest %u", t ? t->highest : 0);
            // The table can have gaps, and chip_intSrc returns null for them: with vectors 1 and 3
            // set, 0 and 2 print nothing. Of several entries for vector 3 the last one stays, and
            // each asterisk in its description becomes a space.
            for (uint32_t v = 0; t && v <= t->highest; ++v)
                if (const ChipIntSrc* s = chip_intSrc(chip, v))
                    std::printf("; %u %s %s%s%s", s->vector, s->name, s->description ? "'" : "-",
                                s->description ? s->description : "", s->description ? "'" : "");
            std::printf("; base %X", chip_ivtBaseDefault(chip));
            if (const ChipIntStat* s = chip->c_chip.zor1x.intstat) std::printf(" stat %X,%u,%u", s->address, s->first, s->second);
            if (const ChipIvtEnable* e = chip->c_chip.zor1x.ivtenable) std::printf(" enable %s=%u", e->name, e->number);
            std::printf("\n");
            chipinfo_free(chip);
        });
        std::string expected = c.out;
        // The quoted F in the expected text stands for the path of the chip file, which is known
        // only at run time. Rows that succeed do not contain it and are left alone. The path built
        // here has to match the one that load writes to.
        if (auto p = expected.find("\"F\""); p != std::string::npos) expected.replace(p, 3, "\"" + f + "\"");
        EXPECT_EQ(run.out, expected) << c.what;
        EXPECT_EQ(run.status, c.status) << c.what;
    }
}

TEST(ChipQueries, FamiliesAndPresence) {
    ChildRun run = isolated([] {
        ChipInfo* j = load("ARCH=ZOR18X\n" + std::string(K18) + "PCBITS=f\nEXTMEM=0-1fffff\nUSERIDMEM=200000-200007\n");
        // The name is a heap string owned by the chip, so the old one is freed and the new one is
        // a heap copy. The J query is expected to answer 1 for this name.
        free(j->c_name);
        j->c_name = strdup("18W87J5");
        // The addresses test the edges: 30000D is the last configuration address and counts as
        // inside, while 200008 is one past the ID range and does not.
        std::printf("18X: is18 %d 1x %d J %d ext %d cfg %d in %d id %d in %d common %d bank %u notbase %d e14 %d\n",
                    chip_is18(j), chip_is1x(j), chip_isJChip(j), chip_hasExtMem(j), chip_hasConfigMem(j),
                    chip_inConfigMem(j, 0x30000D), chip_hasIdLoc(j), chip_inIdLoc(j, 0x200008), chip_hasCommon(j),
                    chip_commonBank(j), chip_isNotBaseline(j), chip_is18OrE14(j));
        // This chip has neither COMMON nor EEPROM keys, so those queries must answer 0. The
        // configuration range is the single address FFF, which still counts as present. Without a
        // linear area, chip_bankedToLinear returns A0 unchanged.
        ChipInfo* b = load("ARCH=ZOR12E\n" + std::string(MID) + "CONFIG=fff-fff\n");
        std::printf("12E: any %d e12 %d 14any %d notbase %d cfg %d in %d common %d eeprom %d %u linear %X\n",
                    chip_isZor12Any(b), chip_isE12(b), chip_isZor14Any(b), chip_isNotBaseline(b), chip_hasConfigMem(b),
                    chip_inConfigMem(b, 0xFFF), chip_hasCommon(b), chip_hasEeprom(b), chip_eepromSize(b),
                    unsigned(chip_bankedToLinear(b, 0xA0)));
        chipinfo_free(j);
        chipinfo_free(b);
    });
    EXPECT_EQ(run.out,
              "18X: is18 1 1x 0 J 1 ext 1 cfg 1 in 1 id 1 in 0 common 1 bank 0 notbase 1 e14 1\n"
              "12E: any 1 e12 1 14any 0 notbase 0 cfg 1 in 1 common 0 eeprom 0 0 linear A0\n");
}

}  // namespace
