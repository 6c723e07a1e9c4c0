// Configuration words: the settings a program asks for through link
// symbols, and the assembler text written for them on 18-family devices,
// staged ones and a fixture with gaps and ID locations.
#include <gtest/gtest.h>

#include <dirent.h>

#include <string>
#include <vector>

#include "cfgdata.h"
#include "chipinfo.h"
#include "config.h"
#include "drvstate.h"
#include "reg.h"
#include "strcache.h"
#include "support.h"

namespace {
struct Sym {
    const char* name;
    uint64_t value;
};

// Loads `chip` and its data (or `cfgdata` when given), takes the symbols,
// and writes the words to standard output.
ChildRun words(const char* chip, const std::vector<Sym>& syms, uint64_t runtime = 0, const std::string& cfgdata = "") {
    return isolated([=] {
        use_staged_data();
        DriverState& d = drv();
        d.chip = chipinfo_readChip(cache_pathJoin(reg_instdir(REG_DAT), "ini"), chip);
        d.runtime = runtime;
        cfg_free(cfgdata.empty() ? cfgdata_path(nullptr) : cfgdata.c_str());
        Vector* v = vec_new();
        std::vector<LinkSymbol> link;
        link.reserve(syms.size());
        for (const Sym& s : syms) link.push_back({s.name, s.value});
        for (LinkSymbol& s : link) vec_add(v, &s);
        config_from_symbols(v);
        std::printf("<<");
        cfg_make_psects(stdout);
        std::printf(">>\n");
    });
}
std::string text_of(const ChildRun& r) {
    size_t a = r.out.find("<<"), b = r.out.rfind(">>");
    return a == std::string::npos || b == std::string::npos ? "" : r.out.substr(a + 2, b - a - 2);
}
bool has(const std::string& out, const std::string& text) { return out.find(text) != std::string::npos; }
}  // namespace

// One setting of CONFIG1H: the pair is written whole, CONFIG1L as its default.
TEST(ConfigWords, OneSettingWritesItsPair) {
    ChildRun r = words("18w2410", {{"__CFG_FOSC$HS", 0}, {"_main", 0}});
    EXPECT_EQ(r.status, 0) << r.out;
    EXPECT_EQ(text_of(r),
              "\n; Config register CONFIG1L @ 0x300000\n"
              ";\tunspecified using default value\n"
              "\n\tpsect config\t\n\t\torg 0x0\n\t\tdb 0x0\n"
              "\n; Config register CONFIG1H @ 0x300001\n"
              ";\tOscillator selection\n"
              ";\tFOSC = HS, High-speed crystal\n"
              ";\tFail-safe clock monitor\n"
              ";\tFCMEN = 0x0, unprogrammed default\n"
              ";\tTwo-speed start-up\n"
              ";\tIESO = 0x0, unprogrammed default\n"
              "\n\tpsect config\t\n\t\torg 0x1\n\t\tdb 0x2\n"
              "\n");
}

TEST(ConfigWords, NothingProgrammedWritesOnlyLineFeeds) {
    EXPECT_EQ(text_of(words("18w2410", {})), "\n");
    // With --runtime=config every word is written.
    const std::string all = text_of(words("18w2410", {}, 0x80));
    EXPECT_TRUE(has(all, "@ 0x30000D\n")) << all;
}

TEST(ConfigWords, SymbolForms) {
    struct Case {
        std::vector<Sym> syms;
        const char* expect;   // a piece of the words or of the messages
        const char* absent;   // "" for none
    } cases[] = {
        // A setting by the bits of a value, a register by its whole value.
        {{{"__CFG_PWRT", 0x1}}, ";\tPWRT = OFF, Power-up timer disabled\n", ""},
        {{{"__CFG_CONFIG2H", 0x1}}, ";\tWDT = ON, Watchdog timer enabled\n", ""},
        // Literal words: same value twice is quiet, another value warns.
        {{{"__LITCFG_0x300005", 0x81}, {"__LITCFG_0x300005", 0x81}}, ";\tusing specified literal value\n", "reprogramming"},
        {{{"__LITCFG_0x300005", 0x81}, {"__LITCFG_0x300005", 0x01}}, "reprogramming configuration register at 0x300005", ""},
        {{{"__LITCFG_0x123", 1}}, "ignoring configuration programming of unimplemented register at 0x123", ""},
        {{{"__LITCFG_junk", 1}}, "unimplemented register at junk", ""},
        // Literals are taken after every __CFG_ symbol, whatever the order.
        {{{"__LITCFG_0x300002", 0x1F}, {"__CFG_PWRT$ON", 0}}, ";\tusing specified literal value\n\n\tpsect config\t\n\t\torg 0x2\n\t\tdb 0x1F", ""},
    };
    for (const Case& c : cases) {
        ChildRun r = words("18w2410", c.syms);
        EXPECT_TRUE(has(r.out, c.expect)) << c.expect << "\n" << r.out;
        if (*c.absent) {
            EXPECT_FALSE(has(r.out, c.absent)) << r.out;
        }
    }
}

// A fixture with a lone register of a pair and ID locations of both sizes.
TEST(ConfigWords, PaddingAndIdLocations) {
    const std::string data = write_temp("cfg/gaps.cfgdata",
                                        "CWORD:300000:ff:ff:CONFIG1L\n"
                                        "CWORD:200000:ff:ff:IDLOC0\n"
                                        "CWORD:200002:fff:fff:IDLOC1\n");
    ChildRun r = words("18w2410", {{"__LITCFG_0x300000", 0x12}, {"__LITCFG_0x200000", 0x34}, {"__LITCFG_0x200002", 0x567}},
                       0, data);
    EXPECT_EQ(text_of(r),
              "\n; Config register IDLOC0 @ 0x200000\n;\tusing specified literal value\n"
              "\n\tpsect idloc\t\n\t\torg 0x0\n\t\tdb 0x34\n"
              "\n; Config register IDLOC1 @ 0x200002\n;\tusing specified literal value\n"
              "\n\tpsect idloc\t\n\t\torg 0x2\n\t\tdw 0x567\n"
              "\n; Config register CONFIG1L @ 0x300000\n;\tusing specified literal value\n"
              "\n\tpsect config\t\n\t\torg 0x0\n\t\tdb 0x12\n"
              "\n; Padding undefined space\n\tpsect config\t\n\t\torg 0x1\n\t\tdb 0xFF\n"
              "\n")
        << r.out;
}

// Every staged 18-family device: all words written once each, each in the
// config psect.
TEST(ConfigWords, EveryStagedDevice) {
    const std::string dir = std::string(QV_STAGE) + "/zor/dat/cfgdata";
    DIR* d = opendir(dir.c_str());
    ASSERT_NE(d, nullptr);
    std::vector<std::string> chips;
    while (dirent* e = readdir(d)) {
        std::string n = e->d_name;
        if (n.rfind("18", 0) == 0 && n.size() > 8) chips.push_back(n.substr(0, n.size() - 8));
    }
    closedir(d);
    ASSERT_FALSE(chips.empty());
    for (const std::string& chip : chips) {
        ChildRun r = words(chip.c_str(), {}, 0x80);
        const std::string t = text_of(r);
        size_t registers = 0, psects = 0;
        for (size_t at = t.find("; Config register"); at != std::string::npos; at = t.find("; Config register", at + 1))
            registers++;
        for (size_t at = t.find("\tpsect config\t"); at != std::string::npos; at = t.find("\tpsect config\t", at + 1))
            psects++;
        EXPECT_GT(registers, 0u) << chip;
        // Padding past the end of configuration memory gets no word.
        EXPECT_EQ(psects, registers) << chip << "\n" << t;
        EXPECT_EQ(r.status, 0) << chip;
    }
}

TEST(ConfigWords, DataFilePaths) {
    ChildRun r = isolated([] {
        use_staged_data();
        std::printf("%s\n", cfgdata_path("18W2410"));
        cfg_disable();
        std::printf("off=%d\n", cfgdata_path("18W2410") == nullptr);
        std::printf("%s\n", cfgmap_path("18w2410"));
    });
    EXPECT_TRUE(has(r.out, "/cfgdata/18w2410.cfgdata\n")) << r.out;
    EXPECT_TRUE(has(r.out, "off=1")) << r.out;
    r = isolated([] {
        use_staged_data();
        cfgmap_path("18w2410");
        std::printf("survived\n");
    });
    EXPECT_TRUE(has(r.out, "can't open configuration registers data file")) << r.out;
    EXPECT_FALSE(has(r.out, "survived"));
    EXPECT_NE(r.status, 0);
}
